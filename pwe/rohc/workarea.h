// The compressor's scratch buffers for building one packet: the static chain
// of an IR, the dynamic chain or compressed fields, and the LZ4 output.
#pragma once

#include <cstdint>
#include <vector>

namespace rohc {

struct Workarea {
    // The limit for compressed fields.
    static constexpr uint32_t kHeaderSize = 128;
    // What the header buffer holds: the profiles write a chain whole before
    // the limit is checked, and a chain of nested tunnel contexts can pass
    // the limit by far.
    static constexpr uint32_t kHeaderRoom = 512;
    // Above the largest payload a packet buffer holds.
    static constexpr uint32_t kPayloadSize = 2048;

    Workarea() : header_buffer(kHeaderRoom, 0xCC) { static_buffer.reserve(256); }

    // kPayloadSize octets for the LZ4 output once a payload is compressed.
    uint8_t* payload() {
        if (payload_buffer.empty()) payload_buffer.resize(kPayloadSize);
        return payload_buffer.data();
    }

    std::vector<uint8_t> static_buffer;  // emptied before each IR
    std::vector<uint8_t> header_buffer;  // kHeaderSize octets, 0xCC before each IR
    // Empty until payload() first sizes it: most channels never compress
    // payloads, and every pseudowire has a compressor.
    std::vector<uint8_t> payload_buffer;
};

}  // namespace rohc
