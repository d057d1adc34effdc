#include "mgmt/package_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/loop/time_keeper.h"
#include "foundation/testing/test_support.h"
#include "messages/modem_control/modem_control_messages.h"
#include "mgmt/package/package.h"
#include "mgmt/package/segment_list.h"
#include "mgmt/package_texts.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

uint16_t StoredChecksum(const Bytes& data) {
    uint16_t sum = static_cast<uint16_t>(~PackageChecksum(data.data(), uint32_t(data.size()), 0));
    return sum == 0 ? 0xFFFF : sum;
}

struct EntrySpec {
    std::string name;
    Bytes data;
};

// The archive layout written field by field (not through Package::Save).
Bytes Archive(const std::vector<EntrySpec>& entries, const Bytes& trailer = {}) {
    Bytes out = {0x11, uint8_t(entries.size()), 0, 0};
    uint16_t sum = static_cast<uint16_t>(~PackageChecksum(out.data(), 4, 0));
    out[2] = uint8_t(sum >> 8);
    out[3] = uint8_t(sum);
    for (const EntrySpec& e : entries) {
        Put32(out, uint32_t(e.data.size()));
        Put32(out, uint32_t(e.data.size()));
        Put32(out, 0);
        Put32(out, 0);
        uint16_t c = StoredChecksum(e.data);
        out.push_back(uint8_t(c >> 8));
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(e.name.size()));
        out.push_back(0);
        out.insert(out.end(), e.name.begin(), e.name.end());
    }
    for (const EntrySpec& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(seed + i * 13 + (i >> 7));
    return data;
}

Bytes BytesOf(const SegmentList& list) {
    Bytes all;
    for (const Segment* s = list.First(); s != nullptr; s = list.Next(s)) {
        all.insert(all.end(), s->GetData(), s->GetData() + s->GetLength());
    }
    return all;
}

class PackageDownloadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetClock(&m_clock);
        m_service.SetInstallCallback(
            [this](std::unique_ptr<Package> package, std::unique_ptr<SegmentList> bytes) {
                m_installed.push_back(std::move(package));
                m_bytes.push_back(BytesOf(*bytes));
            });
    }
    void TearDown() override { SetClock(nullptr); }

    // Fed as the link hands them on: each piece coded by hand as a
    // DownloadPackageMsg (type word 28, used length, bytes padded to 4),
    // decoded into the message's own 1024-byte segment and taken from it.
    void Feed(const Bytes& bytes, size_t from = 0, size_t to = SIZE_MAX, size_t size = 1024) {
        to = std::min(to, bytes.size());
        for (size_t at = from; at < to; at += size) {
            const uint32_t n = uint32_t(std::min(size, to - at));
            Bytes frame = {0, 0, 0, 0x1C};
            Put32(frame, n);
            frame.insert(frame.end(), bytes.begin() + at, bytes.begin() + at + n);
            frame.resize(frame.size() + (4 - n % 4) % 4, 0);
            DownloadPackageMsg message(frame.data(), uint32_t(frame.size()));
            ASSERT_TRUE(message.IsDecoded());
            m_service.TakeSegment(message.TakeSegment());
        }
    }
    void AdvanceAndFire(uint32_t ms) {
        m_clock.AdvanceMs(ms);
        timeval now;
        GetWallClock(&now);
        while (m_keeper.FireNext(now)) {
        }
    }

    Testing::TraceCapture m_trace;
    ManualClock m_clock;
    TimeKeeper m_keeper;
    PackageDownloadService m_service{&m_keeper};
    std::vector<std::unique_ptr<Package>> m_installed;
    std::vector<Bytes> m_bytes;
};

TEST_F(PackageDownloadTest, ACompletePackageIsInstalledWithEveryByteReceived) {
    const Bytes trailer = Pattern(20, 0xA5);  // a signature that came with the last data
    const Bytes archive = Archive(
        {{"rootfs.img", Pattern(5000, 1)}, {"empty", {}}, {"odd.sh", Pattern(3, 9)}}, trailer);
    for (size_t size : {size_t(1024), size_t(1), size_t(7)}) {
        m_installed.clear();
        m_bytes.clear();
        Feed(archive, 0, archive.size() - trailer.size() - 1, size);
        EXPECT_TRUE(m_installed.empty()) << size;
        EXPECT_TRUE(m_service.IsCollecting());
        // The last data byte and the trailer in one segment.
        Feed(archive, archive.size() - trailer.size() - 1, SIZE_MAX, 1024);
        ASSERT_EQ(m_installed.size(), 1u) << size;
        EXPECT_EQ(m_bytes[0], archive);
        const Package& package = *m_installed[0];
        ASSERT_EQ(package.Count(), 3u);
        EXPECT_EQ(package.First()->m_name, "rootfs.img");
        EXPECT_EQ(BytesOf(package.First()->m_segments), Pattern(5000, 1));
        EXPECT_FALSE(m_service.IsCollecting());
        EXPECT_EQ(m_service.ReceivedBytes(), 0u);
    }
    // A later package starts afresh.
    m_installed.clear();
    m_bytes.clear();
    const Bytes next = Archive({{"b", {1, 2}}});
    Feed(next);
    ASSERT_EQ(m_installed.size(), 1u);
    EXPECT_EQ(m_bytes[0], next);
    EXPECT_EQ(m_installed[0]->First()->m_name, "b");
}

TEST_F(PackageDownloadTest, ABadEntryIsReportedAndNothingIsInstalled) {
    Bytes archive = Archive({{"good", Pattern(1500, 3)}, {"bad", Pattern(2000, 4)}});
    archive[archive.size() - 10] ^= 0x40;
    Feed(archive);
    EXPECT_TRUE(m_installed.empty());
    EXPECT_FALSE(m_service.IsCollecting());
    const uint16_t stored = StoredChecksum(Pattern(2000, 4));
    const std::string text = m_trace.text();
    EXPECT_EQ(Testing::CountOf(text, Testing::Format(PackageTexts::kBadEntry, stored, "bad", 2000u,
                                                     PackageTexts::kBadChecksum)),
              1u)
        << text;
    EXPECT_EQ(Testing::CountOf(text, "["), 1u) << "only the bad entry is named";
    EXPECT_EQ(
        Testing::CountOf(text, Testing::Format(PackageTexts::kInvalid, uint32_t(archive.size()))),
        1u)
        << text;
}

TEST_F(PackageDownloadTest, AStreamThatStopsIsDroppedAfterTwoMinutesOfSilence) {
    const Bytes archive = Archive({{"image", Pattern(6000, 5)}});
    Feed(archive, 0, 3072);
    AdvanceAndFire(PackageDownloadService::kSegmentTimeoutMs - 1000);
    EXPECT_TRUE(m_service.IsCollecting());
    Feed(archive, 3072, 4096);  // each segment restarts the wait
    AdvanceAndFire(PackageDownloadService::kSegmentTimeoutMs - 1000);
    EXPECT_TRUE(m_service.IsCollecting());
    EXPECT_EQ(m_service.ReceivedBytes(), 4096u);
    AdvanceAndFire(1000);
    EXPECT_FALSE(m_service.IsCollecting());
    EXPECT_TRUE(m_trace.Has(0, Testing::Format(PackageTexts::kSilent, 120u, 4096u)))
        << m_trace.text();

    // The rest of that stream is no package; a new one loads.
    Feed(archive, 4096);
    EXPECT_TRUE(m_installed.empty());
    EXPECT_TRUE(m_trace.Has(0, Testing::Format(PackageTexts::kBadHeader, 1024u))) << m_trace.text();
    Feed(archive);
    EXPECT_EQ(m_installed.size(), 1u);
    AdvanceAndFire(PackageDownloadService::kSegmentTimeoutMs * 2);
    EXPECT_EQ(Testing::CountOf(m_trace.text(), "no segment for"), 1u) << "no timer left running";
}

TEST_F(PackageDownloadTest, ABadHeaderOrAnOversizedPackageIsDroppedAtOnce) {
    const struct {
        const char* what;
        Bytes first;
        std::string trace;
    } cases[] = {
        {"version 16", {0x10, 0x00, 0xEF, 0xFF}, Testing::Format(PackageTexts::kBadHeader, 4u)},
        {"header checksum",
         {0x11, 0x01, 0xEE, 0xFF, 0},
         Testing::Format(PackageTexts::kBadHeader, 5u)},
        // One entry announcing 64 MiB: with the header it is above the bound.
        {"64 MiB entry",
         {0x11, 0x01, 0xEE, 0xFE, 0x04, 0, 0, 0, 0x04, 0, 0, 0,  0,
          0,    0,    0,    0,    0,    0, 0, 0, 0,    1, 0, 'x'},
         Testing::Format(PackageTexts::kTooBig, PackageDownloadService::kMaxPackageBytes, 25u)},
    };
    for (const auto& c : cases) {
        m_trace.ClearLines();
        Feed(c.first);
        EXPECT_FALSE(m_service.IsCollecting()) << c.what;
        EXPECT_TRUE(m_trace.Has(0, c.trace)) << c.what << ": " << m_trace.text();
    }
    // The header is judged as soon as its four bytes are in, not before.
    Feed({0x11});
    EXPECT_TRUE(m_service.IsCollecting());
    m_trace.ClearLines();
    Feed({0x00, 0xEE});
    EXPECT_TRUE(m_trace.empty());
    Feed({0xFF});
    ASSERT_EQ(m_installed.size(), 1u);
    EXPECT_EQ(m_installed[0]->Count(), 0u);
}

TEST_F(PackageDownloadTest, WithoutAnInstallThePackageIsDroppedWithATrace) {
    m_service.SetInstallCallback(nullptr);
    const Bytes archive = Archive({{"a", Pattern(100, 1)}});
    Feed(archive);
    EXPECT_FALSE(m_service.IsCollecting());
    EXPECT_TRUE(m_trace.Has(0, Testing::Format(PackageTexts::kNoInstall, uint32_t(archive.size()))))
        << m_trace.text();
}

TEST_F(PackageDownloadTest, NullAndEmptySegmentsAreIgnored) {
    m_service.TakeSegment(nullptr);
    m_service.TakeSegment(std::make_unique<Segment>(1024));
    EXPECT_FALSE(m_service.IsCollecting());
    EXPECT_TRUE(m_trace.empty());
}

}  // namespace
}  // namespace Morvane
