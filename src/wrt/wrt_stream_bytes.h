#pragma once

// Control bytes of the WRT stream body and the character classes both the
// encoder and the decoder test.
namespace tolvu::wrt_bytes {

constexpr int kEscape = 6;          // the next byte is literal
constexpr int kCrLf = 7;            // CR LF
constexpr int kDroppedSpace = 8;    // punctuation right after a word
constexpr int kCapitals = 11;       // an all-capital word follows
constexpr int kEndOfCapitals = 12;  // capitals end / lower case after punctuation
constexpr int kCapitalised = 127;   // a capitalised word follows

inline bool is_ascii_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_lower(int c) { return c >= 'a' && c <= 'z'; }
// Bytes that open the verbatim window of binary-tolerant streams.
inline bool is_non_text(int c) { return (c < 0x20 && c != '\n' && c != '\r') || c > 0x7F; }

}  // namespace tolvu::wrt_bytes
