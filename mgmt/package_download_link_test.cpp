// The download service behind the NMS link: a package sent as 1024-byte
// DownloadPackageMsg frames written out by hand, with the service's silence
// timer on the link's own loop, driven forward instead of waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"
#include "mgmt/nms_link_test_support.h"
#include "mgmt/package/package.h"
#include "mgmt/package/segment_list.h"
#include "mgmt/package_download.h"
#include "mgmt/package_texts.h"

namespace Morvane {
namespace {

using Testing::Bytes;

void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// One entry "image" of n bytes: header 11 01 EE FE (0x1101 + 0xEEFE =
// 0xFFFF), the 20-byte record, the name, the bytes.
Bytes OneEntryArchive(size_t n) {
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 31 + 7);
    Bytes out = {0x11, 0x01, 0xEE, 0xFE};
    Put32(out, uint32_t(n));
    Put32(out, uint32_t(n));
    Put32(out, 0);
    Put32(out, 0);
    uint16_t sum = uint16_t(~PackageChecksum(data.data(), uint32_t(n), 0));
    if (sum == 0) sum = 0xFFFF;
    out.push_back(uint8_t(sum >> 8));
    out.push_back(uint8_t(sum));
    out.push_back(5);
    out.push_back(0);
    for (char c : std::string("image")) out.push_back(uint8_t(c));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Frames of type 28 for archive[from, to): used length, bytes, padding.
Bytes Frames(const Bytes& archive, size_t from, size_t to) {
    Bytes out;
    for (size_t at = from; at < to; at += 1024) {
        const size_t n = std::min<size_t>(1024, to - at);
        Bytes payload = {0, 0, 0, 28};
        Put32(payload, uint32_t(n));
        payload.insert(payload.end(), archive.begin() + long(at), archive.begin() + long(at + n));
        payload.resize(payload.size() + (4 - n % 4) % 4, 0);
        const Bytes frame = Testing::Framed(payload);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

class PackageDownloadLinkTest : public Testing::NmsLinkFixture {
  protected:
    void SetUp() override {
        Testing::NmsLinkFixture::SetUp();
        m_service.SetInstallCallback(
            [this](std::unique_ptr<Package> package, std::unique_ptr<SegmentList> bytes) {
                m_installed.push_back(package->First() ? package->First()->m_name : "");
                m_sizes.push_back(bytes->TotalLength());
            });
        StartServer();
        m_server->SetDownloadService(&m_service);
        LogIn(m_nms);
    }
    bool Send(const Bytes& frames, uint32_t received) {
        if (!m_nms.Write(frames)) return false;
        return Drive([&] { return m_service.ReceivedBytes() == received; });
    }

    PackageDownloadService m_service{&m_loop};
    Testing::Nms m_nms;
    std::vector<std::string> m_installed;
    std::vector<uint64_t> m_sizes;
};

TEST_F(PackageDownloadLinkTest, AStreamThatStopsIsDroppedAndTheNextPackageLoads) {
    Testing::TraceCapture trace;
    const Bytes archive = OneEntryArchive(2800);
    ASSERT_EQ(archive.size(), 2829u);
    ASSERT_TRUE(Send(Frames(archive, 0, 2048), 2048));
    m_loop.FireTimers(Later(PackageDownloadService::kSegmentTimeoutMs - 2000));
    EXPECT_TRUE(m_service.IsCollecting());
    m_loop.FireTimers(Later(PackageDownloadService::kSegmentTimeoutMs + 1000));
    EXPECT_FALSE(m_service.IsCollecting());
    EXPECT_TRUE(trace.Has(0, Testing::Format(PackageTexts::kSilent, 120u, 2048u))) << trace.text();

    // The last frame of the stream that stopped is no package on its own.
    ASSERT_TRUE(m_nms.Write(Frames(archive, 2048, archive.size())));
    const std::string bad = Testing::Format(PackageTexts::kBadHeader, 781u);
    EXPECT_TRUE(Drive([&] { return trace.Has(0, bad); })) << trace.text();
    EXPECT_FALSE(m_service.IsCollecting());

    ASSERT_TRUE(m_nms.Write(Frames(archive, 0, archive.size())));
    ASSERT_TRUE(Drive([&] { return !m_installed.empty(); }));
    EXPECT_EQ(m_installed, std::vector<std::string>({"image"}));
    EXPECT_EQ(m_sizes, std::vector<uint64_t>({archive.size()}));
    EXPECT_FALSE(m_service.IsCollecting());
}

}  // namespace
}  // namespace Morvane
