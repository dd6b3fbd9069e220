// Target 5: arbitrary bytes coded bit by bit through a codec's predictor,
// as the compressor codes a file: the JPEG parser, the BMP/PGM/TIFF and
// bilevel recognisers and every other model of the set read them.
//
// The first byte chooses the case: bit 0 the level (1, which runs the JPEG
// and image models, or 4, which adds the rest), bits 1-2 the filter type
// the models are told (none, x86, binary text, text), bit 3 a file size of
// 513216, which is what makes a file a bilevel image.
#include <string>

#include "codec/codec.h"
#include "filters/filter.h"
#include "fuzz/entries/fuzz_entries.h"
#include "platform/report.h"

namespace tolvu::fuzz {

namespace {

constexpr FilterType kTypes[] = {FilterType::none, FilterType::x86, FilterType::binary_text, FilterType::text};
constexpr int32_t kBilevelSize = 513216;

}  // namespace

std::string model_set_entry(Input data) {
  if (data.empty()) return "";
  const int choice = data[0];
  const Input bytes = data.subspan(1);
  SilentReport report;
  Codec codec((choice & 1) ? 4 : 1, report);
  codec.expect_input(static_cast<int64_t>(bytes.size()));
  StreamSettings& settings = codec.stream().settings;
  settings.current_filter_type = kTypes[(choice >> 1) & 3];
  settings.current_file_size = (choice & 8) ? kBilevelSize : static_cast<int32_t>(bytes.size());
  BitPredictor& predictor = codec.predictor();
  for (size_t i = 0; i < bytes.size(); ++i) {
    for (int j = 7; j >= 0; --j) {
      const int p = predictor.next((bytes[i] >> j) & 1);
      if (p < 0 || p > 4095) {
        return "probability " + std::to_string(p) + " after bit " + std::to_string(7 - j) + " of byte " +
               std::to_string(i);
      }
    }
  }
  return "";
}

}  // namespace tolvu::fuzz
