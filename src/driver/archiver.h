#pragma once

namespace tolvu {

// The whole program: parses the command line, then compresses the listed
// files into a new archive or extracts/compares an existing one. Returns the
// process exit code (fatal errors exit directly).
int run_archiver(int argc, char** argv);

}  // namespace tolvu
