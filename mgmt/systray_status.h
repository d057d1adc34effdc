// What the NMS server asks of the system-tray status sender: the server owns
// one, reloads it with the options, hands it the stack and the timer manager,
// and adds or removes NMS peers as they switch notification 74 on or off.
// The sender itself belongs to the start-up layer; without one notification
// 74 changes nothing.
#pragma once

#include <cstdint>

#include "foundation/core/trace.h"
#include "foundation/loop/timer.h"

class Options;

namespace Morvane {
class NmsStackConfig;

class SystrayStatusApi {
  public:
    virtual ~SystrayStatusApi() = default;
    virtual bool Reload(const Options* options) = 0;
    virtual void SetStack(NmsStackConfig* stack) = 0;
    virtual void SetTimerManager(Timer::Manager* manager) = 0;
    // IPv4 addresses in host order.
    virtual bool AddNmsClient(uint32_t address) = 0;
    virtual bool RemoveNmsClient(uint32_t address) = 0;
    virtual bool HasNmsClient(uint32_t address) const = 0;
    // The console "systray" listing.
    virtual void List(Writable* out) const = 0;
};

}  // namespace Morvane
