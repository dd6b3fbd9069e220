file(REMOVE_RECURSE
  "CMakeFiles/tolvu_embed_example.dir/examples/embed.cpp.o"
  "CMakeFiles/tolvu_embed_example.dir/examples/embed.cpp.o.d"
  "tolvu_embed_example"
  "tolvu_embed_example.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tolvu_embed_example.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
