// The one blocking wait of board control and the transmit and receive chains.
//
// A few hardware steps must wait a bounded time with the loop held (the
// pointing hand-over, the PLL settling, attenuator steps). They all wait here,
// so that a test installs a recorder and no test ever sleeps.
#pragma once

#include <cstdint>

namespace Morvane {

using BoardWaitFn = void (*)(uint32_t ms);
using BoardWaitUsFn = void (*)(uint32_t us);

// Waits ms milliseconds through the installed wait; a real sleep by default.
void BoardWaitMs(uint32_t ms);
// Null puts the real sleep back.
void SetBoardWait(BoardWaitFn wait);
// The short pauses some chips need between accesses, in microseconds, through
// a wait of their own so that a test records them apart.
void BoardWaitUs(uint32_t us);
void SetBoardWaitUs(BoardWaitUsFn wait);

}  // namespace Morvane
