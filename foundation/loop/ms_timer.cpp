#include "foundation/loop/ms_timer.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "foundation/core/string.h"
#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"

static_assert(Morvane::kMsTimerReadCount == _IOR('q', 0x14, uint32_t));
static_assert(Morvane::kMsTimerSetTick == _IOW('q', 0x15, uint32_t));

namespace {

constexpr const char kDevice[] = "/dev/ms-timer";
constexpr const char kSource[] = "fpga_ms_timer";
constexpr int kMinTick = 1;
constexpr int kMaxTick = 100;

int RealIoctl(int fd, unsigned long request, void* arg) { return ioctl(fd, request, arg); }

Morvane::MsTimerIoctlFn g_ioctl = RealIoctl;
MsTimer* g_instance = nullptr;

}  // namespace

void Morvane::SetMsTimerIoctl(MsTimerIoctlFn fn) { g_ioctl = fn ? fn : RealIoctl; }

MsTimer::MsTimer() {
    Morvane::string path = Morvane::SysPath(kDevice);
    m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    m_open = m_fd >= 0;
    if (!m_open) {
        int error = errno;
        TraceLevelPrintf(0, "FATAL ERROR - Could not open device \"%s\": %d %s\n", path.c_str(),
                         error, strerror(error));
    }
}

MsTimer::~MsTimer() {
    if (m_fd >= 0) close(m_fd);
}

MsTimer* MsTimer::Instance() {
    if (!g_instance) g_instance = new MsTimer();
    return g_instance;
}

void MsTimer::Release() {
    delete g_instance;
    g_instance = nullptr;
}

MsTimer* MsTimer::Opened() {
    return g_instance != nullptr && g_instance->m_open ? g_instance : nullptr;
}

uint32_t GetMsTimerCount() {
    MsTimer* timer = MsTimer::Instance();
    if (!timer->m_open) {
        TraceLevelPrintf(0, "ERROR: %s:%s:%d\n", kSource, "GetMsTimerCount", 94);
        return 0;
    }
    uint32_t count = 0;
    if (g_ioctl(timer->m_fd, Morvane::kMsTimerReadCount, &count) < 0) {
        TraceLevelPrintf(0, "ERROR: %s:%s:%d\n", kSource, "GetMsTimerCount", 79);
        return 0;
    }
    return count;
}

void SetMsTimerTick(int tick) {
    if (tick < kMinTick || tick > kMaxTick) {
        TraceLevelPrintf(0, "%s:%d tick [%d] out of bounds (%d, %d]\n", "SetMsTimerTick", 106, tick,
                         kMinTick - 1, kMaxTick);
        return;
    }
    // Sent even when the open failed: the driver call then fails and says so.
    MsTimer* timer = MsTimer::Instance();
    void* arg = reinterpret_cast<void*>(static_cast<uintptr_t>(tick));
    if (g_ioctl(timer->m_fd, Morvane::kMsTimerSetTick, arg) < 0)
        TraceLevelPrintf(0, "[ERROR] %s:%s:%d\n", kSource, "SetMsTimerTick", 114);
}
