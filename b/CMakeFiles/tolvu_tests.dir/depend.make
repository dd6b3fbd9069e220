# Empty dependencies file for tolvu_tests.
# This may be replaced when dependencies are built.
