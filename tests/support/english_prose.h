#pragma once
// Prose made of the English dictionary's most frequent words, which
// detection takes for text only when that dictionary is found.
#include <string>

namespace tolvu::test_support {

inline std::string english_prose() {
  std::string text;
  for (int i = 0; i < 12; ++i) {
    text += "They were there for the first time, and she would know that you had been right about what was here.\n";
    text += "When their friends came over, he said that all of them should have made more time for what they like.\n";
  }
  return text;
}

}  // namespace tolvu::test_support
