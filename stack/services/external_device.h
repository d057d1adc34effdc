// RemoteExternalDevice: the remote's watch over up to 32 hosts of the customer
// LAN (routers, terminals behind the modem).
//
// Every status period it pings each configured host with one ICMP echo request
// pushed down its router layer, and the ICMP layer reports the echo replies
// back through the listener the device installs there. Bit n of the host mask
// means host n answered in the current or the last cycle; the mask goes to the
// NMS as a RemoteExternalDeviceRsp on the NRD report at once when it changes,
// and again at every resynchronisation period.
//
// The masks and the sequence numbers are process-wide: one device runs per
// process. A reply carries base + slot of its cycle in its identifier and
// sequence fields, so a reply from an older cycle falls outside the range of
// the current one and is ignored.
//
// Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "foundation/loop/callback.h"
#include "foundation/loop/timer.h"

class MssgBuf;
class Options;
class Protocol;

namespace Morvane::ICMP {
class Layer;
}

namespace Morvane::External_Device {

class RemoteExternalDevice : public Timer::Manager {
  public:
    static constexpr int kHostCount = 32;
    // A host text and its NUL; a longer text does not fit its slot.
    static constexpr int kHostTextSize = 16;
    static constexpr uint32_t kFrameLength = 60;
    static constexpr uint32_t kPayloadLength = 28;
    static constexpr uint32_t kHeadroom = 128;
    static constexpr uint32_t kSequenceStep = 100;
    static constexpr uint32_t kSequenceWrap = 5000;
    static constexpr uint32_t kDefaultTimeoutSec = 20;
    static constexpr uint32_t kDefaultResynchTimeoutSec = 300;

    // Neither layer is owned; both must outlive the device, which takes its
    // listener back out of the ICMP layer when it goes.
    RemoteExternalDevice(Protocol* router, ICMP::Layer* icmp);
    ~RemoteExternalDevice() override;

    // The timers sit in the device's own queue until the stack manager takes them.
    bool OnNextChanged() override { return true; }
    void SetTimerManager(Timer::Manager* manager);
    bool Reload(Options* options);

    // The status timer's work: one echo request per host, then the report when
    // the mask changed or the device was reloaded since the last one.
    void OnStatusTimer();
    // Reports the last mask (also the resynchronisation timer's work).
    void SendStatus();
    // (identifier << 16) | sequence of an echo reply.
    void OnEchoReply(uint32_t value);

    uint16_t VlanId() const { return m_vlan_id; }
    uint32_t TimeoutSec() const { return m_timeout; }
    uint32_t ResynchTimeoutSec() const { return m_resynch_timeout; }
    uint32_t ReportedStatus() const { return m_reported_status; }
    uint32_t HostCountForTest() const { return m_host_count; }
    // The slot's text, empty when the slot is.
    const char* HostForTest(int slot) const { return m_hosts[slot]; }
    Timer::Periodic& StatusTimerForTest() { return m_status_timer; }
    Timer::Periodic& SynchTimerForTest() { return m_synch_timer; }

    // The process-wide state.
    static uint32_t CurrentMaskForTest();
    static uint32_t LastMaskForTest();
    static uint32_t SequenceBaseForTest();
    static uint32_t SequenceLimitForTest();
    // Back to the state at program load.
    static void ResetSharedStateForTest();

  private:
    void SendEchoRequests();
    // The 60-byte frame for the slot, or null when no buffer is to be had.
    MssgBuf* BuildRequest(int slot, uint32_t source, uint32_t destination);

    PeriodicTimer m_status_timer;
    PeriodicTimer m_synch_timer;
    Protocol* m_router;
    ICMP::Layer* m_icmp;
    uint16_t m_vlan_id = 0;
    uint32_t m_timeout = 0;
    uint32_t m_resynch_timeout = 0;
    uint32_t m_reported_status = 0;
    uint32_t m_payload_length = 0;
    bool m_has_source = false;  // ETH0_1/address was present at the last reload
    string m_source_address;
    uint32_t m_host_count = 0;  // filled slots at the last reload
    char m_hosts[kHostCount][kHostTextSize] = {};
    bool m_first_report = false;
    // What was installed in the ICMP layer, so that only ours is taken out.
    CallbackHandle<CallbackBuffer1<uint32_t>> m_reply_listener;
};

}  // namespace Morvane::External_Device
