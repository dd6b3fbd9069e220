# Empty dependencies file for tolvu_embed_example.
# This may be replaced when dependencies are built.
