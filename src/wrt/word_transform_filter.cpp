/*
 * Connects one file's coded bytes to the shared transform engine. Encoding passes straight through
 * to it, while decoding first moves the stream into a temporary file the engine can seek in, then
 * hands out one byte per call. The engine outlives the filter, so the destructor resets its
 * decoding state for the next file.
 */
#include "wrt/word_transform_filter.h"

#include "platform/fatal_error.h"
#include "platform/file_io.h"
#include "platform/system_error.h"
#include "platform/temp_file.h"
#include "wrt/wrt_encoder.h"

namespace tolvu {

WordTransformFilter::~WordTransformFilter() {
  engine_.reset_decoding_state();
  first_call = true;
  // After secure_stream both names hold the same handle, so temp_file must not be left pointing at
  // the closed file.
  if (temp_file == restore_file) temp_file = nullptr;
  if (restore_file) std::fclose(restore_file);
  restore_file = nullptr;
}

void WordTransformFilter::encode(std::FILE* source, int32_t size) { engine_.encode_stream(source, temp_file, size); }

int WordTransformFilter::decode() {
  if (first_call) {
    if (!temp_file) secure_stream();
    first_call = false;
  }
  return engine_.decode_next(*this);
}

void WordTransformFilter::secure_stream() {
  if (restore_file) std::fclose(restore_file);
  restore_file = platform::create_temp_file();
  if (!restore_file) throw FatalError(system_problem(ErrorCode::temp_file, platform::temp_directory()));
  uint32_t length = 0;
  bool cut = false;
  for (int i = 0; i < 4 && !cut; ++i) {
    const int c = next_filtered_byte();
    if (c < 0) {
      cut = true;  // a stored archive that ends here: nothing more to copy
    } else {
      platform::write_byte(c, restore_file);
      length = (length << 8) | static_cast<uint32_t>(c);
    }
  }
  const int32_t stream_length = static_cast<int32_t>(length);
  // A length with its top bit set turns negative here. A refused stream leaves just its four
  // length bytes in the file, so the decoder's header check fails and yields nothing.
  if (!cut && expected_size >= 0 && (stream_length < 0 || int64_t{stream_length} > largest_wrt_stream(expected_size))) {
    stream_damaged = true;
    cut = true;
  }
  // The length counts its own four bytes: for 100, another 96 are copied.
  for (int32_t i = 0; !cut && i < stream_length - 4; ++i) {
    const int c = next_filtered_byte();
    if (c < 0) break;
    platform::write_byte(c, restore_file);
    report_progress(report_, i);
  }
  std::rewind(restore_file);
  temp_file = restore_file;
}

}  // namespace tolvu
