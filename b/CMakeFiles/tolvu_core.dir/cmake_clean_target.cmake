file(REMOVE_RECURSE
  "libtolvu_core.a"
)
