#include "tools/package/hmac_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/testing/ci_skip.h"
#include "foundation/testing/test_support.h"
#include "tools/testing/run_program.h"

namespace Morvane {
namespace {

using Testing::Bytes;

// Takes at most m_limit bytes a call (0 ends it), or hands out m_in.
class MemoryStream : public Stream {
  public:
    int Flush() override { return ++m_flushes, 0; }
    int Read(void* buffer, uint32_t count) override {
        uint32_t n = std::min<uint64_t>({count, m_limit, m_in.size() - m_at});
        std::copy_n(m_in.begin() + m_at, n, static_cast<uint8_t*>(buffer));
        m_at += n;
        return int(n);
    }
    int Write(const void* buffer, uint32_t count) override {
        if (m_fail) return -1;
        uint32_t n = std::min(count, m_limit);
        const auto* p = static_cast<const uint8_t*>(buffer);
        m_out.insert(m_out.end(), p, p + n);
        return int(n);
    }
    Bytes m_in;
    size_t m_at = 0;
    Bytes m_out;
    uint32_t m_limit = UINT32_MAX;
    bool m_fail = false;
    int m_flushes = 0;
};

std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += Testing::Format("%02x", bytes[i]);
    return text;
}

Bytes Pattern(size_t length, uint32_t seed) {
    Bytes bytes(length);
    for (auto& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    return bytes;
}

// The digest that openssl computes over the same bytes and key, in hex.
std::string OpensslHmac(const Bytes& data, const Bytes& key) {
    Testing::TempFolder folder;
    Testing::WriteBytes(folder / "data", data);
    Testing::ProgramResult run =
        Testing::RunProgram(Testing::FindProgram("openssl"),
                            {"dgst", "-sha1", "-mac", "HMAC", "-macopt",
                             "hexkey:" + Hex(key.data(), key.size()), "data"},
                            folder.Dir());
    size_t at = run.out.rfind("= ");
    return run.status == 0 && at != std::string::npos ? run.out.substr(at + 2, 40) : "";
}

TEST(HMACStream, DigestsWhatPassedAsOpensslDoes) {
    if (Testing::FindProgram("openssl").empty()) MRV_SKIP_UNLESS_CI() << "no openssl program";
    struct Case {
        size_t data_length;
        size_t key_length;  // above 64 the key is hashed first
    } cases[] = {{0, 1}, {1, 16}, {65535, 20}, {65536, 64}, {200000, 65}, {70001, 124}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Testing::Format("%zu bytes, key %zu", c.data_length, c.key_length));
        Bytes data = Pattern(c.data_length, uint32_t(c.data_length));
        Bytes key = Pattern(c.key_length, 7);
        MemoryStream target;
        HMACStream stream(key.data(), uint32_t(key.size()));
        ASSERT_EQ(stream.Attach(&target), 0);
        ASSERT_EQ(stream.Write(data.data(), uint32_t(data.size())), int(data.size()));
        EXPECT_EQ(target.m_out, data);
        EXPECT_EQ(Hex(stream.Digest(), 20), OpensslHmac(data, key));
    }
}

TEST(HMACStream, ManyWritesDigestAsOne) {
    Bytes data = Pattern(150000, 3);
    Bytes key = Pattern(24, 9);
    MemoryStream whole_target;
    HMACStream whole(key.data(), uint32_t(key.size()));
    whole.Attach(&whole_target);
    whole.Write(data.data(), uint32_t(data.size()));
    std::string expected = Hex(whole.Digest(), 20);

    // Pieces of odd sizes that straddle the copy's 65536-byte steps, through
    // a target that takes at most 1000 bytes a call.
    MemoryStream target;
    target.m_limit = 1000;
    HMACStream pieces(key.data(), uint32_t(key.size()));
    pieces.Attach(&target);
    size_t at = 0;
    for (size_t step = 1; at < data.size(); step = step * 3 + 1) {
        uint32_t n = uint32_t(std::min(step, data.size() - at));
        ASSERT_EQ(pieces.Write(data.data() + at, n), int(n));
        at += n;
    }
    EXPECT_EQ(target.m_out, data);
    EXPECT_EQ(Hex(pieces.Digest(), 20), expected);
    EXPECT_EQ(Hex(pieces.Digest(), 20), expected) << "a second digest covers the same bytes";
}

TEST(HMACStream, CoversOnlyWhatTheTargetTook) {
    Bytes key = {1, 2, 3, 4, 5};
    Bytes data = Pattern(10, 1);

    MemoryStream reference_target;
    HMACStream reference(key.data(), uint32_t(key.size()));
    reference.Attach(&reference_target);
    reference.Write(data.data(), 4);
    std::string first_four = Hex(reference.Digest(), 20);

    // A target that fails after 4 bytes: the write reports 4, the digest
    // covers them alone.
    class TakesFour : public MemoryStream {
      public:
        int Write(const void* buffer, uint32_t count) override {
            if (m_out.size() >= 4) return 0;
            return MemoryStream::Write(buffer,
                                       std::min<uint32_t>(count, 4 - uint32_t(m_out.size())));
        }
    } target;
    HMACStream stream(key.data(), uint32_t(key.size()));
    stream.Attach(&target);
    EXPECT_EQ(stream.Write(data.data(), 10), 4);
    EXPECT_EQ(Hex(stream.Digest(), 20), first_four);

    MemoryStream refusing;
    refusing.m_fail = true;
    HMACStream refused(key.data(), uint32_t(key.size()));
    refused.Attach(&refusing);
    EXPECT_EQ(refused.Write(data.data(), 10), 0);
}

TEST(HMACStream, ReadsCopyWhatTheSourceGave) {
    Bytes key = {9, 9, 9};
    Bytes data = Pattern(70000, 5);
    MemoryStream source;
    source.m_in = data;
    source.m_limit = 30000;
    HMACStream stream(key.data(), uint32_t(key.size()));
    stream.Attach(&source);
    Bytes got(80000);
    EXPECT_EQ(stream.Read(got.data(), 80000), 70000);
    got.resize(70000);
    EXPECT_EQ(got, data);

    MemoryStream target;
    HMACStream written(key.data(), uint32_t(key.size()));
    written.Attach(&target);
    written.Write(data.data(), uint32_t(data.size()));
    EXPECT_EQ(Hex(stream.Digest(), 20), Hex(written.Digest(), 20));
}

TEST(HMACStream, AttachCloseAndFlush) {
    uint8_t key[] = {1};
    uint8_t byte = 0x5A;
    HMACStream stream(key, 1);
    EXPECT_EQ(stream.Write(&byte, 1), -1);
    EXPECT_EQ(stream.Read(&byte, 1), -1);
    EXPECT_EQ(stream.Flush(), -1);
    EXPECT_EQ(stream.Close(), -1);
    std::string empty = Hex(stream.Digest(), 20);

    MemoryStream first, second;
    ASSERT_EQ(stream.Attach(&first), 0);
    EXPECT_EQ(stream.Attach(&second), -1);
    EXPECT_EQ(stream.Flush(), 0);
    EXPECT_EQ(first.m_flushes, 1);
    EXPECT_EQ(stream.Write(&byte, 1), 1);
    EXPECT_NE(Hex(stream.Digest(), 20), empty);
    // Close detaches and drops the copy: a new target starts from nothing.
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(Hex(stream.Digest(), 20), empty);
    EXPECT_EQ(stream.Attach(&second), 0);
    EXPECT_EQ(stream.Write(&byte, 1), 1);
    EXPECT_EQ(second.m_out, Bytes{0x5A});
    EXPECT_EQ(first.m_out, Bytes{0x5A});
}

}  // namespace
}  // namespace Morvane
