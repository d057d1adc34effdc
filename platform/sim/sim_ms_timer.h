// The fpga module's millisecond counter, "/dev/ms-timer", under a simulated
// root.
//
// A root holds the node as a plain file, so the program's open of it succeeds;
// its two requests come here through the ioctl seam of foundation's MsTimer,
// which the program's start-up installs when a simulated root is set. The
// count follows the simulated board's milliseconds, the program's own tick
// (GetTickMs), so it runs with the driven clock in tests and is not moved by a
// clock setting: every tick milliseconds it advances by one (4 at load, as the
// module starts; the set request takes 1 to 100 and ignores other values). It
// counts from the first request on and, like the module's, keeps its value
// across a close and a reopen. Runs on the event-loop thread.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace Morvane::Sim {

// The node's board path.
inline constexpr const char kMsTimerNode[] = "/dev/ms-timer";

class MsTimerDevice {
  public:
    // The module's divider at load: the count steps once every four milliseconds.
    static constexpr uint32_t kDefaultTick = 4;

    // The counter the process's simulated node answers with.
    static MsTimerDevice& Shared();

    // As the module answers an ioctl on the node: the read request stores the
    // count at argument (EFAULT for null), the set request takes the tick from
    // the argument's value (0 either way); any other request fails with
    // ENOTTY, and so does a descriptor that is not the root's node (EBADF for
    // one that is not open).
    int Ioctl(int fd, unsigned long request, void* argument);

    // The count and the tick as they stand now, for tests.
    uint32_t Count();
    uint32_t Tick() const { return m_tick; }
    // Back to the state at load, for tests.
    void Reset();

  private:
    bool IsNode(int fd);
    // Moves the count on by the milliseconds since the last request.
    void Advance();

    uint32_t m_count = 0;
    uint32_t m_divider = 0;  // milliseconds towards the next step, below m_tick
    uint32_t m_tick = kDefaultTick;
    bool m_started = false;  // m_last_ms holds the tick of the last request
    uint32_t m_last_ms = 0;
    // The node's identity, from the last descriptor found to be it.
    bool m_known = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// The ioctl call of foundation's MsTimer under a simulated root: the shared
// counter's Ioctl.
int SimMsTimerIoctl(int fd, unsigned long request, void* argument);

}  // namespace Morvane::Sim
