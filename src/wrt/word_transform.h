#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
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
  // Restores the preset of preprocessing_target.
  void set_options();

  // --- dictionaries ---
  bool has_dictionaries() const { return !catalog.names.empty(); }
  // Lists the dictionary files in directory that match pattern and reads
  // their charsets and sample words for detection.
  void scan_dictionaries(const std::string& directory, const char* pattern);
  // scan_dictionaries() of dictionary_directory() the first time it is
  // called while there are none, and an info message naming every place
  // looked in when that finds none: detection asks before each file, and
  // a missing dictionary directory is said once per coded stream.
  void scan_dictionaries_once();
  // Loads the word table, charset rows and codeword layout for one stream;
  // an empty path means none. Prints why and returns false when a file is
  // missing or its charset lines disagree.
  bool load_dictionaries(const std::string& main_path, const std::string& short_path, bool encoding);
  void build_codeword_layout();
  // Where dictionaries are looked for, in this order: "TextFilter/" beside
  // the program, then "../share/tolvu/TextFilter/" from the program's
  // directory (the installed layout); only the override when a test sets it.
  std::vector<std::string> dictionary_directories() const;
  // The first of dictionary_directories() that holds a dictionary file
  // (wrt-*.dic), or the first of them when none does: the one directory
  // detection scans.
  std::string dictionary_directory() const;
  // dictionary_path_in() of dictionary_directories().
  std::string dictionary_path(const std::string& name) const;

  // --- detection ---
  // > 0 when the file is worth the transform; narrows wrt_options and picks
  // the dictionaries. Leaves the file at its start.
  int32_t detect_text(std::FILE* file, int32_t sample_length, int32_t sample_count);

  // --- streams ---
  void encode_stream(std::FILE* input, std::FILE* output, int32_t size) { encoder_.encode_stream(input, output, size); }
  // A new file is about to be decoded.
  void reset_decoding_state() { decoder_.reset(); }
  // The next decoded byte of the stream that source reads, -1 after the end.
  int decode_next(Filter& source) { return decoder_.next_byte(source); }

  uint32_t wrt_options = 0;
  int32_t preprocessing_target = kWrtTarget;
  int32_t partial_word_bias = 0;
  int32_t main_dictionary_index = 0;
  int32_t short_dictionary_index = 0;
  int32_t selected_charset_row = 0;
  // Raised by a damaged stream: later text streams of the same coded stream
  // end at once, since the coded stream is no longer in step.
  bool corrupted = false;
  // Set once the dictionary directory has been looked at.
  bool dictionaries_scanned = false;
  // Tests point this at a directory of their own.
  std::string dictionary_directory_override;

  DictionaryCatalog catalog;
  DetectionResult detection;
  CharsetRows charsets;
  WordTable words;
  CodewordLayout layout;
  int32_t expected_word_count = 0;
  EolModel eol_model;

 Report& report() const { return report_; }

 private:
  Report& report_;
  WrtEncoder encoder_;
  WrtDecoder decoder_;
};

}  // namespace tolvu
