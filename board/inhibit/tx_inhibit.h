// The Tx inhibit registry: named request bits that hold the transmitter silent.
//
// Modules that know nothing of the transmitter (the OOB remote layer, the GPS
// reader, antenna clients) each take one request bit and raise it while they
// want silence. Transmission is inhibited while any bit is active. The registry
// drives no hardware: it tells its one listener (the TDMA transmit controller)
// when the first request rises and when the last one goes.
#pragma once

#include <cstdint>

#include "foundation/loop/callback.h"

inline constexpr int kTxInhibitBits = 32;
inline constexpr int kTxInhibitNameSize = 32;  // 31 characters and the NUL

struct TxInhibitRegistry {
    bool m_listener_registered = false;
    CallbackHandle<CallbackBuffer1<bool>> m_listener;
    uint32_t m_alloc_mask = 0;   // bits handed out by TxInhibitAlloc
    uint32_t m_active_mask = 0;  // non-zero exactly while transmission is inhibited
    // Slot i names bit 0x80000000 >> i.
    char m_names[kTxInhibitBits][kTxInhibitNameSize] = {};
};

// The one registry of the process.
extern TxInhibitRegistry g_tx_inhibit;

// The highest free bit with its name (cut to 31 characters; null leaves the
// slot as it is), inactive; 0 when all 32 are taken.
uint32_t TxInhibitAlloc(const char* name);
// Withdraws the request (which may call the listener), frees the bit and
// empties its name. 0 changes nothing.
void TxInhibitFree(uint32_t bit);
// Raises (set true) or withdraws the bits; calls the listener when the active
// mask turns between empty and non-empty.
void TxInhibitSet(bool set, uint32_t bits);
// Copies the names of the active requests, highest bit first, into consecutive
// 32-byte slots of buffer (room for 32 slots) and returns how many.
int TxInhibitListActive(char* buffer);

// Installs the one listener. A listener installed while a request is already
// active is told so at once (true), so it never transmits through a silence
// asked for before it came.
void TxInhibitInstallListener(CallbackHandle<CallbackBuffer1<bool>> listener);

// True while any request is active.
bool TxInhibitActive();

// Back to the load-time state: no listener, no bits, no names.
void TxInhibitResetForTest();
