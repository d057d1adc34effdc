/*
 * Packets are compressed and restored in place here, by way of a work array on the stack. The base
 * class decides whether to try, copies the bytes back and handles the header, while the virtual
 * CompressData and Decompress do only the buffer-to-buffer step. Both layers report through
 * m_error, which a later success does not clear, so it means something only after a failing
 * result. IsLowEntropy stands apart: the packet path does not consult it.
 */
#include "messages/xdr/compress.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

#include "foundation/core/mssg_buf.h"

int Compress::CompressPacket(MssgBuf* packet) {
    if (packet == nullptr) return kFailed;
    // Checked first so that a packet refused for want of headroom keeps its
    // original data rather than compressed bytes nobody can identify.
    if (packet->m_headroom < kHeaderSize) {
        m_error = "Packet does not have enough space for header";
        return kNoHeadroom;
    }
    // Taken before m_length is overwritten below, because the header carries the length before
    // compression.
    const uint32_t original = packet->m_length;
    int result;
    bool compressed = false;
    if (static_cast<int64_t>(original) <= m_threshold) {
        m_error = Morvane::string::Format("packet length too small, length: %u threshold: %d",
                                          original, m_threshold);
        result = kTooSmall;
    } else {
        uint8_t work[kCompressWorkSize];
        uint32_t outLength = sizeof work;
        // Only the output has to fit the work array, so a packet longer than 1600 bytes can still
        // be compressed.
        result = CompressData(work, &outLength, packet->Data(), original);
        if (result == kOk) {
            if (packet->m_headroom + outLength <= MssgBuf::kDataSize) {
                memcpy(packet->Data(), work, outLength);
                packet->m_length = outLength;
                compressed = true;
            } else {
                result = kFailed;
            }
        }
    }
    // The headroom was checked on entry and compression leaves it as it was.
    (void)packet->Prepend(kHeaderSize);
    // For 91 bytes and algorithm 1 this is 364 | 1 = 365 = 0x016D, sent as 01 6D. The algorithm
    // bits stay 0 unless the data was really replaced, which is what tells the receiver to leave
    // it alone.
    const uint16_t header =
        static_cast<uint16_t>(original << 2) | (compressed ? (m_algorithm & 0x3u) : 0u);
    packet->Data()[0] = static_cast<uint8_t>(header >> 8);
    packet->Data()[1] = static_cast<uint8_t>(header);
    return result;
}

int Compress::DecompressPacket(MssgBuf* packet) {
    if (packet == nullptr) return kFailed;
    if (packet->m_length < kHeaderSize) {
        m_error = Morvane::string::Format("packet too short for compression header, length: %u",
                                          packet->m_length);
        return kFailed;
    }
    const uint8_t* data = packet->Data();
    const uint16_t header = static_cast<uint16_t>(data[0] << 8 | data[1]);
    // The length was checked above.
    (void)packet->StripFront(kHeaderSize);
    const uint32_t algorithm = header & 0x3u;
    const uint32_t original = header >> 2;
    // The header is already gone on this and every later return, so a second call would take two
    // payload bytes for a header.
    if (algorithm == 0) return kNotCompressed;
    if (algorithm != m_algorithm) {
        m_error = "compression algorithm don't match";
        return kFailed;
    }
    // As large as the data area: whatever fitted in a packet before
    // compression must fit here after it.
    uint8_t work[MssgBuf::kDataSize];
    uint32_t outLength = sizeof work;
    const int result = Decompress(work, &outLength, packet->Data(), packet->m_length);
    if (result != kOk) return result;
    if (outLength != original) return kFailed;
    if (packet->m_headroom + outLength > MssgBuf::kDataSize) {
        m_error = "packet is not large enought to hold uncompressed data.";
        return kNoRoom;
    }
    memcpy(packet->Data(), work, outLength);
    packet->m_length = outLength;
    return kOk;
}

int ZlibCompress::CompressData(uint8_t* out, uint32_t* outLength, const uint8_t* in,
                               uint32_t inLength) {
    uLongf produced = *outLength;
    const int rc = compress(out, &produced, in, inLength);
    if (rc == Z_OK) {
        // Output of equal length counts as no gain. *outLength is written on success alone.
        if (produced < inLength) {
            *outLength = static_cast<uint32_t>(produced);
            return kOk;
        }
        m_error = Morvane::string::Format("compressed len:%u clear text len: %u",
                                          static_cast<uint32_t>(produced), inLength);
        return kNotSmaller;
    }
    if (rc == Z_BUF_ERROR) {
        m_error = "output buffer is not large enought";
        return kNotSmaller;
    }
    m_error = "out of memory";
    return kFailed;
}

int ZlibCompress::Decompress(uint8_t* out, uint32_t* outLength, const uint8_t* in,
                             uint32_t inLength) {
    uLongf produced = *outLength;
    if (uncompress(out, &produced, in, inLength) != Z_OK) {
        m_error = "failed to uncompress buffer";
        return kFailed;
    }
    *outLength = static_cast<uint32_t>(produced);
    return kOk;
}

bool IsLowEntropy(const void* data, uint32_t length) {
    if (data == nullptr && length > 0) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint32_t counts[256] = {};
    for (uint32_t i = 0; i < length; ++i) ++counts[bytes[i]];
    double entropy = 0.0;
    for (uint32_t count : counts) {
        // Skipped because log10(0) is minus infinity, and 0 times that would make the whole sum
        // NaN.
        if (count == 0) continue;
        const double p = static_cast<double>(count) / length;
        entropy -= p * std::log10(p);
    }
    // The factor is log2(10), turning decimal digits into bits: 64 equally frequent values give
    // 1.806 * 3.322 = 6.0, which is low. Empty input sums to 0 and is low too, as is anything up
    // to 84 bytes, since n bytes cannot exceed log2(n) bits.
    return entropy * 3.321928094887362 < 6.4;
}
