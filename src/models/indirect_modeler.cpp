/*
 * Remembers which bytes followed each byte and each byte pair, and uses those memories, joined
 * with the latest bytes, as contexts. Histories and contexts change only at byte boundaries; the
 * store is mixed on every bit.
 */
#include "models/indirect_modeler.h"

#include "coder/coding_state.h"

namespace tolvu {

IndirectModeler::IndirectModeler(StreamContext& stream)
    : stream_(stream),
      store_((size_t{256} << 10) << stream_.settings.level, kContexts, stream_.settings.table_pages),
      followers1_(256),
      followers2_(65536) {}

int IndirectModeler::predict(NeuralMixer& mixer) {
  const CodingState& s = stream_.coding;
  if (s.bit_index == 0) {
    const uint32_t c1 = static_cast<uint32_t>(s.c1());
    const uint32_t c2 = static_cast<uint32_t>(s.c2());
    const uint32_t c3 = static_cast<uint32_t>(s.c3());
    // c1 followed c2, and the pair c3, c2.
    followers1_[static_cast<int32_t>(c2)] = (followers1_[static_cast<int32_t>(c2)] << 8) | c1;
    uint16_t& pair = followers2_[static_cast<int32_t>(256 * c3 + c2)];
    pair = static_cast<uint16_t>((static_cast<uint32_t>(pair) << 8) | c1);

    // Read after the update above, so in a run of equal bytes the newest follower already counts.
    // After the bytes 61 62 61 63 61 (hex), context 0 is 0x6361 and context 1 is 0x626361. The
    // shift drops the oldest of the four followers.
    const uint32_t f = (followers1_[static_cast<int32_t>(c1)] << 8) | c1;
    const uint32_t g = (static_cast<uint32_t>(followers2_[static_cast<int32_t>(256 * c2 + c1)]) << 16) | (c2 << 8) | c1;
    contexts_[0] = f & 0xFFFF;
    contexts_[1] = f & 0xFFFFFF;
    contexts_[2] = f;
    contexts_[3] = g & 0xFFFFFF;
    contexts_[4] = g;
    for (uint32_t v : contexts_) store_.set_context(v);
  }
  store_.mix_into(mixer, stream_.random, s.coded_bit, s.bit_index, s.partial_byte, s.c1());
  return 0;
}

}  // namespace tolvu
