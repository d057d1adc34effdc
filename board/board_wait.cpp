#include "board/board_wait.h"

#include <cerrno>
#include <ctime>

namespace Morvane {

namespace {

BoardWaitFn g_wait = nullptr;

void Sleep(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts the sleep short; the rest is still owed to the hardware.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace

void BoardWaitMs(uint32_t ms) {
    if (g_wait) {
        g_wait(ms);
    } else {
        Sleep(ms);
    }
}

void SetBoardWait(BoardWaitFn wait) { g_wait = wait; }

}  // namespace Morvane
