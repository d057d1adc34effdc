extern "C" {
#include "kernel/fpga/fpga.h"
// Load and Unload take this descriptor. It needs extern because a const object at namespace scope
// otherwise has internal linkage in C++.
extern const struct kapi_module kapi_module_fpga;
}

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"
#include "platform/kernel/pci_fpga_sim.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;

// A time plan: its sequence number little-endian, then a fill byte.
Bytes Plan(uint16_t seq, size_t length, uint8_t fill = 0x5a) {
    Bytes out(length, fill);
    // A plan shorter than two bytes has no room for the number and stays all fill.
    if (length >= 2) {
        out[0] = uint8_t(seq);
        out[1] = uint8_t(seq >> 8);
    }
    return out;
}

// A frequency write: the sequence word big-endian, then n 8-byte entries.
std::string Freq(uint32_t word, size_t entries, char fill = 'f') {
    // The length is 4 + 8 * entries: 32 entries make 260 bytes, the longest write the tests see
    // accepted, and 33 make 268.
    std::string out = {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    out.append(8 * entries, fill);
    return out;
}

// One table's flags and counters at a moment, in the order the expected values below list them:
// the two free flags, the active buffer, the number to apply, whether the FPGA still holds a
// buffer, and whether a purge is due. Plans and frequency tables share the type, so a whole state
// is compared at once.
struct State {
    int free0, free1;
    uint32_t active, available, pending, purge;
    bool operator==(const State&) const = default;
};

// Lets a failed EXPECT_EQ print both states by field name. It has to stay in State's namespace for
// gtest to find it by argument lookup.
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{free " << s.free0 << "," << s.free1 << " active " << s.active << " avail "
               << s.available << " pending " << s.pending << " purge " << s.purge << "}";
}

State Btp() {
    return {fpga_btp_table->slot[0].free,
            fpga_btp_table->slot[1].free,
            gBtpSlotInx,
            btp_available,
            btp_put_to_port,
            btp_purge_needed};
}

State Frq() {
    return {fpga_freq_table->slot[0].free,
            fpga_freq_table->slot[1].free,
            gFreqInx,
            freq_available,
            freq_put_to_port,
            freq_purge_needed};
}

// Declared apart from its definition to carry the format attribute, which has the compiler check
// the arguments against the format string.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    // Longer output is cut to 255 characters, so the reports are put together from several calls.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    return line;
}

// The values a test expects in the plan report, written out by hand. The sequence numbers are text
// because the report shows a buffer's last number even after the buffer is freed.
struct BtpCounts {
    const char* seq0;
    const char* seq1;
    unsigned fw, talvor, applied;
    int available, unavailable, to_fw, from_talvor, complete;
};

// Free flags and bus addresses are taken from the live table, so a report comparison does not test
// those two; the State comparisons cover the flags. %5s pads "Free" to the width of "!Free".
std::string BtpReport(const BtpCounts& c) {
    const char* flag[2] = {fpga_btp_table->slot[0].free ? "Free" : "!Free",
                           fpga_btp_table->slot[1].free ? "Free" : "!Free"};
    return "TP Seq. List[2]\n" +
           Text("\tTP[0] %5s: %s\tDMA Addr - 0x%x\n", flag[0], c.seq0,
                fpga_btp_table->slot[0].bus) +
           Text("\tTP[1] %5s: %s\tDMA Addr - 0x%x\n", flag[1], c.seq1,
                fpga_btp_table->slot[1].bus) +
           Text("Last TP From FW: 0x%x\nLast TP From Talvor: 0x%x\nLast BTP Applied: 0x%x\n", c.fw,
                c.talvor, c.applied) +
           Text("BTP Available: %d\nBTP Unavailable @Req: %d\nBTP Count to FW: %d\n", c.available,
                c.unavailable, c.to_fw) +
           Text("BTP From Talvor: %d\nBTP Update Complete (Buf Freed): %d\n", c.from_talvor,
                c.complete);
}

class FpgaBtpTest : public ::testing::Test {
  protected:
    // The order matters: Reset clears the simulated kernel, and the device must exist before the
    // module loads and looks for it. A failed ASSERT here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        Kapi::Reset();
        fpga_ = std::make_unique<Kapi::PciFpga>();
        ASSERT_EQ(Kapi::Load(kapi_module_fpga, {{"modem_type", 1}}), 0);
        ASSERT_NE(fpga_btp_table, nullptr);
        ASSERT_NE(fpga_freq_table, nullptr);
    }
    void TearDown() override {
        // The simulated device is still there during the unload, as fpga_ is destroyed with the
        // fixture, after TearDown. Whatever the module did not give back then shows up in
        // Leftovers.
        Kapi::Unload(kapi_module_fpga);
        EXPECT_EQ(Kapi::Leftovers(), std::vector<std::string>{});
    }
    // The last argument, 0, sends the plan through the user copy, which is what lets FaultUserCopy
    // make this write fail with -EFAULT.
    int WritePlan(const Bytes& plan) {
        return fpga_btp_data_slot_write(fpga_btp_table, plan.data(), plan.size(), 0);
    }
    // Sets the sequence number the next request reads. Plans and frequency tables are matched
    // against this same register, so set it before fpga_activate_next_btp or a freq-data write
    // that may activate a table.
    void Expect(uint16_t e) { fpga_->SetReg(0x90, e); }
    std::string Proc(const std::string& path, int count = 4096) {
        std::string text;
        Kapi::ProcRead(path, &text, 0, count);
        return text;
    }
    uint16_t SlotSeq(int i) const {
        return uint16_t(fpga_btp_table->slot[i].data[0] | fpga_btp_table->slot[i].data[1] << 8);
    }

    std::unique_ptr<Kapi::PciFpga> fpga_;
};

TEST_F(FpgaBtpTest, PlansWrittenRequestedAndCompleted) {
    EXPECT_EQ(Proc("fpga/pci/btp/btp-buf-info"), BtpReport({"0x0", "0x0", 0, 0, 0, 0, 0, 0, 0, 0}));

    // Three plans without a request: the third overwrites the first's buffer,
    // and it is still only two to apply.
    EXPECT_EQ(WritePlan(Plan(0x101, 100)), 100);
    EXPECT_EQ(Btp(), (State{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(WritePlan(Plan(0x102, 200)), 200);
    EXPECT_EQ(Btp(), (State{0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(WritePlan(Plan(0x103, 300)), 300);
    EXPECT_EQ(Btp(), (State{0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(SlotSeq(0), 0x103);
    EXPECT_EQ(fpga_btp_table->slot[0].length, 300u);
    EXPECT_EQ(SlotSeq(1), 0x102);
    // Three plans are counted as received although two are left to apply, since the overwritten
    // 0x101 stays in the total.
    EXPECT_EQ(Proc("fpga/pci/btp/btp-buf-info"),
              BtpReport({"0x103", "0x102", 0, 0x103, 0, 2, 0, 0, 3, 0}));

    // The request applies buffer 0; slot-data gives its plan, cut to the read.
    Expect(0x103);
    fpga_activate_next_btp();
    // The count drops from 2 to 1 at the request, but buffer 0 stays marked as filled until its
    // completion.
    EXPECT_EQ(Btp(), (State{0, 0, 0, 1, 1, 0}));
    const std::string active = Proc("fpga/pci/slot-data");
    ASSERT_EQ(active.size(), 300u);
    EXPECT_EQ(Bytes(active.begin(), active.end()), Plan(0x103, 300));
    EXPECT_EQ(Proc("fpga/pci/slot-data", 10).size(), 10u);

    // While the FPGA reads buffer 0 every write goes to buffer 1.
    EXPECT_EQ(WritePlan(Plan(0x104, 40)), 40);
    EXPECT_EQ(WritePlan(Plan(0x105, 40)), 40);
    EXPECT_EQ(SlotSeq(0), 0x103);
    EXPECT_EQ(SlotSeq(1), 0x105);
    // Still one to apply: 0x104 replaced 0x102, which was already counted, and 0x105 replaced
    // 0x104.
    EXPECT_EQ(Btp(), (State{0, 0, 0, 1, 1, 0}));

    // Its completion frees buffer 0; a second one finds nothing pending.
    fpga_btp_update_complete();
    EXPECT_EQ(Btp(), (State{1, 0, 0, 1, 0, 0}));
    fpga_btp_update_complete();
    // Five plans received, one given to the FPGA and one completion: the second call to
    // fpga_btp_update_complete added nothing.
    EXPECT_EQ(Proc("fpga/pci/btp/btp-buf-info"),
              BtpReport({"0x103", "0x105", 0x103, 0x105, 0x103, 1, 0, 1, 5, 1}));

    // The next request: buffer 0 is free (one less to apply), buffer 1 goes.
    Expect(0x105);
    fpga_activate_next_btp();
    EXPECT_EQ(Btp(), (State{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(debug_last_seq_num_applied, 0x105);
    // Two bytes, the bare sequence number, are enough for a plan.
    EXPECT_EQ(WritePlan(Plan(0x106, 2)), 2);
    EXPECT_EQ(SlotSeq(0), 0x106);
    EXPECT_EQ(Btp(), (State{0, 0, 1, 1, 1, 0}));
}

TEST_F(FpgaBtpTest, ARequestFindingNothingPurgesAndTheNextWriteTakesBufferZero) {
    // Both plans applied and done: the writer was left at buffer 1.
    EXPECT_EQ(WritePlan(Plan(1, 8)), 8);
    EXPECT_EQ(WritePlan(Plan(2, 8)), 8);
    // Request 1 takes buffer 0 and request 2 buffer 1. Completing in between frees the buffers one
    // by one, and the active index ends at 1.
    for (uint16_t e : {1, 2}) {
        Expect(e);
        fpga_activate_next_btp();
        fpga_btp_update_complete();
    }
    EXPECT_EQ(Btp(), (State{1, 1, 1, 0, 0, 0}));

    Expect(3);
    fpga_activate_next_btp();
    // The miss moves the active index back to 0 and sets the purge flag, which the following write
    // clears as it fills buffer 0.
    EXPECT_EQ(Btp(), (State{1, 1, 0, 0, 0, 1}));
    EXPECT_EQ(debug_btp_unavailable_count, 1u);
    EXPECT_EQ(WritePlan(Plan(4, 8)), 8);
    EXPECT_EQ(SlotSeq(0), 4);
    EXPECT_EQ(Btp(), (State{0, 1, 0, 1, 0, 0}));
}

TEST_F(FpgaBtpTest, RefusedWritesChangeNothing) {
    EXPECT_EQ(WritePlan(Plan(7, 2048)), 2048);
    const State before = Btp();
    const std::string report = Proc("fpga/pci/btp/btp-buf-info");
    struct Case {
        Bytes plan;
        int result;
    };
    // An odd length is refused before the size is looked at: 2049 is both odd and too long and
    // gives -EINVAL, while 2050 is even and gives -ENOSPC.
    for (const Case& c : std::vector<Case>{
             {Plan(1, 3), -EINVAL}, {Plan(1, 2049), -EINVAL}, {Plan(1, 2050), -ENOSPC}}) {
        EXPECT_EQ(WritePlan(c.plan), c.result) << c.plan.size();
    }
    EXPECT_EQ(Btp(), before);
    // The report also holds the received count and the last number, so refused writes must leave
    // those alone too.
    EXPECT_EQ(Proc("fpga/pci/btp/btp-buf-info"), report);

    // A fault copying the plan in: the buffer was chosen, nothing is counted.
    Kapi::FaultUserCopy(1);
    EXPECT_EQ(WritePlan(Plan(9, 16)), -EFAULT);
    EXPECT_EQ(Btp(), before);
    EXPECT_EQ(debug_btp_applied_from_talvor_count, 1u);

    const Bytes plan = Plan(9, 16);
    // With 1 as the last argument the same plan goes in. It waits in the other buffer, so the
    // reads below must give plan 7, the active one, and not the latest written.
    EXPECT_EQ(fpga_btp_data_slot_write(fpga_btp_table, plan.data(), plan.size(), 1), 16);
    Bytes out(16);
    Expect(7);
    fpga_activate_next_btp();
    Kapi::FaultUserCopy(1);
    // The injected fault hits one copy; the same read repeated right after it succeeds.
    EXPECT_EQ(fpga_btp_data_slot_read(fpga_btp_table, out.data(), 16, 0), -EFAULT);
    EXPECT_EQ(fpga_btp_data_slot_read(fpga_btp_table, out.data(), 16, 0), 16);
    EXPECT_EQ(out, Plan(7, 16, 0x5a));

    // slot-data ignores writes.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/slot-data", "abcd"), 0);
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/btp/btp-buf-info", "abcd"), 4);
}

TEST_F(FpgaBtpTest, FrequencyWritesLengthsAndTheFirstActivation) {
    struct Case {
        std::string text;
        long result;
    };
    // In order: 3 bytes, too short for the sequence word; 6 bytes, a broken entry; 261 bytes,
    // broken and too long, where -EINVAL wins; 268 bytes, whole entries but over the 256 a buffer
    // holds.
    const std::vector<Case> cases = {
        {Freq(1, 0).substr(0, 3), -EINVAL},
        {Freq(1, 0) + "ab", -EINVAL},
        {Freq(1, 32) + "x", -EINVAL},
        {Freq(1, 33), -ENOSPC},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", c.text), c.result) << c.text.size();
    }
    EXPECT_EQ(Frq(), (State{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(fpga_btp_freq_init, 0);

    // The first table: the FPGA expects 3, the table is 9, nothing to apply.
    Expect(3);
    // Until fpga_btp_freq_init is set, a write through freq-data also tries to apply a table. This
    // try finds no match for 3, which counts one unavailable, and table 9 stays to be applied.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", Freq(9, 0)), 4);
    EXPECT_EQ(Frq(), (State{0, 1, 0, 1, 0, 0}));
    EXPECT_EQ(fpga_btp_freq_init, 0);
    EXPECT_EQ(debug_freq_unavailable_count, 1u);

    // The expected one goes to the FPGA at once.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", Freq(3, 32, 'a')), 260);
    // Table 3 went into buffer 1 and straight to the FPGA; the one still counted is table 9 in
    // buffer 0.
    EXPECT_EQ(Frq(), (State{0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(fpga_btp_freq_init, 1);
    // The read gives the 256 bytes of entries without the 4-byte sequence word.
    EXPECT_EQ(Proc("fpga/pci/freq-data"), std::string(256, 'a'));
    EXPECT_EQ(Proc("fpga/pci/freq-data", 5), std::string(5, 'a'));

    // Later tables wait for a request; the active one is never written.
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", Freq(4, 1, 'b')), 12);
    EXPECT_EQ(Kapi::ProcWrite("fpga/pci/freq-data", Freq(5, 1, 'c')), 12);
    EXPECT_EQ(fpga_freq_table->slot[0].seq, 5u);
    EXPECT_EQ(fpga_freq_table->slot[1].seq, 3u);
    EXPECT_EQ(Frq(), (State{0, 0, 1, 1, 1, 0}));

    // A detach and a new attach: fresh buffers, the activation flag cleared.
    fpga_pci_unload();
    EXPECT_EQ(fpga_btp_table, nullptr);
    EXPECT_EQ(fpga_btp_freq_init, 0);
    ASSERT_EQ(fpga_pci_reload(), 0);
    ASSERT_NE(fpga_freq_table, nullptr);
    EXPECT_EQ(fpga_btp_freq_init, 0);
    EXPECT_EQ(Frq().free0 + Frq().free1, 2);
    // Tables 9, 3, 4 and 5; the four refused writes were not counted.
    EXPECT_EQ(debug_freq_applied_from_talvor_count, 4u);  // counters outlive it
}

TEST_F(FpgaBtpTest, FrequencyRequestsMatchFreeStaleOnesAndComplete) {
    // Nothing to apply: the frequency side is left alone.
    EXPECT_EQ(WritePlan(Plan(1, 4)), 4);
    Expect(8);
    // One call serves both sides: it looks for a plan and for a frequency table. With no table
    // waiting, not even the unavailable count moves.
    fpga_activate_next_btp();
    EXPECT_EQ(debug_freq_unavailable_count, 0u);

    // Writes to the table directly, because a freq-data write would try to apply it at once while
    // fpga_btp_freq_init is 0.
    auto write = [](uint32_t word) {
        const std::string text = Freq(word, 1);
        return fpga_btp_data_freq_write(fpga_freq_table, text.data(), text.size(), 1);
    };
    fpga_freq_table->slot[0].free = fpga_freq_table->slot[1].free = 1;
    freq_available = 0;

    // 5 for a request of 7 stays (7 is not above 5 + 2), and nothing matches.
    EXPECT_EQ(write(5), 12);
    Expect(7);
    fpga_activate_next_btp();
    // Buffer 0 stays filled but is no longer counted as one to apply, and the purge flag is set
    // for the next write.
    EXPECT_EQ(Frq(), (State{0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(debug_freq_unavailable_count, 1u);

    // The purge frees both; 5 for a request of 8 is freed, 8 is applied.
    EXPECT_EQ(write(5), 12);
    EXPECT_EQ(write(8), 12);
    EXPECT_EQ(Frq(), (State{0, 0, 0, 2, 0, 0}));
    Expect(8);
    fpga_activate_next_btp();
    // 8 is above 5 + 2, so buffer 0 is freed as stale and buffer 1 applied, each taking one off
    // the count of 2.
    EXPECT_EQ(Frq(), (State{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(debug_freq_last_seq_num_applied, 8);

    // A word with the top bit set matches any request.
    EXPECT_EQ(write(0x80000000u | 0x1234), 12);
    fpga_freq_update_complete();
    // Completion frees buffer 1, but the active index stays there until the next request moves it.
    EXPECT_EQ(Frq(), (State{0, 1, 1, 1, 0, 0}));
    Expect(0x99);
    fpga_activate_next_btp();
    EXPECT_EQ(Frq(), (State{0, 1, 0, 0, 1, 0}));

    // Four tables were written (5, 5, 8 and 0x80001234) and two applied, the second still without
    // its completion. The received number keeps its top bit, while the applied one is shown
    // without it.
    const std::string report =
        "Freq. Seq. List[2]\n" +
        Text("\tFreq[0] !Free: 0x80001234\tDMA Addr - 0x%x\n", fpga_freq_table->slot[0].bus) +
        Text("\tFreq[1]  Free: 0x8\tDMA Addr - 0x%x\n", fpga_freq_table->slot[1].bus) +
        "Last Freq. From FW: 0x99\nLast Freq. From Talvor: 0x80001234\n"
        "Last Freq. Applied: 0x1234\nFreq Available: 0\nFreq Unavailable @Req: 1\n"
        "Freq Count to FW: 2\nFreq From Talvor: 4\nFreq Update Complete (Buf Freed): 1\n"
        "Freq Appl. W/O Seq. Num: 1\n";
    EXPECT_EQ(Proc("fpga/pci/btp/freq-buf-info"), report);
    // A short page holds the report's start.
    EXPECT_EQ(Proc("fpga/pci/btp/freq-buf-info", 30), report.substr(0, 29));
}

}  // namespace
