// Morvane::KTunIf: the layer that joins the modem's own IP host (the board's
// network stack) to the protocol stack through a kernel tun device.
//
// Packets the kernel routes to the tun interface are read one per readiness
// callback and pushed down (into the first filter trampoline); packets pushed
// up from the stack wait in a bounded queue and are written to the kernel
// while the descriptor is writable. Write interest is on only while packets
// wait, so an idle device never wakes the loop. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/string.h"
#include "foundation/loop/event_loop.h"
#include "foundation/options/param_set.h"

class Group;
class Writable;

namespace Morvane {

class KTunIf : public Protocol, public FileDescriptorHandler {
  public:
    enum Param : int { kAddress = 0, kNetmask, kMaxTxQueue, kParamCount };
    enum Stat : int {
        kInterface = 0,
        kRxBytes,
        kRxPackets,
        kRxErrors,
        kTxBytes,
        kTxPackets,
        kTxErrors,
        kTxDropPackets,
        kStatCount
    };
    // Read interest (with the exception bit the loop only shows), and with
    // write interest while packets wait.
    static constexpr uint8_t kIdleEvents = kEventRead | kEventException;
    static constexpr uint8_t kBusyEvents = kIdleEvents | kEventWrite;

    // Closed (descriptor -1), idle events, parameters at their defaults.
    KTunIf();
    // Closes the control socket and releases every queued buffer; the handler
    // base closes the tun descriptor and leaves the loop.
    ~KTunIf() override;

    // Queues a packet for the kernel; the oldest one goes once more than
    // "max_tx_queue" wait. True (false only for a null buffer).
    bool PushUp(MssgBuf* buffer) override;
    // Nothing travels down from above: released, true.
    bool PushDown(MssgBuf* buffer) override;

    // Loads the parameters from the group (null: the defaults), opens the
    // device when closed, then gives the interface its address and netmask.
    virtual bool Reload(Group* group);
    // Creates the interface (the kernel picks its name), brings it up and
    // registers with the handler's loop. False, closed, on any failure.
    virtual bool Open();

    void read() override;
    void write() override;

    // The "ktun" console, argv[0] the command word. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The same as a console handler, context the layer.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }
    // Empty before the first open.
    const Morvane::string& InterfaceName() const { return m_interface; }
    const MssgQueue& TxQueue() const { return m_tx_queue; }

  private:
    // Closes the tun descriptor after a failed open step; false.
    bool FailOpen(int fd);
    // One SIOCSIF* address call with the dotted text, traced on failure.
    bool SetAddress(unsigned long request, const char* value, const char* invalid,
                    const char* failed);
    // Drops the write interest once nothing waits.
    void IdleWhenEmpty();

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    Morvane::string m_interface;
    int m_control = -1;  // AF_INET stream socket for the interface ioctls
    MssgQueue m_tx_queue;
};

}  // namespace Morvane
