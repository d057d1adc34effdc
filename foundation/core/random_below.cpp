#include "foundation/core/random_below.h"

#include <cstdlib>

namespace {

Morvane::RandomDraw g_draw = nullptr;

}  // namespace

namespace Morvane {

void SetRandomDraw(RandomDraw draw) { g_draw = draw; }

int RandomDrawValue() { return g_draw ? g_draw() : rand(); }

}  // namespace Morvane

uint32_t RandomBelow(uint32_t n) {
    if (n == 0) return 0;
    int draw = Morvane::RandomDrawValue();
    if (draw < 0) draw = 0;
    if (draw > RAND_MAX) draw = RAND_MAX;
    // 64 bits: draw times n passes 32 bits for any bound above 1.
    const uint64_t span = static_cast<uint64_t>(RAND_MAX) + 1;
    return static_cast<uint32_t>(static_cast<uint64_t>(draw) * n / span);
}
