// MsTimer: the FPGA driver's hardware millisecond counter, "/dev/ms-timer".
//
// One instance, created and opened on first use. A device that cannot be
// opened is reported once and the program goes on without the counter: reads
// give 0 until MsTimer::Release and a later MsTimer::Instance try again.
#pragma once

#include <cstdint>

class MsTimer {
  public:
    // Creates the instance and opens the device on first use; returned also
    // when the open failed.
    static MsTimer* Instance();
    // Closes the device and deletes the instance.
    static void Release();
    // The instance while it holds the device open, else null; creates nothing.
    static MsTimer* Opened();

    int32_t m_fd = -1;    // -1 when closed
    bool m_open = false;  // the last open succeeded

  private:
    MsTimer();
    ~MsTimer();
    MsTimer(const MsTimer&) = delete;
    MsTimer& operator=(const MsTimer&) = delete;
};

// The driver's count, or 0 when the device is not open or the request fails.
uint32_t GetMsTimerCount();
// Passes a tick of 1 to 100 to the driver; others are refused and not sent.
void SetMsTimerTick(int tick);

namespace Morvane {

// The driver's requests (type 'q'): read the count into a u32; set the tick,
// passed by value in the argument itself.
inline constexpr unsigned long kMsTimerReadCount = 0x80047114UL;
inline constexpr unsigned long kMsTimerSetTick = 0x40047115UL;

// The ioctl call behind the two requests, replaceable so that a test can stand
// in for the driver. For the set request arg carries the tick, not an address.
using MsTimerIoctlFn = int (*)(int fd, unsigned long request, void* arg);
// Null puts the real ioctl back.
void SetMsTimerIoctl(MsTimerIoctlFn fn);

}  // namespace Morvane
