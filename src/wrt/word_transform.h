#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "wrt/charset_rows.h"
#include "wrt/codeword_layout.h"
#include "wrt/dictionary_catalog.h"
#include "wrt/eol_model.h"
#include "wrt/word_table.h"
#include "wrt/wrt_decoder.h"
#include "wrt/wrt_encoder.h"
#include "wrt/wrt_options.h"

namespace tolvu {

class Filter;

// The directories dictionaries are looked for in, for a program in
// program_directory (with its trailing separator; empty when the program's
// path is unknown, which leaves "TextFilter/" of the current directory).
std::vector<std::string> dictionary_directories_for(const std::string& program_directory);
// The first directory that holds a file matching "wrt-*.dic"; the first
// directory when none does.
std::string first_directory_with_dictionaries(const std::vector<std::string>& directories);
// The path of the dictionary file name in the first directory that holds it
// (matched without regard to case); in first_directory_with_dictionaries()
// when none does.
std::string dictionary_path_in(const std::vector<std::string>& directories, const std::string& name);

// The word transform (WRT) of one coded stream. Detection,
// the encoder and the decoder share its option word, its dictionaries and
// its line-break model, so each file is encoded and decoded with identical
// tables.
class WordTransform {
 public:
  explicit WordTransform(Report& report);
  WordTransform(const WordTransform&) = delete;
  WordTransform& operator=(const WordTransform&) = delete;

  // --- options (wrt_options.h) ---
  // Restores the preset of preprocessing_target().
  void set_options();
  uint32_t wrt_options() const { return wrt_options_; }
  // Detection chooses the options; tests code streams with their own.
  void set_wrt_options(uint32_t options) { wrt_options_ = options; }
  int32_t preprocessing_target() const { return preprocessing_target_; }
  void set_preprocessing_target(int32_t target) { preprocessing_target_ = target; }
  int32_t partial_word_bias() const { return partial_word_bias_; }

  // --- dictionaries ---
  bool has_dictionaries() const { return !catalog_.names.empty(); }
  const DictionaryCatalog& catalog() const { return catalog_; }
  // Lists the dictionary files in directory that match pattern and reads
  // their charsets and sample words for detection.
  void scan_dictionaries(const std::string& directory, const char* pattern);
  // scan_dictionaries() of dictionary_directory() the first time it is
  // called while there are none, and an info message naming every place
  // looked in when that finds none: detection asks before each file, and
  // a missing dictionary directory is said once per coded stream.
  void scan_dictionaries_once();
  // List indices into catalog().names, -1 for none. Detection picks them;
  // the encoder names them in the stream header.
  int32_t main_dictionary_index() const { return main_dictionary_index_; }
  int32_t short_dictionary_index() const { return short_dictionary_index_; }
  void set_dictionary_indices(int32_t main_index, int32_t short_index) {
    main_dictionary_index_ = main_index;
    short_dictionary_index_ = short_index;
  }
  // How much of each chosen file name the stream header carries; detection
  // sets them with the indices.
  void set_stem_lengths(int32_t main_length, int32_t short_length) {
    detection_.main_stem_length = main_length;
    detection_.short_stem_length = short_length;
  }
  // Loads the word table, charset rows and codeword layout for one stream;
  // an empty path means none. Prints why and returns false when a file is
  // missing or its charset lines disagree.
  bool load_dictionaries(const std::string& main_path, const std::string& short_path, bool encoding);
  void build_codeword_layout();
  const CharsetRows& charsets() const { return charsets_; }
  const WordTable& words() const { return words_; }
  const CodewordLayout& layout() const { return layout_; }
  // The charset row of the stream: chosen by an encoding load, read from
  // the header when decoding.
  int32_t selected_charset_row() const { return selected_charset_row_; }
  void set_selected_charset_row(int32_t row) { selected_charset_row_ = row; }
  // Where dictionaries are looked for, in this order: "TextFilter/" beside
  // the program, then "../share/tolvu/TextFilter/" from the program's
  // directory (the installed layout); only the override when it is set.
  std::vector<std::string> dictionary_directories() const;
  // Tests and fuzzers point this at a directory of their own.
  void set_dictionary_directory_override(std::string directory) {
    dictionary_directory_override_ = std::move(directory);
  }
  // The first of dictionary_directories() that holds a dictionary file
  // (wrt-*.dic), or the first of them when none does: the one directory
  // detection scans.
  std::string dictionary_directory() const;
  // dictionary_path_in() of dictionary_directories().
  std::string dictionary_path(const std::string& name) const;

  // --- detection ---
  // > 0 when the file is worth the transform; narrows wrt_options() and picks
  // the dictionaries. Leaves the file at its start.
  int32_t detect_text(std::FILE* file, int32_t sample_length, int32_t sample_count);
  const DetectionResult& detection() const { return detection_; }
  // The short dictionary of the previous file, which detection favours.
  void set_previous_short(int32_t index) { detection_.previous_short = index; }
  // An encoding load picks the charset row from the counts of the sampled
  // bytes; tests set them without sampling.
  void set_byte_count(int byte, int32_t count) { detection_.byte_counts[byte] = count; }

  // --- streams ---
  void encode_stream(std::FILE* input, std::FILE* output, int32_t size) { encoder_.encode_stream(input, output, size); }
  // A new file is about to be decoded.
  void reset_decoding_state() { decoder_.reset(); }
  // The next decoded byte of the stream that source reads, -1 after the end.
  int decode_next(Filter& source) { return decoder_.next_byte(source); }
  // Raised by a damaged stream: later text streams of the same coded stream
  // end at once, since the coded stream is no longer in step.
  bool corrupted() const { return corrupted_; }
  void set_corrupted(bool corrupted) { corrupted_ = corrupted; }
  const EolModel& eol_model() const { return eol_model_; }

  Report& report() const { return report_; }

 private:
  // The encoder and decoder are the transform's two halves: they read and
  // update its tables and options on every byte.
  friend class WrtEncoder;
  friend class WrtDecoder;

  uint32_t wrt_options_ = 0;
  int32_t preprocessing_target_ = kWrtTarget;
  int32_t partial_word_bias_ = 0;
  int32_t main_dictionary_index_ = 0;
  int32_t short_dictionary_index_ = 0;
  int32_t selected_charset_row_ = 0;
  bool corrupted_ = false;
  // Set once the dictionary directory has been looked at.
  bool dictionaries_scanned_ = false;
  std::string dictionary_directory_override_;

  DictionaryCatalog catalog_;
  DetectionResult detection_;
  CharsetRows charsets_;
  WordTable words_;
  CodewordLayout layout_;
  // What words_ holds: the words of these dictionaries read for this row,
  // up to this many (valid false: none that a load may reuse).
  struct LoadedWords {
    std::string main_path;
    std::string short_path;
    int row = 0;
    int32_t max_words = 0;
    bool valid = false;
    friend bool operator==(const LoadedWords&, const LoadedWords&) = default;
  };
  LoadedWords loaded_;
  int32_t expected_word_count_ = 0;
  EolModel eol_model_;

  Report& report_;
  WrtEncoder encoder_;
  WrtDecoder decoder_;
};

}  // namespace tolvu
