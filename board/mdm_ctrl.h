// Morvane::MdmCtrl: the top of hardware control.
//
// A counted singleton made by the factory of the board family at start-up. It
// owns the board controller (and with it every device), holds the hardware
// facade as its first member so any module reaches the hardware through it,
// keeps the modem role and the temperature limits from the options, and
// computes the timing offsets of the terminal. On a TDMA upstream it makes
// and owns the burst-event controller; on a remote whose options make it
// mobile, the mobile remote, whose delays give a position's timing. Without
// one the terminal is fixed (no propagation delay).
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"

class BoardCtrl;
class Options;

namespace Morvane {

class BurstEventIntf;
class ExtIntf;
class MobileRemote;

struct Position {
    float m_x = 0;
    float m_y = 0;
    float m_z = 0;
};

class MdmCtrl {
  public:
    static constexpr uint32_t kModemTypeSize = 256;
    static constexpr uint32_t kNcrTicksPerFrame = 3375000;  // 125 ms of the 27 MHz clock

    static MdmCtrl* GetInstance();
    void Release();

    void SetExtIntf(ExtIntf* facade) { m_ext = facade; }
    bool Init();
    // 1 success, 0 failure, 2 mobile-remote failure.
    int Reload(Options* options);
    bool IsRemote() const;
    bool IsHub() const;
    bool IsPointToPoint() const;
    bool IsTxRole() const;
    // The board's ALC answer, through the facade; false without one.
    bool IsAlcSupported() const;
    void SetStackManager(void* manager) { m_stack_manager = manager; }
    void OnBurstNotification(uint32_t value);
    void SetNotificationCallback(CallbackHandle<CallbackBuffer1<uint32_t>> callback) {
        m_notify = std::move(callback);
    }
    // The information rate of a new return carrier goes to whoever paces the
    // transmit queue (the stack manager installs the transmit driver's).
    void SetTxRateCallback(CallbackHandle<CallbackBuffer1<int32_t>> callback) {
        m_tx_rate = std::move(callback);
    }
    bool HasTxRateCallback() const { return static_cast<bool>(m_tx_rate); }
    void OnTxRate(int32_t bit_rate) {
        if (m_tx_rate) m_tx_rate.invoke(bit_rate);
    }
    // -1 when no acquisition burst offset is known, for a position whose
    // delay no mobile remote computes, or for a frame offset past one frame.
    int32_t ComputeAcqTimingOffset(const Position& position);
    // 0 while no transmit controller answers a frame duration. A position's
    // delay that the mobile remote cannot compute counts as none.
    uint32_t ComputeFrameOffset(const Position& position, bool no_position, uint32_t tick_rate);

    ExtIntf* Ext() const { return m_ext; }
    BurstEventIntf* BurstEvents() const { return m_burst; }
    BoardCtrl* Board() const { return m_board; }
    MobileRemote* Mobile() const { return m_mobile; }
    const char* ModemType() const { return m_modem_type; }
    float MaxTemp() const { return m_max_temp; }
    float MinTemp() const { return m_min_temp; }
    float DeltaTempMax() const { return m_delta_temp_max; }
    float DeltaTempMin() const { return m_delta_temp_min; }
    void SetExtraDelayMs(float ms) { m_extra_delay_ms = ms; }
    // The transmitter must be set up again: set when a cross-polarisation
    // test signal stops on an Yltra TDMA transmitter.
    void SetTxSetupAgain(bool again) { m_tx_setup_again = again; }
    bool IsTxSetupAgain() const { return m_tx_setup_again; }
    static MdmCtrl* Factory();

  private:
    friend MdmCtrl* CreateFamilyMdmCtrl(const char* line, Options* options);
    MdmCtrl() = default;
    ~MdmCtrl();
    MdmCtrl(const MdmCtrl&) = delete;
    MdmCtrl& operator=(const MdmCtrl&) = delete;

    ExtIntf* m_ext = nullptr;
    BoardCtrl* m_board = nullptr;       // one counted reference
    BurstEventIntf* m_burst = nullptr;  // owned; TDMA upstream only
    MobileRemote* m_mobile = nullptr;   // owned; mobile remotes only
    char m_modem_type[kModemTypeSize] = "Hub_Rx_Slave";
    float m_max_temp = 75.0f;
    float m_min_temp = -30.0f;
    float m_delta_temp_max = 5.0f;
    float m_delta_temp_min = 5.0f;
    float m_limit_a = 5.0f;
    float m_limit_b = 5.0f;
    uint32_t m_frame_offset = 0;
    void* m_stack_manager = nullptr;
    float m_extra_delay_ms = 0;
    bool m_tx_setup_again = false;
    CallbackHandle<CallbackBuffer1<uint32_t>> m_notify;
    CallbackHandle<CallbackBuffer1<int32_t>> m_tx_rate;
};

MdmCtrl* CreateYltraMdmCtrl(Options* options);
MdmCtrl* CreateKelvraMdmCtrl(Options* options);
MdmCtrl* CreateVornaMdmCtrl(Options* options);

// The family factories that start-up calls, through this table so that the
// tests of its callers can put their own in place; a null entry stands for
// that family's factory above.
using MdmCtrlFactory = MdmCtrl* (*)(Options* options);
struct MdmCtrlFactories {
    MdmCtrlFactory m_yltra = nullptr;
    MdmCtrlFactory m_kelvra = nullptr;
    MdmCtrlFactory m_vorna = nullptr;
};
// Every entry set: the replacement, or the family's own factory.
MdmCtrlFactories GetMdmCtrlFactories();
void SetMdmCtrlFactories(const MdmCtrlFactories& factories);

}  // namespace Morvane
