// TxMuteCtrl: the process-wide set of Tx mute requests.
//
// Up to 31 modules (out-of-band control, power management, the burst-event
// controller, the carrier group, the antenna handshake) each hold a requester
// bit and mute or unmute with it. The first mute on an SCPC return tells the
// transmit controller (carrying the mask before it), the last unmute tells it
// again; on a TDMA upstream with power management the Tx 10 MHz reference is
// switched off while muted. The masks are process-wide, one set per process.
#pragma once

#include <cstdint>

class BoardCtrl;
class Options;

class TxMuteCtrl {
  public:
    // Events go out through the board controller as from the facade (id 1).
    explicit TxMuteCtrl(BoardCtrl* board) : m_board(board) {}

    // The lowest free bit of 0-30 as its mask value; 0 when all 31 are taken.
    uint32_t AllocRequester();
    // Unmutes first when the bit is active, so the carrier (or the Tx 10 MHz)
    // never stays off with the set answering not muted; then releases it.
    void FreeRequester(uint32_t bit);
    uint32_t Mute(uint32_t bit);
    void Unmute(uint32_t bit);
    bool IsMuted() const;
    uint32_t GetMask() const;
    // Clears the active mask without sending anything.
    void ForceUnmute();
    void SetPowerManagementEnabled(bool enabled) { m_power_management = enabled; }
    bool Reload(Options* options);

    bool PowerManagementEnabled() const { return m_power_management; }
    bool Tx10MhzInUse() const { return m_tx_10mhz; }
    static uint32_t AllocatedForTest();
    static void ResetForTest();

  private:
    bool ScpcUpstream() const;

    bool m_power_management = false;  // POWER_MANAGEMENT / enable
    bool m_tx_10mhz = false;          // ODU / odu_tx_10_mhz
    BoardCtrl* m_board;
};
