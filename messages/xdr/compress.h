// Compress: the packet compressor behind the 2-byte compression header;
// ZlibCompress: its zlib implementation; IsLowEntropy: whether bytes are worth
// deflating at all.
//
// A compressed packet carries one big-endian u16 in front of its data: bits
// 15-2 the length before compression (modulo 16384), bits 1-0 the algorithm
// (0 stored as it is, 1 zlib). The header is written on every packet the
// compressor sees, compressed or not, so the receiver can always strip it.
//
// Failures are result codes; the last error text stays in the object for the
// owner to read.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class MssgBuf;

class Compress {
  public:
    // Results of the operations below.
    static constexpr int kOk = 0;
    static constexpr int kTooSmall = 1;       // at or below the threshold
    static constexpr int kFailed = 2;         // out of memory, mismatch, corrupt data
    static constexpr int kNotSmaller = 3;     // would not shrink, or the output had no room
    static constexpr int kNotCompressed = 4;  // header says stored as it is
    static constexpr int kNoRoom = 5;         // decompressed data does not fit the buffer
    static constexpr int kNoHeadroom = 6;     // no 2 bytes in front of the data for the header

    static constexpr uint32_t kHeaderSize = 2;
    static constexpr int32_t kDefaultThreshold = 90;
    // Where CompressPacket puts the compressed bytes.
    static constexpr uint32_t kCompressWorkSize = 1600;

    explicit Compress(uint8_t algorithm = 0) : m_algorithm(algorithm) {}
    virtual ~Compress() = default;
    Compress(const Compress&) = delete;
    Compress& operator=(const Compress&) = delete;

    // Both take the room in out through *outLength and, on 0, leave the
    // produced size there. (The compressing one cannot carry the class's
    // own name in C++.)
    virtual int CompressData(uint8_t* out, uint32_t* outLength, const uint8_t* in,
                             uint32_t inLength) = 0;
    virtual int Decompress(uint8_t* out, uint32_t* outLength, const uint8_t* in,
                           uint32_t inLength) = 0;

    // Compresses the packet's data in place when it is longer than the
    // threshold and then puts the header in front; the data stays as it was
    // unless the result is 0.
    int CompressPacket(MssgBuf* packet);
    // Strips the header and, for this compressor's algorithm, replaces the
    // data by its decompressed form (result 0); 4 leaves the stored payload.
    int DecompressPacket(MssgBuf* packet);

    uint8_t GetAlgorithm() const { return m_algorithm; }
    int32_t GetThreshold() const { return m_threshold; }
    void SetThreshold(int32_t threshold) { m_threshold = threshold; }
    const Morvane::string& GetError() const { return m_error; }

  protected:
    uint8_t m_algorithm;  // the id written into the header
    Morvane::string m_error;
    int32_t m_threshold = kDefaultThreshold;  // packets of this length or less stay as they are
};

class ZlibCompress : public Compress {
  public:
    static constexpr uint8_t kAlgorithm = 1;

    ZlibCompress() : Compress(kAlgorithm) {}

    // zlib's compress at the default level: 0 only when the result is shorter
    // than the input.
    int CompressData(uint8_t* out, uint32_t* outLength, const uint8_t* in,
                     uint32_t inLength) override;
    int Decompress(uint8_t* out, uint32_t* outLength, const uint8_t* in,
                   uint32_t inLength) override;
};

// True when the byte histogram's entropy is under 6.4 bits per byte.
bool IsLowEntropy(const void* data, uint32_t length);
