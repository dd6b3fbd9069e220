/*
 * Passes the command line to run_archiver and returns its result.
 */
#include "driver/archiver.h"

int main(int argc, char** argv) { return tolvu::run_archiver(argc, argv); }
