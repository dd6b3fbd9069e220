#pragma once
// The type byte that begins each stored file's filtered stream: which filter
// wrote the stream. It sits at the bottom of the layers (it includes nothing
// of ours), so the coding state, the filters and the public archive header
// all speak of the same type.
#include <cstdint>

namespace tolvu {

// The byte values are the archive's. An archive may hold any byte there;
// one without a name here is read as none.
enum class FilterType : uint8_t { none = 0, x86 = 2, binary_text = 3, text = 4 };

// The type a type byte names (any byte, as read) and the byte of a type.
constexpr FilterType filter_type_from_byte(uint8_t byte) { return static_cast<FilterType>(byte); }
constexpr uint8_t filter_type_byte(FilterType type) { return static_cast<uint8_t>(type); }

}  // namespace tolvu
