// Compresses files into an archive and extracts it again with the tolvu
// library: embed -> archive.tlv file...
#include <cstdio>
#include <string>
#include <vector>

#include "tolvu/archive.h"

// Receives what happens; here it only prints each file as it finishes.
class Printer final : public tolvu::ArchiveEvents {
 public:
  void file_started(int64_t, std::string_view) override {}
  void note(std::string_view) override {}
  void file_finished(std::string_view name, const tolvu::FileResult& result) override {
    std::printf("%.*s: %lld bytes\n", static_cast<int>(name.size()), name.data(),
                static_cast<long long>(result.packed_bytes));
  }
  // Each problem has a code to act on and a message to show.
  void problem(const tolvu::Problem& problem) override {
    std::fprintf(stderr, "%s (%s)\n", problem.message.c_str(), tolvu::error_name(problem.code));
  }
  void progress(int64_t) override {}
  void finished(const tolvu::RunSummary& summary) override {
    std::printf("%lld -> %lld bytes\n", static_cast<long long>(summary.file_bytes),
                static_cast<long long>(summary.archive_bytes));
  }
};

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<std::string> names(argv + 2, argv + argc);
  Printer printer;
  tolvu::CompressOptions options;
  options.level = 2;
  if (!tolvu::compress_archive(argv[1], names, options, printer).ok()) return 1;

  // Every file already exists here, so extracting compares them instead.
  return tolvu::extract_archive(argv[1], tolvu::ExtractOptions{}, printer).exit_code();
}
