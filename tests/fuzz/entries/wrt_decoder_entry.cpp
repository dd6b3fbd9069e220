// Target 4: arbitrary bytes as a WRT stream, with the small test
// dictionaries of tests/fuzz/dictionaries, decoded three ways that must agree: whole from a file, from a file whose reads hand out 1 to 7
// bytes at a time, and through the level-0 coder the way extraction copies
// the stream out first.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "fuzz/entries/fuzz_entries.h"
#include "wrt/word_transform.h"
#include "wrt/word_transform_filter.h"

namespace tolvu::fuzz {

namespace {

// A decoded file may be longer than its stream (a codeword is one byte for
// a whole word), but not without end.
constexpr size_t kMostOutput = size_t{1} << 20;

// The test dictionaries: tests/fuzz/dictionaries, whose words are the
// first of English and whose "xx" has a second charset row of high bytes.
std::string dictionary_directory() { return TOLVU_FUZZ_DICTIONARIES "/"; }

// A stream over the input whose reads return 1, 2, ... 7, 1, ... bytes.
struct Chunked {
  Input data;
  size_t at = 0;
  size_t reads = 0;
};

ssize_t chunked_read(void* cookie, char* buffer, size_t size) {
  auto* c = static_cast<Chunked*>(cookie);
  const size_t chunk = c->reads++ % 7 + 1;
  const size_t left = c->at < c->data.size() ? c->data.size() - c->at : 0;
  const size_t n = std::min({size, chunk, left});
  if (n > 0) std::memcpy(buffer, c->data.data() + c->at, n);
  c->at += n;
  return static_cast<ssize_t>(n);
}

int chunked_seek(void* cookie, off64_t* offset, int whence) {
  auto* c = static_cast<Chunked*>(cookie);
  const int64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<int64_t>(c->at)
                                            : static_cast<int64_t>(c->data.size());
  const int64_t to = base + *offset;
  if (to < 0) return -1;
  c->at = static_cast<size_t>(to);
  *offset = to;
  return 0;
}

std::FILE* open_chunked(Chunked& chunked) {
  cookie_io_functions_t functions = {};
  functions.read = chunked_read;
  functions.seek = chunked_seek;
  return fopencookie(&chunked, "rb", functions);
}

std::FILE* file_holding(Input data) {
  std::FILE* file = std::tmpfile();
  if (file && !data.empty()) std::fwrite(data.data(), 1, data.size(), file);
  if (file) std::rewind(file);
  return file;
}

void prepare(WordTransform& engine) {
  engine.set_preprocessing_target(3);
  engine.set_options();
  engine.set_dictionary_directory_override(dictionary_directory());
  engine.set_dictionary_indices(-1, -1);
  engine.set_previous_short(-1);
}

// A filter that only hands the engine its stream from a file.
class StreamSource final : public Filter {
 public:
  StreamSource() : Filter(nullptr) {}
  void encode(std::FILE*, int32_t) override {}
  int decode() override { return -1; }
};

struct Decoded {
  std::string bytes;
  bool ended = false;  // -1 came before the limit
};

Decoded decode_from(std::FILE* file) {
  SilentReport report;
  WordTransform engine(report);
  prepare(engine);
  StreamSource source;
  source.temp_file = file;
  engine.reset_decoding_state();
  Decoded out;
  while (out.bytes.size() < kMostOutput) {
    const int c = engine.decode_next(source);
    if (c < 0) {
      out.ended = true;
      break;
    }
    out.bytes += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string wrt_decoder_entry(Input data) {
  std::string finding;
  std::FILE* whole_file = file_holding(data);
  if (!whole_file) return "";
  const Decoded whole = decode_from(whole_file);
  std::fclose(whole_file);
  if (!whole.ended) finding += "the decoder gave more than " + std::to_string(kMostOutput) + " bytes\n";

  Chunked chunked{data};
  std::FILE* chunked_file = open_chunked(chunked);
  if (chunked_file) {
    const Decoded pieces = decode_from(chunked_file);
    std::fclose(chunked_file);
    if (pieces.bytes != whole.bytes) finding += "decoding in chunks of 1 to 7 bytes differs from decoding whole\n";
  }

  // Extraction: the header's size of the file bounds the stream, and the
  // file ends where the header says.
  {
    SilentReport report;
    Codec codec(0, report);
    prepare(codec.word_transform());
    Chunked coded{data};
    std::FILE* archive = open_chunked(coded);
    if (!archive) return finding;
    {
      ArithmeticCoder coder(codec.predictor(), CoderMode::decompress, archive, 0);
      WordTransformFilter filter(&coder, codec.word_transform(), report);
      filter.expected_size = static_cast<int32_t>(std::min(whole.bytes.size(), kMostOutput));
      codec.word_transform().reset_decoding_state();
      std::string out;
      for (int32_t i = 0; i < filter.expected_size; ++i) {
        const int c = filter.decode();
        if (c < 0) break;
        out += static_cast<char>(c);
      }
      if (!filter.stream_damaged && out != whole.bytes.substr(0, out.size())) {
        finding += "decoding through the coder differs from decoding whole\n";
      }
    }
    std::fclose(archive);
  }
  return finding;
}

}  // namespace tolvu::fuzz
