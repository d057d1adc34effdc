#include "platform/sim/sim_ms_timer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/loop/ms_timer.h"
#include "foundation/loop/tick.h"

namespace Morvane::Sim {

namespace {

constexpr uintptr_t kMinTick = 1;
constexpr uintptr_t kMaxTick = 100;

}  // namespace

MsTimerDevice& MsTimerDevice::Shared() {
    static MsTimerDevice device;
    return device;
}

int MsTimerDevice::Ioctl(int fd, unsigned long request, void* argument) {
    if (!IsNode(fd)) return -1;
    if (request == kMsTimerReadCount) {
        Advance();
        if (argument == nullptr) {
            errno = EFAULT;
            return -1;
        }
        std::memcpy(argument, &m_count, sizeof(m_count));
        return 0;
    }
    if (request == kMsTimerSetTick) {
        // The time so far counts at the old rate.
        Advance();
        const uintptr_t tick = reinterpret_cast<uintptr_t>(argument);
        if (tick >= kMinTick && tick <= kMaxTick) {
            m_tick = static_cast<uint32_t>(tick);
            m_count += m_divider / m_tick;
            m_divider %= m_tick;
        }
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

uint32_t MsTimerDevice::Count() {
    Advance();
    return m_count;
}

void MsTimerDevice::Reset() { *this = MsTimerDevice(); }

bool MsTimerDevice::IsNode(int fd) {
    // The program's own descriptor, opened by the node's path and open since,
    // is the node: as on the board, where the module's request takes no look
    // at the file, a read of the count then costs no call of its own.
    if (const MsTimer* timer = MsTimer::Opened(); timer != nullptr && fd == timer->m_fd)
        return true;
    struct stat opened;
    if (fstat(fd, &opened) != 0) return false;  // errno: EBADF
    if (m_known && opened.st_dev == m_device && opened.st_ino == m_inode) return true;
    // First use, or a root made anew since.
    struct stat node;
    const string path = SysPath(kMsTimerNode);
    if (stat(path.c_str(), &node) != 0 || node.st_dev != opened.st_dev ||
        node.st_ino != opened.st_ino) {
        errno = ENOTTY;
        return false;
    }
    m_known = true;
    m_device = node.st_dev;
    m_inode = node.st_ino;
    return true;
}

void MsTimerDevice::Advance() {
    const uint32_t now = GetTickMs();
    const int32_t elapsed = static_cast<int32_t>(now - m_last_ms);
    const bool started = m_started;
    m_started = true;
    m_last_ms = now;
    // A tick that went back (the host's clock stepped) moves nothing: the
    // count never goes back and does not wait for the tick to catch up.
    if (!started || elapsed <= 0) return;
    m_divider += static_cast<uint32_t>(elapsed);
    m_count += m_divider / m_tick;
    m_divider %= m_tick;
}

int SimMsTimerIoctl(int fd, unsigned long request, void* argument) {
    return MsTimerDevice::Shared().Ioctl(fd, request, argument);
}

}  // namespace Morvane::Sim
