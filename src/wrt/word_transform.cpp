#include "wrt/word_transform.h"

#include "platform/directory_search.h"
#include "platform/program_path.h"

namespace tolvu {

WordTransform::WordTransform(Report& report) : report_(report), encoder_(*this), decoder_(*this) {}

void WordTransform::set_options() {
  if (preprocessing_target == kWrtTarget) {
    wrt_options = kTarget3Preset;
    partial_word_bias = kTarget3PartialWordBias;
  } else {
    // Other targets have no preset here; the decoder refuses their streams.
    wrt_options = 0;
    partial_word_bias = 0;
  }
}

std::string WordTransform::dictionary_directory() const {
  if (!dictionary_directory_override.empty()) return dictionary_directory_override;
  std::string path = platform::program_path();
  if (path.size() > 256) path.resize(256);
  return platform::directory_of(path) + "TextFilter/";
}

std::string WordTransform::dictionary_path(const std::string& name) const {
  const std::string directory = dictionary_directory();
  std::string path = platform::find_file_ignoring_case(directory, name);
  if (path.empty()) {
    path = directory;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

}  // namespace tolvu
