// Loading the dictionaries of one stream: charset rows, word table and
// codeword layout.
#include <cstdio>
#include <optional>
#include <string>

#include "wrt/builtin_dictionaries.h"
#include "wrt/dictionary_reader.h"
#include "wrt/word_transform.h"

namespace tolvu {

namespace {

int64_t file_size(std::FILE* file) {
  const long here = std::ftell(file);
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return size < 0 ? 0 : size;
}

void read_charset_rows(DictionaryReader& reader, CharsetRows& charsets, int64_t scores[kCharsetRowCount],
                       const int32_t* byte_counts) {
  for (int row = 0; row < kCharsetRowCount; ++row) {
    int64_t score = 0;
    for (int upper = 1; upper >= 0; --upper) {
      reader.next_line();
      const int count = CharsetRows::letter_count(reader.data(), reader.length());
      if (upper) {
        charsets.set_upper(row, reader.data(), count);
      } else {
        charsets.set_lower(row, reader.data(), count);
      }
      if (byte_counts) {
        for (int j = 0; j < count; ++j) score += static_cast<int64_t>(100 - j) * byte_counts[reader.data()[j]];
      }
    }
    if (scores) scores[row] = score;
  }
}

// Both lines of row 0 must be equally long, and so must those of the row in
// use, as long as row 0's.
bool charsets_agree(const CharsetRows& charsets, int row, const std::string& path, Report& report) {
  if (charsets.upper_length(0) != charsets.lower_length(0)) {
    report.note(format_message("Bad the first charset in %s (the 2nd and the 3rd line length are different)\n",
                               path.c_str()));
    return false;
  }
  if (charsets.upper_length(row) != charsets.lower_length(row) ||
      charsets.lower_length(row) != charsets.lower_length(0)) {
    report.note(format_message("Bad the second charset in %s (the %dth and the %dth line length are different)\n",
                               path.c_str(), 2 * row + 2, 2 * row + 3));
    return false;
  }
  return true;
}

// A dictionary a stream names, from the folder, else (decoding) the built-in
// copy of that name. Encoding reads only what the folder's scan found, so
// what it writes never depends on the built-in copies.
std::FILE* open_dictionary(const std::string& path, bool encoding) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file && !encoding) file = open_builtin_dictionary(path);
  return file;
}

}  // namespace

void WordTransform::build_codeword_layout() {
  layout_.build(wrt_options_, selected_charset_row_, charsets_, expected_word_count_);
  if (wrt_options_ & kOptionUseDictionary) words_.prepare_numbers(layout_.max_words);
}

bool WordTransform::load_dictionaries(const std::string& main_path, const std::string& short_path, bool encoding) {
  charsets_.clear();
  expected_word_count_ = 0;
  // A load that fails leaves no words; one that succeeds reads them unless
  // the same words are in the table already.
  const auto fail = [&] {
    words_.reset();
    loaded_.valid = false;
    return false;
  };
  if ((main_path.empty() && short_path.empty()) || !(wrt_options_ & kOptionUseDictionary)) {
    words_.reset();
    loaded_.valid = false;
    build_codeword_layout();
    return true;
  }
  const std::string& main_file_path = main_path.empty() ? short_path : main_path;
  const std::string short_file_path = main_path.empty() ? std::string() : short_path;

  std::FILE* main_file = open_dictionary(main_file_path, encoding);
  if (!main_file) {
    report_.problem(make_problem(ErrorCode::dictionary_missing, main_file_path));
    return fail();
  }
  DictionaryReader main_reader(main_file);
  main_reader.next_line();
  expected_word_count_ = parse_leading_integer(main_reader.data(), main_reader.length());
  int64_t scores[kCharsetRowCount] = {};
  read_charset_rows(main_reader, charsets_, scores, encoding ? detection_.byte_counts : nullptr);
  if (encoding) {
    int best = 0;
    for (int row = 1; row <= 4; ++row) {
      if (scores[row] > scores[best]) best = row;
    }
    if (scores[best] == 0 && charsets_.lower_length(kTransliterationRow) > 0) best = kTransliterationRow;
    selected_charset_row_ = best;
  }
  const int row = selected_charset_row_;
  if (!charsets_agree(charsets_, row, main_file_path, report_)) {
    std::fclose(main_file);
    return fail();
  }

  int64_t total_bytes = file_size(main_file);
  std::FILE* short_file = nullptr;
  if (!short_file_path.empty()) {
    short_file = open_dictionary(short_file_path, encoding);
    if (!short_file) {
      report_.problem(make_problem(ErrorCode::dictionary_missing, short_file_path));
      std::fclose(main_file);
      return fail();
    }
    total_bytes += file_size(short_file);
  }

  // Words are read in their row-0 form, or transliterated when the text
  // uses none of the row's letters.
  auto read_words = [&](DictionaryReader& reader) {
    uint8_t word[kMaxDictionaryWordLength];
    while (words_.count() < layout_.max_words && reader.next_line() && reader.ended_by_newline()) {
      const int length = reader.text_length(false);
      if (length > kMaxDictionaryWordLength) continue;
      for (int i = 0; i < length; ++i) {
        int c = reader.data()[i];
        if (row == kTransliterationRow) c = charsets_.lower_between(0, kTransliterationRow, c);
        word[i] = static_cast<uint8_t>(c);
      }
      words_.add(word, length);
    }
  };

  std::optional<DictionaryReader> short_reader;
  if (short_file) {
    short_reader.emplace(short_file);
    short_reader->next_line();
    charsets_.clear();
    read_charset_rows(*short_reader, charsets_, nullptr, nullptr);
    if (!charsets_agree(charsets_, row, short_file_path, report_)) {
      std::fclose(short_file);
      std::fclose(main_file);
      return fail();
    }
  }
  layout_.build(wrt_options_, selected_charset_row_, charsets_, expected_word_count_);
  // The words depend only on the files, the charset row (through the
  // transliteration, whose letters come from the charsets read) and the
  // most words the layout numbers: loading the same again, as every text
  // file of a run does, gives the table it already holds. Reading 780 KB
  // of dictionary took most of the time of a small text file.
  const LoadedWords wanted{main_file_path, short_file_path, row, layout_.max_words, true};
  if (!(loaded_ == wanted) || row == kTransliterationRow) {
    words_.reset();
    words_.prepare_text(total_bytes);
    words_.prepare_numbers(layout_.max_words);
    if (short_reader) read_words(*short_reader);
    read_words(main_reader);
    loaded_ = wanted;
  }
  if (short_file) std::fclose(short_file);
  if (encoding && row == kTransliterationRow) charsets_.clear();
  std::fclose(main_file);
  return true;
}

}  // namespace tolvu
