CMakeFiles/tolvu.dir/src/cli/main.cpp.o: /tmp/wt-merge/src/cli/main.cpp \
 /usr/include/stdc-predef.h /tmp/wt-merge/src/cli/cli.h
