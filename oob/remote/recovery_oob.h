// OOB::RecoveryOOB ("recovery_oob"): the control-channel layer of the recovery
// stack. It keeps the receive side alive and visible: only multicast frames
// (a software download) go to the multicast sink above, everything else is
// released; every 250 ms the receivers are asked to check their acquisition,
// and the LEDs show the receive lock. It neither acquires nor transmits
// control messages, and offers the consoles "remotestate" and "oob".
//
// Every buffer it does not pass on is released under "recovery_oob". Without
// hardware (no facade) the tick does nothing and the console leaves out the
// transmitter's lines. Event-loop thread only.
#pragma once

#include <cstdint>

#include "board/ext_intf.h"
#include "board/led_api.h"
#include "foundation/core/protocol.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Writable;

namespace Morvane {
namespace OOB {

// What the layer asks of the hardware: the facade on the board, a stand-in in
// tests.
class RecoveryHardware {
  public:
    virtual ~RecoveryHardware() = default;
    // Asks the receivers (the second first, when there is one) to check
    // their acquisition.
    virtual bool CheckAcqStatus() = 0;
    virtual bool IsNcrLocked() = 0;
    // Tenths of a dBm.
    virtual int16_t GetPwrLvl() = 0;
    // Hz.
    virtual uint32_t GetTxFreq() = 0;
    virtual uint32_t GetFSD() = 0;
};

// Over the hardware facade; null reads as not locked and does nothing.
class FacadeRecoveryHardware : public RecoveryHardware {
  public:
    explicit FacadeRecoveryHardware(ExtIntf* facade) : m_facade(facade) {}
    bool CheckAcqStatus() override;
    bool IsNcrLocked() override;
    int16_t GetPwrLvl() override;
    uint32_t GetTxFreq() override;
    uint32_t GetFSD() override;

  private:
    ExtIntf* m_facade;
};

class RecoveryOOB : public Protocol, public Timer::Periodic, public LED_API_LIB {
  public:
    enum Stat : int { kRxPackets = 0, kRxDropped, kRxLockStatus, kStatCount };
    static constexpr const char* kName = "recovery_oob";
    static constexpr uint32_t kTickPeriodMs = 250;
    // The multicast address word, bit 15 cleared.
    static constexpr uint16_t kMulticastWord = 0x7FFD;

    RecoveryOOB();
    ~RecoveryOOB() override;

    // Always true: what is not passed on is released here.
    bool PushUp(MssgBuf* buffer) override;
    virtual void OnTick();
    virtual void OnRxLock();
    virtual void OnRxUnlock();

    void OnTimeout(uint32_t) override { OnTick(); }
    // The recovery stack shows no acquisition states and runs no LED test.
    void ShowStateLeds() override {}
    void ShowTestLeds() override {}

    // Reads the DID again, shows the receive lock on the LEDs and ticks every
    // 250 ms on the manager.
    bool Start(Timer::Manager* manager);

    void SetHardware(RecoveryHardware* hardware) { m_hardware = hardware; }
    void SetMulticastSink(Protocol* sink) { m_multicastSink = sink; }
    // Kept for the stack manager; the layer itself does not use them.
    bool SetHeadroom(uint32_t headroom) {
        m_headroom = headroom;
        return true;
    }
    void SetMeshRouteParam(uint32_t word) { m_meshRouteParam = word; }
    void SetPayloadSize(uint32_t bytes) { m_payload_size = bytes; }
    void SetFrameLengthMs(uint32_t ms) { m_frame_length_ms = ms; }
    // What the facade tells of the demodulator's lock: it drives the LEDs
    // through OnRxLock and OnRxUnlock.
    LockStatusListener* GetLockListener() { return &m_lock_listener; }

    // "remotestate" and "oob" (context: the layer; argv[0] the command).
    static int RecoveryStateCommand(void* context, Writable* session, int argc,
                                    const char* const argv[]);
    static int RecoveryOobCommand(void* context, Writable* session, int argc,
                                  const char* const argv[]);

    ParamSet& Stats() { return m_stats; }
    uint32_t GetDid() const { return m_did; }
    uint32_t GetHeadroom() const { return m_headroom; }
    uint32_t GetMeshRouteParam() const { return m_meshRouteParam; }
    uint32_t GetPayloadSize() const { return m_payload_size; }
    uint32_t GetFrameLengthMs() const { return m_frame_length_ms; }

  private:
    class LockListener : public LockStatusListener {
      public:
        explicit LockListener(RecoveryOOB* owner) : m_owner(owner) {}
        void Locked(uint8_t) override { m_owner->OnRxLock(); }
        void Unlocked(uint8_t) override { m_owner->OnRxUnlock(); }

      private:
        RecoveryOOB* m_owner;
    };

    void ShowRxLock();

    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    uint32_t m_did = 0;
    Protocol* m_multicastSink = nullptr;
    uint32_t m_headroom = 0;
    uint32_t m_meshRouteParam = 0;
    RecoveryHardware* m_hardware = nullptr;
    uint32_t m_payload_size = 0;
    uint32_t m_frame_length_ms = 0;
    LockListener m_lock_listener{this};
};

}  // namespace OOB
}  // namespace Morvane
