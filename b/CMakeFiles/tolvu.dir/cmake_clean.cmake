file(REMOVE_RECURSE
  "CMakeFiles/tolvu.dir/src/cli/main.cpp.o"
  "CMakeFiles/tolvu.dir/src/cli/main.cpp.o.d"
  "tolvu"
  "tolvu.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tolvu.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
