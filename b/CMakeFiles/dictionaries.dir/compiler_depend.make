# Empty custom commands generated dependencies file for dictionaries.
# This may be replaced when dependencies are built.
