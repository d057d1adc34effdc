/*
 * These tests pin down the compressor's result codes, header bytes, error texts and the state a
 * packet is left in, then the entropy cut-off. The packet tests share a fixture that takes buffers
 * from the pool and gives them back at the end, while the last two tests call the code on plain
 * arrays. Expected results are written as numbers rather than through the class's constants, so
 * renumbering a result code fails here. Reference streams come from zlib directly, which keeps the
 * two directions from vouching for each other.
 */
#include "messages/xdr/compress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packet buffers from the process-wide pool, released when the test ends.
class PacketCompressTest : public ::testing::Test {
  protected:
    // Runs after a failed ASSERT as well, so buffers go back to the pool even when a test stops
    // early.
    void TearDown() override {
        for (MssgBuf* buffer : m_held) MssgBuf::Release(buffer, "compress test");
    }

    MssgBuf* Packet(const Bytes& payload, uint32_t headroom = 128) {
        MssgBuf* buffer = MssgBuf::Allocate("compress test", headroom);
        if (buffer == nullptr) return nullptr;
        // Recorded before the append, so that a buffer whose append fails is still released by
        // TearDown. Callers get null for either failure and check it with ASSERT_NE.
        m_held.push_back(buffer);
        if (!payload.empty() &&
            !buffer->Append(static_cast<uint32_t>(payload.size()), payload.data())) {
            return nullptr;
        }
        return buffer;
    }

    static Bytes Payload(const MssgBuf* buffer) {
        return Bytes(buffer->Data(), buffer->Data() + buffer->m_length);
    }

    // GoogleTest builds a new fixture for each test, so a threshold set in one does not reach
    // another. Within a test the error text carries over from case to case.
    ZlibCompress m_compressor;
    std::vector<MssgBuf*> m_held;
};

Bytes RandomBytes(uint32_t n, uint32_t seed) {
    // The standard fixes the output of mt19937 for a given seed, so the bytes are the same on
    // every platform and a failure can be repeated.
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// Option-like text: compresses well, but not to nothing.
Bytes TextBytes(uint32_t n) {
    Bytes bytes;
    for (uint32_t i = 0; bytes.size() < n; ++i) {
        const std::string line = "key_" + std::to_string(i % 37) + " = value\n";
        bytes.insert(bytes.end(), line.begin(), line.end());
    }
    // The loop appends whole lines and may overshoot n, so the last line is cut to land on the
    // exact size.
    bytes.resize(n);
    return bytes;
}

// Calls zlib itself, so a compressed body is checked without relying on ZlibCompress::Decompress.
// A failure gives an empty vector, which cannot equal the non-empty payloads it is compared with.
Bytes Inflate(const uint8_t* data, uint32_t length, uint32_t room) {
    Bytes out(room);
    uLongf produced = room;
    if (uncompress(out.data(), &produced, data, length) != Z_OK) return {};
    out.resize(produced);
    return out;
}

// Builds a received packet by hand, so the header can disagree with the payload in ways
// CompressPacket would not produce.
Bytes WithHeader(uint8_t high, uint8_t low, const Bytes& payload) {
    Bytes bytes{high, low};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Covers a refusal at the threshold, one under a raised threshold, a compression that does not pay
// and a success. The header must be there each time, with its low two bits set only in the last
// case.
TEST_F(PacketCompressTest, CompressPacketWritesTheHeaderOnEveryOutcome) {
    struct Case {
        const char* name;
        Bytes payload;
        int32_t threshold;
        int result;
        uint8_t header[2];
        std::string errorStart;
    };
    const Case cases[] = {
        // 90 << 2, algorithm 0: at the threshold nothing is tried.
        {"90 zeros",
         Bytes(90, 0),
         90,
         1,
         {0x01, 0x68},
         "packet length too small, length: 90 threshold: 90"},
        {"91 zeros above a raised threshold",
         Bytes(91, 0),
         100,
         1,
         {0x01, 0x6C},
         "packet length too small, length: 91 threshold: 100"},
        // 200 << 2 = 0x0320: random bytes grow under deflate.
        {"200 random bytes", RandomBytes(200, 7), 90, 3, {0x03, 0x20}, "compressed len:"},
        // (91 << 2) | 1.
        {"91 zeros", Bytes(91, 0), 90, 0, {0x01, 0x6D}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since the compressor is shared by the whole loop.
        m_compressor.SetThreshold(c.threshold);
        MssgBuf* packet = Packet(c.payload);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(m_compressor.CompressPacket(packet), c.result);
        ASSERT_GE(packet->m_length, 2u);
        EXPECT_EQ(packet->Data()[0], c.header[0]);
        EXPECT_EQ(packet->Data()[1], c.header[1]);
        // The default headroom of 128 less the 2 header bytes, whether or not the body was
        // compressed.
        EXPECT_EQ(packet->m_headroom, 126u);
        const Bytes body(packet->Data() + 2, packet->Data() + packet->m_length);
        if (c.result == 0) {
            EXPECT_LT(body.size(), c.payload.size());
            EXPECT_EQ(Inflate(body.data(), static_cast<uint32_t>(body.size()), 2000), c.payload);
        } else {
            EXPECT_EQ(body, c.payload);
            // rfind with position 0 matches only at the start, making this a prefix test. The text
            // for random bytes goes on with a length that depends on zlib, so the table does not
            // spell it out.
            EXPECT_EQ(std::string(m_compressor.GetError().c_str()).rfind(c.errorStart, 0), 0u)
                << m_compressor.GetError().c_str();
        }
    }
}

TEST_F(PacketCompressTest, IncompressibleTextNamesBothLengths) {
    const Bytes random = RandomBytes(200, 7);
    // zlib builds may differ in the exact size they produce, so the expected number is measured
    // here with the same call instead of being written down. compressBound gives room for the
    // worst case, and compress then replaces it with the real size.
    uLongf bound = compressBound(200);
    Bytes reference(bound);
    ASSERT_EQ(compress(reference.data(), &bound, random.data(), 200), Z_OK);
    MssgBuf* packet = Packet(random);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(m_compressor.CompressPacket(packet), 3);
    EXPECT_STREQ(m_compressor.GetError().c_str(),
                 ("compressed len:" + std::to_string(bound) + " clear text len: 200").c_str());
}

TEST_F(PacketCompressTest, WithoutHeadroomThePacketIsLeftAsItWas) {
    for (uint32_t headroom : {0u, 1u}) {
        SCOPED_TRACE(headroom);
        // 500 zeros are over the threshold and would shrink well, so finding them unchanged shows
        // that the headroom check comes before any compression.
        const Bytes zeros(500, 0);
        MssgBuf* packet = Packet(zeros, headroom);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(m_compressor.CompressPacket(packet), 6);
        EXPECT_STREQ(m_compressor.GetError().c_str(),
                     "Packet does not have enough space for header");
        EXPECT_EQ(packet->m_headroom, headroom);
        EXPECT_EQ(Payload(packet), zeros);
    }
}

// The text of 1601 bytes is one more than kCompressWorkSize, showing that the limit applies to the
// output and not to the input.
TEST_F(PacketCompressTest, RoundTripsRestoreThePayload) {
    // 1754 bytes with 2 of headroom fill the whole data area once the header
    // is on; they come back only through a work area of the data area's size.
    struct Case {
        const char* name;
        Bytes payload;
        uint32_t headroom;
    };
    const Case cases[] = {
        {"91 zeros", Bytes(91, 0), 128},
        {"1601 bytes of text", TextBytes(1601), 128},
        {"a full data area", TextBytes(MssgBuf::kDataSize - 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MssgBuf* packet = Packet(c.payload, c.headroom);
        ASSERT_NE(packet, nullptr);
        ASSERT_EQ(m_compressor.CompressPacket(packet), 0);
        EXPECT_EQ(m_compressor.DecompressPacket(packet), 0) << m_compressor.GetError().c_str();
        // Compressing takes 2 bytes of headroom and decompressing gives them back, so the data
        // starts where it did at first.
        EXPECT_EQ(packet->m_headroom, c.headroom);
        EXPECT_EQ(Payload(packet), c.payload);
    }
}

TEST_F(PacketCompressTest, StoredPacketLosesOnlyItsHeader) {
    // 3 << 2, algorithm 0.
    MssgBuf* packet = Packet({0x00, 0x0C, 'a', 'b', 'c'});
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(m_compressor.DecompressPacket(packet), 4);
    EXPECT_EQ(Payload(packet), (Bytes{'a', 'b', 'c'}));
    // 128 plus the 2 stripped header bytes; the payload itself is not moved.
    EXPECT_EQ(packet->m_headroom, 130u);
}

// Each case breaks one condition: the stated length, the algorithm, the stream, the room or the
// header's own size. The codes tell a lack of room (5) from the other refusals (2).
TEST_F(PacketCompressTest, DecompressPacketRefusesWhatItCannotRestore) {
    const Bytes zeros(91, 0);
    Bytes deflated(200);
    uLongf size = deflated.size();
    ASSERT_EQ(compress(deflated.data(), &size, zeros.data(), zeros.size()), Z_OK);
    deflated.resize(size);

    // Fills the data area exactly. Once the header is stripped the headroom is 2, and 2 + 1756
    // exceeds 1756, so the inflated text is refused although it matches its header.
    const Bytes text = TextBytes(MssgBuf::kDataSize);
    Bytes bigDeflated(2000);
    uLongf bigSize = bigDeflated.size();
    ASSERT_EQ(compress(bigDeflated.data(), &bigSize, text.data(), text.size()), Z_OK);
    bigDeflated.resize(bigSize);

    struct Case {
        const char* name;
        Bytes packet;
        int result;
        const char* error;  // null: none promised
    };
    const Case cases[] = {
        // (90 << 2) | 1 in front of 91 zeros.
        {"length disagrees", WithHeader(0x01, 0x69, deflated), 2, nullptr},
        {"algorithm 2", WithHeader(0x01, 0x6E, deflated), 2, "compression algorithm don't match"},
        {"not a zlib stream", WithHeader(0x01, 0x6D, RandomBytes(40, 3)), 2,
         "failed to uncompress buffer"},
        // (1756 << 2) | 1: inflates, but the header's bytes are headroom now.
        {"larger than the room", WithHeader(0x1B, 0x71, bigDeflated), 5,
         "packet is not large enought to hold uncompressed data."},
        {"one byte", Bytes{0x01}, 2, "packet too short for compression header, length: 1"},
        {"empty", Bytes{}, 2, "packet too short for compression header, length: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With no headroom to start with, the only headroom in the room check is the 2 bytes the
        // header leaves behind.
        MssgBuf* packet = Packet(c.packet, 0);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(m_compressor.DecompressPacket(packet), c.result);
        if (c.error != nullptr) {
            EXPECT_STREQ(m_compressor.GetError().c_str(), c.error);
        }
        // A packet shorter than the header is refused before anything is stripped, so its bytes
        // stay. In the other cases the header is gone even though the call failed, and the payload
        // behind it is untouched.
        const uint32_t stripped = c.packet.size() >= 2 ? 2 : 0;
        EXPECT_EQ(Payload(packet), Bytes(c.packet.begin() + stripped, c.packet.end()));
    }
}

TEST(ZlibCompressTest, CompressDataReportsARoomTooSmall) {
    ZlibCompress compressor;
    EXPECT_EQ(compressor.GetAlgorithm(), 1);
    EXPECT_EQ(compressor.GetThreshold(), 90);
    const Bytes zeros(1000, 0);
    // A zlib stream spends 6 bytes on its header and checksum alone, so 4 can never be enough.
    uint8_t out[4];
    uint32_t outLength = sizeof out;
    EXPECT_EQ(compressor.CompressData(out, &outLength, zeros.data(), 1000), 3);
    EXPECT_STREQ(compressor.GetError().c_str(), "output buffer is not large enought");
    // A failure leaves the caller's room as it was, not a produced size.
    EXPECT_EQ(outLength, 4u);

    uint8_t big[100];
    outLength = sizeof big;
    ASSERT_EQ(compressor.CompressData(big, &outLength, zeros.data(), 1000), 0);
    // One byte short of the 1000 that the stream inflates to, so zlib reports an error instead of
    // handing back a truncated result.
    Bytes restored(999);
    uint32_t restoredLength = static_cast<uint32_t>(restored.size());
    EXPECT_EQ(compressor.Decompress(restored.data(), &restoredLength, big, outLength), 2);
    EXPECT_STREQ(compressor.GetError().c_str(), "failed to uncompress buffer");
}

TEST(IsLowEntropyTest, SplitsAtSixPointFourBitsPerByte) {
    // Each n used below is a multiple of distinct, so all values occur equally often and the
    // entropy is exactly log2(distinct): 1024 bytes over 64 values is 16 of each, or 6 bits.
    auto cycle = [](uint32_t distinct, uint32_t n) {
        Bytes bytes(n);
        for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i % distinct);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes data;
        bool low;
    };
    const Case cases[] = {
        {"1000 zeros", Bytes(1000, 0), true},
        {"every byte value once", cycle(256, 256), false},
        {"64 values evenly (6 bits)", cycle(64, 1024), true},
        {"128 values evenly (7 bits)", cycle(128, 1024), false},
        {"option text", TextBytes(1000), true},
        {"random", RandomBytes(4096, 11), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLowEntropy(c.data.data(), static_cast<uint32_t>(c.data.size())), c.low)
            << c.name;
    }
}

}  // namespace
