# CMake generated Testfile for 
# Source directory: /tmp/wt-merge
# Build directory: /tmp/wt-merge/b
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/tmp/wt-merge/b/tolvu_tests[1]_include.cmake")
include("/tmp/wt-merge/b/tolvu_tests[2]_include.cmake")
add_test(embed_example "sh" "-c" "rm -f '/tmp/wt-merge/b/embed-example.tlv' && cd '/tmp/wt-merge/tests/fixtures' && '/tmp/wt-merge/b/tolvu_embed_example' '/tmp/wt-merge/b/embed-example.tlv' images/rose-64x48.pgm")
set_tests_properties(embed_example PROPERTIES  _BACKTRACE_TRIPLES "/tmp/wt-merge/CMakeLists.txt;121;add_test;/tmp/wt-merge/CMakeLists.txt;0;")
add_test(dictionary_tool "/root/.pyenv/shims/python3" "/tmp/wt-merge/tools/dictionaries/test_dictionaries.py")
set_tests_properties(dictionary_tool PROPERTIES  _BACKTRACE_TRIPLES "/tmp/wt-merge/CMakeLists.txt;127;add_test;/tmp/wt-merge/CMakeLists.txt;0;")
