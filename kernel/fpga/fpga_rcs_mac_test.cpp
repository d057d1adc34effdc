extern "C" {
#include "kernel/fpga/fpga.h"
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kAreaSize = 0x10020;
constexpr uint32_t kMapped = 17 * 4096;  // the area in whole pages

uint32_t Be32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

class FpgaRcsMacTest : public ::testing::Test {
  protected:
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }
    void Start() {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        started_ = true;
    }
    void Stop() {
        if (!started_) return;
        mappings_.clear();
        files_.clear();
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::UseCount(), 0);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
        started_ = false;
    }
    int Open(Kapi::File** out, bool nonblock = true) {
        std::unique_ptr<Kapi::File> file;
        const int r = Kapi::File::Open(major_, FPGA_MINOR_RCS_MAC, nonblock, &file);
        if (file) {
            *out = file.get();
            files_.push_back(std::move(file));
        }
        return r;
    }
    // The record 0xAA fills, over bytes that show what it left alone.
    int Info(Kapi::File* file, Bytes* record) {
        record->assign(RCS_MAC_INFO_SIZE, 0xee);
        return file->Ioctl(RCS_MAC_IOCTL_INFO, record->data());
    }
    int Map(Kapi::File* file, uint32_t offset, unsigned long length, Kapi::UserMapping** out) {
        std::unique_ptr<Kapi::UserMapping> mapping;
        const int r = file->Mmap(offset, length, &mapping);
        if (mapping) {
            *out = mapping.get();
            mappings_.push_back(std::move(mapping));
        }
        return r;
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
    std::vector<std::unique_ptr<Kapi::UserMapping>> mappings_;
    std::vector<std::unique_ptr<Kapi::File>> files_;
    unsigned major_ = 0;
    bool started_ = false;
};

TEST_F(FpgaRcsMacTest, TheRecordNamesThePagesTheFpgaWasGiven) {
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(&file), 0);
    Bytes record;
    ASSERT_EQ(Info(file, &record), 0);
    const uint32_t bus = fpga_->Reg(0x60);
    ASSERT_NE(bus, 0u);
    EXPECT_EQ(bus % 4096, 0u);
    const uint8_t b[4] = {uint8_t(bus >> 24), uint8_t(bus >> 16), uint8_t(bus >> 8), uint8_t(bus)};
    const Bytes expected = {b[0], b[1], b[2], b[3], b[0], b[1], b[2], b[3], 0x00, 0x01,
                            0x00, 0x20, 0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(record, expected);
    // The four pages back to back, as the attach gave them to the FPGA.
    EXPECT_EQ(fpga_->Reg(0x64), bus + 0x4008);
    EXPECT_EQ(fpga_->Reg(0xA0), bus + 0x8010);
    EXPECT_EQ(fpga_->Reg(0xA4), bus + 0xC018);
    EXPECT_NE(Kapi::Bus(bus, kAreaSize), nullptr);

    // A fault on the record's bytes.
    EXPECT_EQ(file->Ioctl(RCS_MAC_IOCTL_INFO, nullptr), -EFAULT);
}

TEST_F(FpgaRcsMacTest, TheMappingShowsThePagesAsAllocated) {
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(&file), 0);
    Bytes record;
    ASSERT_EQ(Info(file, &record), 0);
    const uint32_t bus = Be32(record.data());
    Kapi::UserMapping* mapping = nullptr;
    // The program maps the size it was told; the mapping is its 17 pages.
    ASSERT_EQ(Map(file, bus, kAreaSize, &mapping), 0);
    EXPECT_EQ(mapping->Length(), kMapped);
    EXPECT_TRUE(mapping->Uncached());
    EXPECT_EQ(Kapi::BusMappings(bus), 1);
    const uint8_t free_word[4] = {0x40, 0x00, 0x00, 0x00};
    const uint8_t zero[4] = {};
    EXPECT_EQ(memcmp(mapping->At(0), free_word, 4), 0);
    EXPECT_EQ(memcmp(mapping->At(16392), free_word, 4), 0);
    EXPECT_EQ(memcmp(mapping->At(32784), zero, 4), 0);
    EXPECT_EQ(memcmp(mapping->At(49176), zero, 4), 0);
    EXPECT_EQ(memcmp(mapping->At(4), zero, 4), 0);
    // What the program writes is what the FPGA reads, at page 3's address.
    mapping->At(49176)[3] = 0x5a;
    EXPECT_EQ(Kapi::Bus(bus + 0xC018, 4)[3], 0x5a);
    EXPECT_NE(mapping->At(kMapped - 1), nullptr);
}

TEST_F(FpgaRcsMacTest, MappingsStayInsideTheArea) {
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(&file), 0);
    Bytes record;
    ASSERT_EQ(Info(file, &record), 0);
    const uint32_t bus = Be32(record.data());
    struct Case {
        const char* name;
        int64_t offset;  // from the area's bus address
        unsigned long length;
        int result;
    } cases[] = {
        {"the whole area", 0, kMapped, 0},
        {"its first page", 0, 4096, 0},
        {"its last page", 16 * 4096, 4096, 0},
        {"from page 1 to the end", 4096, 16 * 4096, 0},
        {"a page too long", 0, kMapped + 4096, -EINVAL},
        {"from page 1, a page too long", 4096, kMapped, -EINVAL},
        {"the page behind it", kMapped, 4096, -EINVAL},
        {"the page before it", -4096, 8192, -EINVAL},
        {"far below it", -int64_t{bus}, 4096, -EINVAL},
    };
    for (const Case& c : cases) {
        Kapi::UserMapping* mapping = nullptr;
        EXPECT_EQ(Map(file, uint32_t(int64_t{bus} + c.offset), c.length, &mapping), c.result)
            << c.name;
        if (c.result == 0) {
            ASSERT_NE(mapping, nullptr);
            EXPECT_EQ(mapping->At(0), Kapi::Bus(uint32_t(bus + c.offset), 1)) << c.name;
        }
    }
    EXPECT_EQ(Kapi::BusMappings(bus), 4);
    mappings_.clear();
    EXPECT_EQ(Kapi::BusMappings(bus), 0);
}

TEST_F(FpgaRcsMacTest, ControlWordAndTheCallsTheDeviceLacks) {
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(&file), 0);
    fpga_->ClearWrites();
    EXPECT_EQ(file->Ioctl(RCS_MAC_IOCTL_CONTROL, 0ul), 0);
    EXPECT_EQ(fpga_->Reg(0x04), 0x90010000u);
    EXPECT_EQ(fpga_->Writes(), (std::vector<Kapi::PciFpga::Write>{{0x04, 0x90010000u}}));
    std::string text;
    ASSERT_GT(Kapi::ProcRead("fpga/pci/control", &text), 0);
    EXPECT_EQ(text, std::to_string(0x90010000u) + "\n");

    // Plain numbers only: neither the 'q' requests nor anything else.
    for (unsigned request : {0x54u, 0x56u, 0xABu, 0u, unsigned(FPGA_IOCTL_RING_INFO)})
        EXPECT_EQ(file->Ioctl(request, 0ul), -ENOTTY) << request;
    uint8_t byte = 0;
    EXPECT_EQ(file->Read(&byte, 1), -EINVAL);
    EXPECT_EQ(file->Write(&byte, 1), -EINVAL);
    EXPECT_EQ(file->Poll(), 0u);
    EXPECT_EQ(file->Llseek(0, 0), -ESPIPE);
}

TEST_F(FpgaRcsMacTest, OneOpenerAtATime) {
    Kapi::File* first = nullptr;
    Kapi::File* second = nullptr;
    ASSERT_EQ(Open(&first), 0);
    EXPECT_EQ(Open(&second), -EAGAIN);
    EXPECT_EQ(Kapi::UseCount(), 1);

    std::unique_ptr<Kapi::File> waiting;
    Kapi::Process opener(
        [&] { return long{Kapi::File::Open(major_, FPGA_MINOR_RCS_MAC, false, &waiting)}; });
    ASSERT_TRUE(opener.WaitSleeping());
    EXPECT_EQ(first->Close(), 0);
    ASSERT_TRUE(opener.WaitDone());
    EXPECT_EQ(opener.Result(), 0);
    EXPECT_EQ(Kapi::UseCount(), 1);
    EXPECT_EQ(waiting->Close(), 0);
    EXPECT_EQ(Kapi::UseCount(), 0);
}

// A detach releases the pages under an open, mapped device: the file can
// reach nothing, the mapping keeps what it maps until it goes.
TEST_F(FpgaRcsMacTest, DetachLeavesTheMappingItsPagesAndTheFileNothing) {
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(&file), 0);
    Bytes record;
    ASSERT_EQ(Info(file, &record), 0);
    const uint32_t bus = Be32(record.data());
    Kapi::UserMapping* mapping = nullptr;
    ASSERT_EQ(Map(file, bus, kAreaSize, &mapping), 0);
    std::unique_ptr<Kapi::UserMapping> forked = mapping->Share();
    EXPECT_EQ(Kapi::BusMappings(bus), 2);
    mapping->At(100)[0] = 0x77;

    Kapi::UnplugPci(0x78);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    ASSERT_EQ(fpga_pci_active(), 0);
    EXPECT_EQ(Info(file, &record), -ENODEV);
    EXPECT_EQ(record, Bytes(RCS_MAC_INFO_SIZE, 0xee));
    EXPECT_EQ(file->Ioctl(RCS_MAC_IOCTL_CONTROL, 0ul), -ENODEV);
    EXPECT_EQ(file->Ioctl(0x56u, 0ul), -ENOTTY);
    Kapi::UserMapping* again = nullptr;
    EXPECT_EQ(Map(file, bus, kAreaSize, &again), -ENODEV);

    // The pages stay for the mappings, the last one gives them back.
    EXPECT_EQ(mapping->At(100)[0], 0x77);
    EXPECT_EQ(memcmp(forked->At(16392), "\x40\0\0\0", 4), 0);
    mappings_.clear();
    EXPECT_NE(Kapi::Bus(bus, kAreaSize), nullptr);
    EXPECT_EQ(forked->At(100)[0], 0x77);
    forked.reset();
    EXPECT_EQ(Kapi::Bus(bus, 1), nullptr);
    EXPECT_EQ(Kapi::BusMappings(bus), 0);

    // Without the FPGA a new open finds no pages; the first file closes.
    Kapi::File* second = nullptr;
    EXPECT_EQ(Open(&second), -ENODEV);
    EXPECT_EQ(Kapi::UseCount(), 1);
    EXPECT_EQ(file->Close(), 0);
    EXPECT_EQ(Kapi::UseCount(), 0);

    // The FPGA back: new pages, at a new address, which the record names.
    Kapi::PlugPci(0x78, Kapi::PciFpga::Function(), false);
    ASSERT_EQ(Open(&second), 0);
    ASSERT_EQ(fpga_pci_active(), 1);
    ASSERT_EQ(Info(second, &record), 0);
    const uint32_t renewed = Be32(record.data());
    EXPECT_EQ(renewed, fpga_->Reg(0x60));
    EXPECT_NE(renewed, bus);
    ASSERT_EQ(Map(second, renewed, kAreaSize, &again), 0);
    EXPECT_EQ(memcmp(again->At(0), "\x40\0\0\0", 4), 0);
    EXPECT_EQ(again->At(100)[0], 0);
}

// Pages nobody maps any more go back at the detach itself.
TEST_F(FpgaRcsMacTest, UnmappedPagesGoAtTheDetach) {
    Kapi::File* file = nullptr;
    ASSERT_EQ(Open(&file), 0);
    Bytes record;
    ASSERT_EQ(Info(file, &record), 0);
    const uint32_t bus = Be32(record.data());
    Kapi::UserMapping* mapping = nullptr;
    ASSERT_EQ(Map(file, bus, 4096, &mapping), 0);
    mappings_.clear();
    EXPECT_NE(Kapi::Bus(bus, 1), nullptr);
    Kapi::UnplugPci(0x78);
    ASSERT_EQ(Kapi::ProcWrite("fpga/pci/active", "0"), 1);
    EXPECT_EQ(Kapi::Bus(bus, 1), nullptr);
}

TEST_F(FpgaRcsMacTest, FailedAllocationsLeaveNothingAndFailTheAttach) {
    const std::vector<std::string> calls = Kapi::CountedCalls();
    Stop();
    // The page record is the allocation just before the area's.
    int area = -1;
    for (int i = 0; i < int(calls.size()); ++i)
        if (calls[i] == "coherent " + std::to_string(kAreaSize)) area = i;
    ASSERT_GT(area, 0);
    ASSERT_EQ(calls[area - 1], "kmalloc " + std::to_string(sizeof(fpga_bep)));
    struct Case {
        int call;
        const char* line;
    } cases[] = {
        {area - 1,
         "<3>fpga_dma_alloc_burst_event_pages (201): Failed to allocate struct Burst "
         "Event Pages\n"},
        {area,
         "<3>fpga_dma_alloc_burst_event_pages (212): Failed to allocate pci memory for "
         "Burst Event Pages\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        Kapi::FailCall(c.call + 1);
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
        started_ = true;
        EXPECT_NE(Kapi::Log().find(c.line), std::string::npos);
        EXPECT_EQ(fpga_pci_active(), 0);
        major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
        Kapi::UnplugPci(0x78);
        Kapi::File* file = nullptr;
        EXPECT_EQ(Open(&file), -ENODEV);
        Stop();
    }
}

// The MCD platform has no PCI path and so no pages; opens of the PCI path's
// devices bring none up there (the unload would leave it behind).
TEST_F(FpgaRcsMacTest, TheMcdPathHasNoPages) {
    Stop();
    Kapi::Reset();
    fpga_ = std::make_unique<Kapi::PciFpga>();
    ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"upstream_mode", 1}}), 0);
    started_ = true;
    major_ = static_cast<unsigned>(Kapi::ChrdevMajor("fpga"));
    Kapi::File* file = nullptr;
    EXPECT_EQ(Open(&file), -ENODEV);
    std::unique_ptr<Kapi::File> other;
    EXPECT_EQ(Kapi::File::Open(major_, FPGA_MINOR_SCPC_TX, true, &other), -ENODEV);
    EXPECT_EQ(fpga_pci_active(), 0);
    EXPECT_EQ(Kapi::UseCount(), 0);
}

}  // namespace
