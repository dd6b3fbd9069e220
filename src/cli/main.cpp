/*
 * Hands the arguments to run_cli; its result becomes the exit status.
 */
#include "cli/cli.h"

int main(int argc, char** argv) { return tolvu::run_cli(argc, argv); }
