# Empty dependencies file for tolvu.
# This may be replaced when dependencies are built.
