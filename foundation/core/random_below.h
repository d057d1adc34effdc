// RandomBelow: a random whole number below a bound, the jitter of protocol
// timers (report delays and the like), not for anything secret.
//
// It scales one draw of rand() into the range, so the numbers are as even as
// rand()'s. Tests replace the draw to pick the numbers the code gets.
#pragma once

#include <cstdint>

namespace Morvane {

// One draw from 0 to RAND_MAX, as rand() makes it.
using RandomDraw = int (*)();

// Installs the draw RandomBelow scales (not owned); null puts rand() back.
void SetRandomDraw(RandomDraw draw);

// One raw draw through the same seam, for callers that scale it themselves.
int RandomDrawValue();

}  // namespace Morvane

// From 0 to n - 1, the draw scaled by n / (RAND_MAX + 1); 0 when n is 0. A
// draw outside 0 .. RAND_MAX counts as the nearer end.
uint32_t RandomBelow(uint32_t n);
