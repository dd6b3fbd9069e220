// Prints, for every pair of the given files, the similarity their content
// sketches estimate, and the groups that threshold makes of them, so that
// a threshold can be chosen from real files.
// Usage: sketch_bench threshold file...
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "archive/content/content_sketch.h"

using namespace tolvu;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sketch_bench threshold file...\n");
    return 2;
  }
  const double threshold = std::atof(argv[1]);
  std::vector<ContentSketch> sketches;
  for (int i = 2; i < argc; ++i) {
    std::FILE* f = std::fopen(argv[i], "rb");
    if (!f) {
      std::perror(argv[i]);
      return 1;
    }
    sketches.push_back(sketch_content(f, static_cast<int64_t>(std::filesystem::file_size(argv[i]))));
    std::fclose(f);
  }
  for (size_t a = 0; a < sketches.size(); ++a) {
    for (size_t b = a + 1; b < sketches.size(); ++b) {
      std::printf("%.3f %s %s\n", sketch_similarity(sketches[a], sketches[b]), argv[a + 2], argv[b + 2]);
    }
  }
  const std::vector<uint32_t> groups = similarity_groups(sketches, std::vector<int32_t>(sketches.size(), 0), threshold);
  for (size_t f = 0; f < groups.size(); ++f) std::printf("group %u %s\n", groups[f], argv[f + 2]);
  return 0;
}
