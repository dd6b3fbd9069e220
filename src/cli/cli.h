#pragma once

namespace tolvu {

// The program: parses the command line, then compresses the listed files
// into a new archive or extracts/compares an existing one, printing what
// happens. Returns the process exit code.
int run_cli(int argc, char** argv);

}  // namespace tolvu
