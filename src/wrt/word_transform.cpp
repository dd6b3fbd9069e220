/*
 * Sets the option preset of the word transform and works out where its dictionary files lie. The
 * candidate directories come from the program's path, or from the override alone when one is set.
 * Detection scans a single one of them, while a lookup by file name tries them all in order.
 */
#include "wrt/word_transform.h"

#include <filesystem>

#include "platform/directory_search.h"
#include "platform/program_path.h"

namespace tolvu {

// Members are built in the order of their declaration, so report_ and corrupted_ must stay
// declared above decoder_, whose constructor already uses both through *this.
WordTransform::WordTransform(Report& report) : report_(report), encoder_(*this), decoder_(*this) {}

// The target has to be set first: read_header() takes it from the stream, calls this, then merges
// the header's option bits into the preset.
void WordTransform::set_options() {
  if (preprocessing_target_ == kWrtTarget) {
    wrt_options_ = kTarget3Preset;
    partial_word_bias_ = kTarget3PartialWordBias;
  } else {
    // Other targets have no preset here; the decoder refuses their streams.
    wrt_options_ = 0;
    partial_word_bias_ = 0;
  }
}

std::vector<std::string> dictionary_directories_for(const std::string& program_directory) {
  if (program_directory.empty()) return {"TextFilter/"};
  // The program's path has its links resolved, so ".." is its real parent.
  const std::filesystem::path program(program_directory);
  // For /opt/tolvu/bin/ this gives /opt/tolvu/bin/TextFilter/ and
  // /opt/tolvu/share/tolvu/TextFilter/.
  return {(program / "TextFilter/").lexically_normal().string(),
          (program / "../share/tolvu/TextFilter/").lexically_normal().string()};
}

std::string first_directory_with_dictionaries(const std::vector<std::string>& directories) {
  for (const auto& directory : directories) {
    if (!platform::find_files(directory, "wrt-*.dic").empty()) return directory;
  }
  return directories.empty() ? std::string() : directories.front();
}

std::string dictionary_path_in(const std::vector<std::string>& directories, const std::string& name) {
  for (const auto& directory : directories) {
    std::string path = platform::find_file_ignoring_case(directory, name);
    if (!path.empty()) return path;
  }
  // The file was found nowhere, but a full path is still returned: a load reports it as missing
  // or, when decoding, looks for a built-in copy by it.
  std::string path = first_directory_with_dictionaries(directories);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::vector<std::string> WordTransform::dictionary_directories() const {
  if (!dictionary_directory_override_.empty()) return {dictionary_directory_override_};
  return dictionary_directories_for(platform::directory_of(platform::program_path()));
}

std::string WordTransform::dictionary_directory() const {
  return first_directory_with_dictionaries(dictionary_directories());
}

std::string WordTransform::dictionary_path(const std::string& name) const {
  return dictionary_path_in(dictionary_directories(), name);
}

}  // namespace tolvu
