#include "board/board_wait.h"

#include <cerrno>
#include <ctime>

namespace Morvane {

namespace {

BoardWaitFn g_wait = nullptr;
BoardWaitUsFn g_wait_us = nullptr;

void SleepUs(uint64_t us) {
    timespec left{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
    // A signal cuts the sleep short; the rest is still owed to the hardware.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void BoardWaitMs(uint32_t ms) {
    if (g_wait) {
        g_wait(ms);
    } else {
        SleepUs(uint64_t{ms} * 1000);
    }
}

void SetBoardWait(BoardWaitFn wait) { g_wait = wait; }

void BoardWaitUs(uint32_t us) {
    if (g_wait_us) {
        g_wait_us(us);
    } else {
        SleepUs(us);
    }
}

void SetBoardWaitUs(BoardWaitUsFn wait) { g_wait_us = wait; }

}  // namespace Morvane
