file(REMOVE_RECURSE
  "CMakeFiles/dictionaries"
  "TextFilter/wrt-english.dic"
  "TextFilter/wrt-russian.dic"
  "TextFilter/wrt-short-english.dic"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/dictionaries.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
