/*
 * Keeps two process-wide masks, the requester bits handed out and those now muting, and sends the
 * board an event when a mute or unmute calls for one. Each TxMuteCtrl holds just its board pointer
 * and two settings from Reload, so all instances share one mute state. Without a board the masks
 * are still kept but nothing is sent.
 */
#include "board/tx_mute_ctrl.h"

#include "board/board_ctrl.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/core/trace.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace {

constexpr uint32_t kRequesters = 31;

uint32_t g_allocated = 0;
uint32_t g_active = 0;

}  // namespace

uint32_t TxMuteCtrl::AllocatedForTest() { return g_allocated; }

void TxMuteCtrl::ResetForTest() {
    g_allocated = 0;
    g_active = 0;
}

bool TxMuteCtrl::ScpcUpstream() const { return m_board && m_board->GetUpstreamMode() == 1; }

uint32_t TxMuteCtrl::AllocRequester() {
    for (uint32_t n = 0; n < kRequesters; ++n) {
        uint32_t bit = 1u << n;
        if (g_allocated & bit) continue;
        g_allocated |= bit;
        return bit;
    }
    return 0;
}

void TxMuteCtrl::FreeRequester(uint32_t bit) {
    // Must come before the bit is cleared below: with g_active already 0, Unmute would return
    // without sending the event that lifts the mute.
    if (g_active & bit) Unmute(bit);
    g_allocated &= ~bit;
    g_active &= ~bit;
}

uint32_t TxMuteCtrl::Mute(uint32_t bit) {
    if (m_board) {
        if (!ScpcUpstream()) {
            if (m_power_management && g_active == 0 && m_tx_10mhz) {
                Morvane::EventArgs::OduSetTx10mhz off{0};
                m_board->SendEvent(E_Event_Odu_SetTx10mhz, DEV_COMMON_EXT, DEV_TX_ODU, &off);
                TraceLevelPrintf(4, "Turn off the Tx 10MHz\n");
            }
        } else {
            // Sent on each mute, with the mask as it was before: muting 0x1 and then 0x2 sends 0
            // and then 1.
            Morvane::EventArgs::ScpcSetmute mute{g_active};
            m_board->SendEvent(E_Event_ScpcSetmute, DEV_COMMON_EXT, DEV_TX_TXCTRL, &mute);
        }
    }
    // Set last, because the code above needs the earlier mask to tell the first mute from later
    // ones.
    g_active |= bit;
    return g_active;
}

void TxMuteCtrl::Unmute(uint32_t bit) {
    // Tells a set that was just emptied from one that was already empty, so a repeated unmute
    // sends nothing.
    uint32_t before = g_active;
    g_active &= ~bit;
    // Only the request that empties the set lifts the mute.
    if (before == 0 || g_active != 0 || !m_board) return;
    if (!ScpcUpstream()) {
        if (m_power_management && m_tx_10mhz) {
            Morvane::EventArgs::OduSetTx10mhz on{1};
            m_board->SendEvent(E_Event_Odu_SetTx10mhz, DEV_COMMON_EXT, DEV_TX_ODU, &on);
            TraceLevelPrintf(4, "Turn on the Tx 10MHz\n");
        }
    } else {
        m_board->SendEvent(E_Event_ScpcSetunmute, DEV_COMMON_EXT, DEV_TX_TXCTRL, nullptr);
    }
}

bool TxMuteCtrl::IsMuted() const { return g_active != 0; }

uint32_t TxMuteCtrl::GetMask() const { return g_active; }

void TxMuteCtrl::ForceUnmute() { g_active = 0; }

bool TxMuteCtrl::Reload(Options* options) {
    // Cleared first so that null options leave both settings off, not at their earlier values.
    m_power_management = false;
    m_tx_10mhz = false;
    if (!options) return true;
    GroupGetBool(options->GetGroup("POWER_MANAGEMENT", false), "enable", &m_power_management,
                 false);
    GroupGetBool(options->GetGroup("ODU", false), "odu_tx_10_mhz", &m_tx_10mhz, false);
    return true;
}
