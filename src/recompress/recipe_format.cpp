/*
 * Turns a recipe's head and corrections into bytes and back, the writer and reader mirroring each
 * other field by field. read_head checks the predictor parameters before narrowing them and then
 * takes one record per block, whose fields depend on the block's type. Corrections follow one at a
 * time: write_correction puts the run and the correction together, while reading takes two calls,
 * read_run and then read_correction. The reader's failure flag stays set once raised, so several
 * fields can be read before it is tested.
 */
#include "recompress/recipe_format.h"

#include "platform/varint.h"
#include "recompress/deflate_tables.h"

namespace tolvu::recompress {

void RecipeWriter::varint(uint64_t value) { platform::put_varint(out_, value); }

uint8_t RecipeReader::byte() {
  if (position_ >= in_.size()) {
    failed_ = true;
    return 0;
  }
  return in_[position_++];
}

// Seven bits per byte, lowest first, until a byte lacks the top bit: 0xAC 0x02 gives 44 + (2 << 7)
// = 300. Running off the end stops the loop too, since byte() then returns 0, and the partial
// value is dropped.
uint64_t RecipeReader::varint() {
  uint64_t value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    const uint8_t next = byte();
    value |= static_cast<uint64_t>(next & 0x7F) << shift;
    if ((next & 0x80) == 0) return failed_ ? 0 : value;
  }
  failed_ = true;
  return 0;
}

// The result is a view into the recipe's bytes, not a copy. Asking for too much uses up the rest
// and returns nothing, not a shorter part.
std::span<const uint8_t> RecipeReader::bytes(size_t count) {
  if (count > left()) {
    failed_ = true;
    position_ = in_.size();
    return {};
  }
  const std::span<const uint8_t> part = in_.subspan(position_, count);
  position_ += count;
  return part;
}

void write_head(RecipeWriter& out, const RecipeHead& head) {
  out.byte(kRecipeVersion);
  const PredictorParams& params = head.params;
  out.byte(static_cast<uint8_t>(params.mode));
  out.varint(params.good);
  out.varint(params.lazy);
  out.varint(params.nice);
  out.varint(params.chain);
  out.byte(params.hash_bits);
  out.byte(params.window_bits);
  out.byte(params.filtered ? 1 : 0);
  out.varint(head.blocks.size());
  for (const Block& block : head.blocks) {
    // Bit 0 is final, bits 1 and 2 the type, bit 3 reset: a final block of type value 1 with reset
    // gives 1 + 2 + 8 = 11.
    out.byte(static_cast<uint8_t>((block.final ? 1 : 0) | (static_cast<unsigned>(block.type) << 1) |
                                  (block.reset ? 8 : 0)));
    if (block.type == BlockType::stored) {
      out.byte(block.padding);
      out.varint(block.stored_length);
      continue;
    }
    if (block.type == BlockType::dynamic) {
      // 0 bits: the predicted header (a real one has at least 14).
      out.varint(block.header_predicted ? 0 : block.header_bits);
      // No byte count is written: the reader takes (header_bits + 7) / 8 bytes, so header must
      // hold exactly that many.
      if (!block.header_predicted) out.bytes(block.header);
    }
    out.varint(block.token_count);
  }
  out.byte(head.end_padding);
  out.varint(head.corrections);
}

bool read_head(RecipeReader& in, RecipeHead& head) {
  if (in.byte() != kRecipeVersion) return false;
  PredictorParams& params = head.params;
  const uint8_t mode = in.byte();
  const uint64_t good = in.varint();
  const uint64_t lazy = in.varint();
  const uint64_t nice = in.varint();
  const uint64_t chain = in.varint();
  params.hash_bits = in.byte();
  params.window_bits = in.byte();
  const uint8_t flags = in.byte();
  // Checked while still 64 bits wide: after the casts below, 65537 would pass as 1.
  if (in.failed() || mode > 3 || good > kMaxMatch || lazy > kMaxMatch || nice > kMaxMatch || chain > 0xFFFF ||
      flags > 1) {
    return false;
  }
  params.mode = static_cast<ParseMode>(mode);
  params.good = static_cast<uint16_t>(good);
  params.lazy = static_cast<uint16_t>(lazy);
  params.nice = static_cast<uint16_t>(nice);
  params.chain = static_cast<uint16_t>(chain);
  params.filtered = flags != 0;
  if (!trial_params(params)) return false;

  const uint64_t count = in.varint();
  // Every block takes at least two bytes of the recipe.
  if (in.failed() || count == 0 || count > in.left() / 2) return false;
  head.blocks.assign(static_cast<size_t>(count), Block{});
  for (Block& block : head.blocks) {
    const uint8_t kind = in.byte();
    if (kind > 15 || ((kind >> 1) & 3) == 3) return false;
    block.final = (kind & 1) != 0;
    block.type = static_cast<BlockType>((kind >> 1) & 3);
    block.reset = (kind & 8) != 0;
    if (block.type == BlockType::stored) {
      block.padding = in.byte();
      const uint64_t length = in.varint();
      if (block.padding > 0x7F || length > 0xFFFF) return false;
      block.stored_length = static_cast<uint32_t>(length);
    } else {
      if (block.type == BlockType::dynamic) {
        const uint64_t bits = in.varint();
        // HLIT, HDIST, HCLEN and at most 19 3-bit and 316 7-bit fields
        if (bits > 14 + 19 * 3 + 316 * (7 + 7) || (bits > 0 && bits < 14)) return false;
        block.header_predicted = bits == 0;
        block.header_bits = static_cast<uint32_t>(bits);
        // Rounded up to whole bytes: the 4495 bits allowed at most take 562, and 0 bits leave
        // header empty.
        const std::span<const uint8_t> header = in.bytes((block.header_bits + 7) / 8);
        block.header.assign(header.begin(), header.end());
      }
      block.token_count = static_cast<size_t>(in.varint());
    }
    // The last block and no other must carry the final flag.
    if (in.failed() || block.final != (&block == &head.blocks.back())) return false;
  }
  head.end_padding = in.byte();
  head.corrections = in.varint();
  return !in.failed() && head.end_padding <= 0x7F;
}

void write_correction(RecipeWriter& out, const Correction& correction) {
  out.varint(correction.run);
  out.byte(static_cast<uint8_t>(correction.kind));
  if (correction.kind == CorrectionKind::literal) return;
  // Deflate's lengths 3 to 258 become 0 to 255 and so fit a byte.
  out.byte(static_cast<uint8_t>(correction.length - kMinMatch));
  if (correction.kind == CorrectionKind::predicted_distance) return;
  // Distances start at 1, so one less is stored: 128 becomes 127, one varint byte instead of two.
  out.varint(correction.kind == CorrectionKind::explicit_match ? correction.value - 1 : correction.value);
}

uint64_t read_run(RecipeReader& in) { return in.varint(); }

// The run must already have been taken with read_run; correction.run is left alone here.
bool read_correction(RecipeReader& in, Correction& correction) {
  const uint8_t kind = in.byte();
  if (kind > 3) return false;
  correction.kind = static_cast<CorrectionKind>(kind);
  if (correction.kind == CorrectionKind::literal) return !in.failed();
  correction.length = static_cast<uint16_t>(in.byte() + kMinMatch);
  if (correction.kind == CorrectionKind::predicted_distance) return !in.failed();
  const uint64_t value = in.varint();
  if (correction.kind == CorrectionKind::explicit_match) {
    if (value >= kMaxDistance) return false;
    correction.value = static_cast<uint32_t>(value + 1);
  } else {
    if (value >= kMaxDistance) return false;
    correction.value = static_cast<uint32_t>(value);
  }
  return !in.failed();
}

}  // namespace tolvu::recompress
