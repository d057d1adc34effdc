/*
 * Exercises the field port through ProcEntry, the way board code reaches it, and then the
 * replaceable board wait. One test puts a table-driven chip over a temporary file root and checks
 * which side answers. Another fixes the order in which the recording port answers reads. The port
 * is process-wide state, so a test that installs one must put the files back before its port goes
 * away.
 */
#include "board/field_port.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/board_test_support.h"
#include "board/board_wait.h"
#include "board/proc_entry.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::FieldWrite;
using Morvane::Testing::Put;
using Morvane::Testing::RecordingFieldPort;
using Morvane::Testing::Slurp;
using Morvane::Testing::TempSysRoot;

// Answers the fields under its prefix from a table and notes what is written.
class TableChip : public Morvane::FieldChip {
  public:
    explicit TableChip(std::string prefix) : m_prefix(std::move(prefix)) {}
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    bool Owns(const char* path) const override { return std::string(path).rfind(m_prefix, 0) == 0; }
    bool Read(const char* path, int, uint32_t& out) override {
        auto found = m_values.find(path);
        if (found == m_values.end()) return false;
        out = found->second;
        return true;
    }
    bool Write(const char* path, uint32_t value) override {
        m_writes.push_back({path, value});
        m_values[path] = value + 1;  // a chip need not read back what it took
        return true;
    }

    std::string m_prefix;
    std::map<std::string, uint32_t> m_values;
    std::vector<FieldWrite> m_writes;
};

TEST(FieldPort, ChipsAnswerTheirOwnFieldsAndTheRestStayFiles) {
    TempSysRoot root;
    ASSERT_FALSE(root.Dir().empty());
    std::filesystem::create_directories(root.Dir() + "/proc/fpga/hdlc");
    Put(root.Dir() + "/proc/fpga/hdlc/ram/clear", "5");
    // The file above lies outside this prefix, so the two fields of the test take different
    // routes.
    TableChip chip("/proc/fpga/pll/");
    chip.m_values["/proc/fpga/pll/lock"] = 1;
    Morvane::ChipFieldPort chips;
    chips.AddChip(&chip);
    Morvane::SetFieldPort(&chips);

    ProcEntry lock("pll/lock");
    uint32_t value = 0;
    EXPECT_TRUE(lock.Get("/proc/fpga/", value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(lock.Set("/proc/fpga/", 7));
    // The chip logs the full path, the directory and the entry name joined, with the 7 as given
    // rather than the 8 it stored.
    EXPECT_EQ(chip.m_writes, (std::vector<FieldWrite>{{"/proc/fpga/pll/lock", 7}}));
    // The write stopped at the chip: nothing appeared under the temporary root.
    EXPECT_FALSE(std::filesystem::exists(root.Dir() + "/proc/fpga/pll/lock"));

    ProcEntry clear("ram/clear");
    ASSERT_TRUE(clear.Get("/proc/fpga/hdlc/", value));
    EXPECT_EQ(value, 5u);
    EXPECT_TRUE(clear.Set("/proc/fpga/hdlc/", 0));
    // The file held "5"; the write replaced the text instead of adding to it.
    EXPECT_EQ(Slurp(root.Dir() + "/proc/fpga/hdlc/ram/clear"), "0");

    chips.RemoveChip(&chip);
    EXPECT_FALSE(lock.Get("/proc/fpga/", value));  // no chip, no file
    // The chips object is local to this test, so the global pointer has to be reset before it is
    // destroyed.
    Morvane::SetFieldPort(nullptr);
    EXPECT_EQ(&Morvane::GetFieldPort(), &Morvane::FieldFiles());
}

TEST(FieldPort, RecordingPortScriptsReadsLogsWritesAndMissesPaths) {
    // Constructing the recording port is enough to route ProcEntry to it; no SetFieldPort call is
    // made here.
    RecordingFieldPort port;
    ProcEntry field("agc/en");
    uint32_t value = 99;
    EXPECT_FALSE(field.Get("/proc/fpga/pcibrd/", value));  // nothing scripted or written
    EXPECT_EQ(value, 99u);
    // The reads that follow give 3, then 4 although 8 was written in between, and 8 once the
    // script has run out.
    port.Script("/proc/fpga/pcibrd/agc/en", {3, 4});
    ASSERT_TRUE(field.Get("/proc/fpga/pcibrd/", value));
    EXPECT_EQ(value, 3u);
    ASSERT_TRUE(field.Set("/proc/fpga/pcibrd/", 8));
    ASSERT_TRUE(field.Get("/proc/fpga/pcibrd/", value));
    EXPECT_EQ(value, 4u);  // the script comes before what was written
    ASSERT_TRUE(field.Get("/proc/fpga/pcibrd/", value));
    EXPECT_EQ(value, 8u);
    port.Missing("/proc/fpga/pcibrd/agc/sense");
    EXPECT_FALSE(ProcEntry("agc/sense").Set("/proc/fpga/pcibrd/", 1));
    // The refused write to agc/sense is not in the log, and taking the log also empties it.
    EXPECT_EQ(port.Take(), (std::vector<FieldWrite>{{"/proc/fpga/pcibrd/agc/en", 8}}));
    EXPECT_TRUE(port.m_log.empty());
}

TEST(BoardWait, InstalledWaitTakesEveryWaitAndNullSleepsForReal) {
    {
        Morvane::Testing::RecordedWaits waits;
        Morvane::BoardWaitMs(500);
        Morvane::BoardWaitMs(0);
        EXPECT_EQ(waits.Waits(), (std::vector<uint32_t>{500, 0}));
    }
    // The real sleep of 0 ms returns at once.
    Morvane::BoardWaitMs(0);
    // Still two entries, so the wait made after the block was not recorded.
    EXPECT_TRUE(Morvane::Testing::RecordedWaits::Waits().size() == 2);
}

}  // namespace
