# Empty dependencies file for tolvu_core.
# This may be replaced when dependencies are built.
