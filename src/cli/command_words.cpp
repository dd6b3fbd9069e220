/*
 * Turns a command word of another archiver into advice on tolvu's own syntax, and quotes words for
 * a shell. A word is looked up whole in a fixed table first, then tried as a dashless tar bundle;
 * either way the result is an Asks value, from which tolvu_form_of builds its sentence. A word
 * that neither knows ends as an empty string. Nothing is kept between calls.
 */
#include "cli/command_words.h"

#include <cstring>

namespace tolvu {

namespace {

enum class Asks { nothing, extract, list, test_or_list, create, change };

// tar's old bundles without a dash ("xvf", "czf"): one function letter and
// the usual modifiers. Kept this narrow so that a name like "out" or "doc"
// is never taken for one.
Asks tar_bundle(const std::string& word) {
  if (word.size() < 2 || word.size() > 4) return Asks::nothing;
  Asks asks = Asks::nothing;
  for (const char c : word) {
    Asks letter = Asks::nothing;
    switch (c) {
      case 'x': letter = Asks::extract; break;
      case 't': letter = Asks::list; break;
      case 'c': letter = Asks::create; break;
      case 'r':
      case 'u': letter = Asks::change; break;
      default:
        if (!std::strchr("vfzjJp", c)) return Asks::nothing;
        // A modifier names no action, so the check for a second function letter is skipped.
        continue;
    }
    // Two function letters contradict each other: "xvf" gives extract, "xt" is no bundle, and
    // "vf", which has none, ends as nothing too.
    if (asks != Asks::nothing) return Asks::nothing;
    asks = letter;
  }
  return asks;
}

// The table goes first: "t" alone may mean test or list, while in a bundle such as "tvf" it is
// tar's list.
Asks asks_of(const std::string& word) {
  static const struct {
    const char* word;
    Asks asks;
  } kWords[] = {
      {"x", Asks::extract},     {"e", Asks::extract},      {"extract", Asks::extract},   {"l", Asks::list},
      {"list", Asks::list},     {"t", Asks::test_or_list}, {"test", Asks::test_or_list}, {"a", Asks::create},
      {"c", Asks::create},      {"add", Asks::create},     {"create", Asks::create},     {"u", Asks::change},
      {"d", Asks::change},      {"r", Asks::change},       {"rn", Asks::change},         {"update", Asks::change},
      {"delete", Asks::change}, {"append", Asks::change},
  };
  for (const auto& entry : kWords) {
    if (word == entry.word) return entry.asks;
  }
  return tar_bundle(word);
}

}  // namespace

std::string tolvu_form_of(const std::string& word, const std::vector<std::string>& rest) {
  std::string names;
  // Each name brings its own leading space, so an empty rest leaves nothing trailing.
  for (const std::string& name : rest) names += " " + name;
  switch (asks_of(word)) {
    case Asks::nothing: return "";
    case Asks::extract: return "to extract (what tolvu does with an archive by default): tolvu" + names;
    case Asks::list: return "to list: tolvu -l" + names;
    case Asks::test_or_list: return "to test: tolvu -t" + names + "; to list: tolvu -l" + names;
    case Asks::create: return "to compress (tolvu creates an archive that does not exist): tolvu" + names;
    case Asks::change:
      // What an archive holds stays as written; a version is added after it.
      return "tolvu never changes what an archive holds; to add the files as they are now as a new version: " +
             ("tolvu -u" + names);
  }
  return "";
}

std::string shell_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    // An empty word is not plain: it becomes '' and so still counts as a word.
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789-_./:,+=@%") == std::string::npos;
    if (plain) {
      out += word;
      continue;
    }
    out += '\'';
    // No quote can stand inside single quotes, so it closes them, adds an escaped one and opens
    // them again: it's becomes 'it'\''s'.
    for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += '\'';
  }
  return out;
}

}  // namespace tolvu
