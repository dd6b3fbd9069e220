/*
 * Hands every caller the same generator, so draws advance one shared sequence.
 */
#include "components/lagged_random.h"

namespace tolvu {

namespace {
// Seeded during static initialisation; initialisers in other units may run earlier.
LaggedRandom generator;
}

LaggedRandom& lagged_random() { return generator; }

}  // namespace tolvu
