// PullRequest: the transmit pull record that the bottom of a satellite path
// builds and hands upward, as the context of every PullDown, when the link has
// room for a frame.
//
// Ten bytes, read and written byte by byte: byte 0 and the three big-endian
// 16-bit fields at bytes 3-4, 5-6 and 7-8 belong to the pull engines (the
// layers in between only copy them); byte 1 says whether the layer above may
// return reliable traffic (1) or must return unreliable traffic only (0);
// byte 2 is cleared by the device shim that serves a frame; byte 9 is 1 while
// the link session is established. A 9-byte request from a driver is the same
// record without byte 9.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/core/byte_order.h"

struct PullRequest {
    static constexpr uint32_t kSize = 10;

    uint8_t GetByte0() const { return m_bytes[0]; }
    void SetByte0(uint8_t value) { m_bytes[0] = value; }
    bool ReliableAllowed() const { return m_bytes[1] != 0; }
    void SetReliableAllowed(bool allowed) { m_bytes[1] = allowed ? 1 : 0; }
    uint8_t GetByte2() const { return m_bytes[2]; }
    void SetByte2(uint8_t value) { m_bytes[2] = value; }
    // The 16-bit fields, i = 0, 1, 2 for bytes 3-4, 5-6 and 7-8.
    uint16_t GetField(int i) const { return LoadBe16(m_bytes + 3 + 2 * i); }
    void SetField(int i, uint16_t value) { StoreBe16(m_bytes + 3 + 2 * i, value); }
    bool SessionUp() const { return m_bytes[9] != 0; }
    void SetSessionUp(bool up) { m_bytes[9] = up ? 1 : 0; }

    // Bytes 0, 1 and 3-8 of a request from below, the part a layer passes on.
    void CopyFrom(const uint8_t* request) {
        m_bytes[0] = request[0];
        m_bytes[1] = request[1];
        std::memcpy(m_bytes + 3, request + 3, 6);
    }

    uint8_t m_bytes[kSize] = {};
};
