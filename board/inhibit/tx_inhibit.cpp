/*
 * Tracks who wants the transmitter silent in two masks of one global registry: bits handed out and
 * bits now active. A client allocates a bit, raises and withdraws it through TxInhibitSet, and
 * frees it at the end. The listener hears only the change between no active bit and some, not each
 * request.
 */
#include "board/inhibit/tx_inhibit.h"

#include <cstring>

TxInhibitRegistry g_tx_inhibit;

namespace {

void CopyName(char* slot, const char* name) {
    // Cut rather than overrun: a slot holds 31 characters and the NUL.
    std::strncpy(slot, name, kTxInhibitNameSize - 1);
    slot[kTxInhibitNameSize - 1] = '\0';
}

}  // namespace

uint32_t TxInhibitAlloc(const char* name) {
    for (int i = 0; i < kTxInhibitBits; ++i) {
        uint32_t bit = 0x80000000u >> i;
        // Bits are tried from the top, so a freed high bit is handed out again before lower ones.
        if (g_tx_inhibit.m_alloc_mask & bit) continue;
        g_tx_inhibit.m_alloc_mask |= bit;
        if (name) CopyName(g_tx_inhibit.m_names[i], name);
        return bit;
    }
    return 0;
}

void TxInhibitFree(uint32_t bit) {
    if (bit == 0) return;
    // Withdrawn first, so a freed bit cannot stay active and hold the transmitter silent with no
    // owner.
    TxInhibitSet(false, bit);
    g_tx_inhibit.m_alloc_mask &= ~bit;
    for (int i = 0; i < kTxInhibitBits; ++i) {
        if (bit & (0x80000000u >> i)) g_tx_inhibit.m_names[i][0] = '\0';
    }
}

void TxInhibitSet(bool set, uint32_t bits) {
    bool was_inhibited = g_tx_inhibit.m_active_mask != 0;
    if (set) {
        g_tx_inhibit.m_active_mask |= bits;
    } else {
        g_tx_inhibit.m_active_mask &= ~bits;
    }
    bool inhibited = g_tx_inhibit.m_active_mask != 0;
    // With 0xC0000000 active, withdrawing 0x80000000 calls nobody; withdrawing 0x40000000 then
    // reports false.
    if (g_tx_inhibit.m_listener_registered && g_tx_inhibit.m_listener &&
        inhibited != was_inhibited) {
        g_tx_inhibit.m_listener.invoke(set);
    }
}

int TxInhibitListActive(char* buffer) {
    int count = 0;
    for (int i = 0; i < kTxInhibitBits; ++i) {
        if (!(g_tx_inhibit.m_active_mask & (0x80000000u >> i))) continue;
        // Names are packed by count, not by bit: if slots 0 and 2 are active, they land at offsets
        // 0 and 32.
        std::memcpy(buffer + count * kTxInhibitNameSize, g_tx_inhibit.m_names[i],
                    std::strlen(g_tx_inhibit.m_names[i]) + 1);
        ++count;
    }
    return count;
}

void TxInhibitInstallListener(CallbackHandle<CallbackBuffer1<bool>> listener) {
    g_tx_inhibit.m_listener = std::move(listener);
    g_tx_inhibit.m_listener_registered = true;
    if (g_tx_inhibit.m_active_mask != 0) g_tx_inhibit.m_listener.invoke(true);
}

bool TxInhibitActive() { return g_tx_inhibit.m_active_mask != 0; }

void TxInhibitResetForTest() {
    g_tx_inhibit.m_listener.Release();
    g_tx_inhibit.m_listener_registered = false;
    g_tx_inhibit.m_alloc_mask = 0;
    g_tx_inhibit.m_active_mask = 0;
    std::memset(g_tx_inhibit.m_names, 0, sizeof g_tx_inhibit.m_names);
}
