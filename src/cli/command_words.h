#pragma once
#include <string>
#include <vector>

namespace tolvu {

// When word is a command of tar, 7-Zip or zpaq ("x", "a", "l", "xvf",
// "extract"...), the tolvu command line that does what it asks with the
// names after it, or a sentence saying tolvu does not do it; empty for any
// other word.
std::string tolvu_form_of(const std::string& word, const std::vector<std::string>& rest);

// The words as a shell reads them back: apart by spaces, each holding
// anything but letters, digits and -_./:,+=@% in single quotes.
std::string shell_words(const std::vector<std::string>& words);

}  // namespace tolvu
