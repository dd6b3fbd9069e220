// Scanning the dictionary directory for text detection.
#include <cstdio>
#include <string>

#include "platform/directory_search.h"
#include "wrt/dictionary_reader.h"
#include "wrt/word_transform.h"

namespace tolvu {

namespace {

std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

void WordTransform::scan_dictionaries_once() {
  if (has_dictionaries() || dictionaries_scanned_) return;
  scan_dictionaries(dictionary_directory(), "wrt-*.dic");
  // Set even when nothing was found, so later calls neither search again nor repeat the message.
  dictionaries_scanned_ = true;
  if (has_dictionaries()) return;
  std::string places;
  for (const std::string& directory : dictionary_directories()) {
    places += (places.empty() ? "" : " or ") + directory;
  }
  report_.info("No text dictionaries in " + places + ": text is compressed without them");
}

// Rebuilds the catalogue from nothing. It works in charsets_, whose lower-case rows are left as
// the last file set them, so a load has to clear them before reading its own.
void WordTransform::scan_dictionaries(const std::string& directory, const char* pattern) {
  for (bool& letter : catalog_.letters) letter = false;
  catalog_.samples.clear();
  catalog_.names.clear();
  detection_.hit_total = 0;

  std::string variant;
  for (const std::string& found : platform::find_files(directory, pattern)) {
    if (catalog_.names.size() >= static_cast<size_t>(kMaxDictionaryFiles)) break;
    std::FILE* file = std::fopen(join(directory, found).c_str(), "rb");
    if (!file) continue;
    // Taken after the open succeeded, so an unreadable file leaves no gap: this index is the
    // file's place in names, and detection looks up its hits by the same number.
    const int32_t list_index = static_cast<int32_t>(catalog_.names.size());

    // Names are kept lower-cased, with the letters of the charsets as they
    // stand at this moment.
    std::string name = found;
    for (char& ch : name) {
      const int c = static_cast<uint8_t>(ch);
      if (c >= 'A' && c <= 'Z') {
        ch = static_cast<char>(c + 32);
      } else {
        ch = static_cast<char>(charsets_.row0_to_lower(c));
      }
    }
    catalog_.names.push_back(name);

    // Must come after the name is lower-cased, which still uses the rows in place before this
    // file's.
    charsets_.clear_lower();
    DictionaryReader reader(file);
    reader.next_line();  // expected word count: not needed for sampling
    for (int row = 0; row < kCharsetRowCount; ++row) {
      reader.next_line();  // upper-case line
      reader.next_line();
      const int count = CharsetRows::letter_count(reader.data(), reader.length());
      charsets_.set_lower(row, reader.data(), count);
      for (int j = 0; j < count; ++j) catalog_.letters[reader.data()[j]] = true;
    }

    // Each file numbers its samples from its own multiple of kEntriesPerFile. A word can add five
    // entries, itself and one for each of four rows, and the limit is tested between words, so a
    // file may enter up to kSamplesPerFile + 4; kEntriesPerFile must not be smaller, or the
    // numbers would run into the next file's.
    int32_t entry = list_index * kEntriesPerFile;
    int32_t entered = 0;
    while (entered < kSamplesPerFile && reader.next_line() && reader.ended_by_newline()) {
      const int length = reader.text_length(true);
      const std::string word(reinterpret_cast<const char*>(reader.data()), static_cast<size_t>(length));
      catalog_.samples.emplace(word, entry++);
      entered += 1;
      bool has_row0_letter = false;
      for (const char ch : word) has_row0_letter |= charsets_.is_lower(0, static_cast<uint8_t>(ch));
      // Without a row-0 letter there is nothing to translate, and the variants would repeat the
      // word.
      if (!has_row0_letter) continue;
      // Rows 1 to 4 are those an encoding load weighs against row 0, so text in any of these
      // charsets can score hits.
      for (int row = 1; row <= 4; ++row) {
        if (charsets_.lower_length(row) == 0) continue;
        variant = word;
        for (char& ch : variant) ch = static_cast<char>(charsets_.lower_between(0, row, static_cast<uint8_t>(ch)));
        catalog_.samples.emplace(variant, entry++);
        entered += 1;
      }
    }
    std::fclose(file);
  }
}

}  // namespace tolvu
