/*
 * Sets up one stream's codec; the history stays a power of two for its mask.
 */
#include "codec/codec.h"

namespace tolvu {

Codec::Codec(int level, Report& report) : predictor_(stream_), word_transform_(report) {
  stream_.report = &report;
  stream_.settings.level = level;
  stream_.coding.resize_history(0x80000 << level);
}

}  // namespace tolvu
