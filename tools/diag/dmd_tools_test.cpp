#include "tools/diag/dmd_tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/core/sys_path.h"
#include "tools/testing/run_program.h"

namespace Morvane::Diag {
namespace {

using Testing::ReadText;
using Testing::TempFolder;
using Testing::WriteText;

// A few registers of made-up names where the real table's lie, a field among
// them, the CFR2x entries out of address order as the chip's table has them,
// and a last register at the real table's last address.
const RegisterEntry kFixture[] = {
    {"sys/RSTV0900_MID", 0xF100},
    {"sys/FSTV0900_MID_FIELD", 0xF100000F},
    {"dmd/RSTV0900_P1_LASTDMD", 0xF525},
    {"dvbs1/RSTV0900_P1_FIRSTS1", 0xF532},
    {"tst/RSTV0900_TSTRES0", 0xFF11},
    {"dmd/RSTV0900_P1_CFR22", 0xF493},
    {"dmd/FSTV0900_P1_CFR_FIELD", 0xF49301FF},
    {"dmd/RSTV0900_P1_CFR21", 0xF494},
    {"dmd/RSTV0900_P1_CFR20", 0xF495},
    {"tst/RSTV0900_TSTOUT", 0xFF12},
    {"tst/RSTV0900_TSTLAST", 0xFF44},
    {nullptr, 0},
};

TEST(RegisterList, TunerFirstThenTheDemodulatorsRegistersInTableOrder) {
    std::vector<RegAddr> list = BuildRegAddr(stb6100_addr_entries, kFixture);
    ASSERT_EQ(list.size(), 12u + 9u);
    EXPECT_STREQ(list[0].m_name, "RSTB6100_LOCK");
    EXPECT_STREQ(list[11].m_name, "RSTB6100_TEST3");
    EXPECT_EQ(list[11].m_address, 0xBu);
    std::vector<uint32_t> addresses;
    for (size_t i = 12; i < list.size(); ++i) addresses.push_back(list[i].m_address);
    EXPECT_EQ(addresses, (std::vector<uint32_t>{0xF100, 0xF525, 0xF532, 0xFF11, 0xF493, 0xF494,
                                                0xF495, 0xFF12, 0xFF44}));
    EXPECT_EQ(RegisterFile(list[0]), "/proc/st/stb6100/RSTB6100_LOCK");
    EXPECT_EQ(RegisterFile(list[12]), "/proc/st/stv0900/sys/RSTV0900_MID");
}

TEST(RegisterList, BuiltInTablesKeepTheirShape) {
    std::vector<RegAddr> list = BuildRegAddr(stb6100_addr_entries, stv0900_addr_entries);
    const char* const tuner[] = {"RSTB6100_LOCK", "RSTB6100_VCO",  "RSTB6100_NI",
                                 "RSTB6100_NF",   "RSTB6100_K",    "RSTB6100_G",
                                 "RSTB6100_F",    "RSTB6100_DLB",  "RSTB6100_TEST1",
                                 "RSTB6100_FCCK", "RSTB6100_LPEN", "RSTB6100_TEST3"};
    for (uint32_t i = 0; i < 12; ++i) {
        EXPECT_STREQ(list[i].m_name, tuner[i]);
        EXPECT_EQ(list[i].m_address, i);
    }
    // Every demodulator entry's group is its address's, fields by their register's.
    size_t count = 0;
    for (const RegisterEntry* entry = stv0900_addr_entries; entry->m_name; ++entry, ++count) {
        const uint32_t address = entry->m_id > 0xFFFF ? entry->m_id >> 16 : entry->m_id;
        const char* group = Stv0900Group(address);
        ASSERT_NE(group, nullptr) << entry->m_name;
        const std::string name = entry->m_name;
        EXPECT_EQ(name.substr(0, name.find('/')), group) << name;
        EXPECT_EQ(name.substr(name.find('/') + 1, 1), entry->m_id > 0xFFFF ? "F" : "R") << name;
    }
    EXPECT_STREQ(list[12].m_name, "sys/RSTV0900_MID");
    EXPECT_EQ(list[12].m_address, 0xF100u);

    // The published definitions, as make_stv0900_registers.py took them: the
    // shared registers, path 1's and path 2's I2C repeater, each register's
    // fields after it, ascending but for CFR22 to CFR20 behind TSTRES0.
    size_t registers = 0;
    uint32_t register_address = 0;
    std::vector<std::string> order;
    for (const RegisterEntry* entry = stv0900_addr_entries; entry->m_name; ++entry) {
        const std::string name = entry->m_name;
        if (entry->m_id <= 0xFFFF) {
            ++registers;
            register_address = entry->m_id;
            order.push_back(name);
            EXPECT_TRUE(name.find("_P2_") == std::string::npos || name == "sys/RSTV0900_P2_I2CRPT")
                << name;
            continue;
        }
        EXPECT_EQ(entry->m_id >> 16, register_address) << name;
        EXPECT_NE(entry->m_id & 0xFFFF, 0u) << name;
        EXPECT_LE(entry->m_id & 0xFFFF, 0x1FFu) << name;  // at most 9 bits
    }
    EXPECT_EQ(count, 1319u);
    EXPECT_EQ(registers, 427u);
    EXPECT_EQ(list.size(), 12u + 427u);
    const std::vector<std::string> tail(order.end() - 4, order.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"tst/RSTV0900_TSTRES0", "dmd/RSTV0900_P1_CFR22",
                                              "dmd/RSTV0900_P1_CFR21", "dmd/RSTV0900_P1_CFR20"}));
    for (size_t i = 13; i + 3 < list.size(); ++i)
        EXPECT_LE(list[i - 1].m_address, list[i].m_address) << list[i].m_name;
}

TEST(RegisterList, GroupsFollowTheAddress) {
    struct Case {
        uint32_t m_address;
        const char* m_group;
    };
    const Case cases[] = {
        {0xF100, "sys"}, {0xF169, "sys"},   {0xF16A, nullptr}, {0xF170, "fsk"},   {0xF188, "fsk"},
        {0xF1A0, "dis"}, {0xF1AD, "dis"},   {0xF1B3, "sys"},   {0xF1E3, "sys"},   {0xF216, "dmd"},
        {0xF525, "dmd"}, {0xF532, "dvbs1"}, {0xF545, "dvbs1"}, {0xF550, "dvbs2"}, {0xF56F, "dvbs2"},
        {0xF570, "ts"},  {0xF670, "ts"},    {0xFA03, "dvbs2"}, {0xFA98, "dvbs2"}, {0xFF11, "tst"},
        {0xFF44, "tst"}, {0xFF45, nullptr}, {0xF0FF, nullptr},
    };
    for (const Case& c : cases) {
        const char* group = Stv0900Group(c.m_address);
        EXPECT_EQ(group ? std::string(group) : "none", c.m_group ? c.m_group : "none")
            << std::hex << c.m_address;
    }
}

class DmdTools : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv(kSysRootVariable, m_root.Dir().c_str(), 1);
        m_list = BuildRegAddr(stb6100_addr_entries, kFixture);
        for (const RegAddr& entry : m_list) Register(entry.m_name, entry.m_address, "0\n");
    }
    void TearDown() override { unsetenv(kSysRootVariable); }
    std::string PathOf(const char* name, uint32_t address) {
        return m_root.Dir() + RegisterFile({name, address});
    }
    void Register(const char* name, uint32_t address, const std::string& text) {
        const std::string path = PathOf(name, address);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteText(path, text);
    }
    struct Result {
        int m_status;
        std::string m_out;
        std::string m_err;
    };
    Result Run(bool write, std::vector<std::string> args) {
        args.insert(args.begin(), write ? "dmdwrite" : "dmdread");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        char* out_text = nullptr;
        char* err_text = nullptr;
        size_t out_size = 0;
        size_t err_size = 0;
        FILE* out = open_memstream(&out_text, &out_size);
        FILE* err = open_memstream(&err_text, &err_size);
        const int argc = static_cast<int>(args.size());
        Result result;
        result.m_status = write ? DmdwriteRun(argc, argv.data(), m_list, out, err)
                                : DmdreadRun(argc, argv.data(), m_list, out, err);
        fclose(out);
        fclose(err);
        result.m_out.assign(out_text, out_size);
        result.m_err.assign(err_text, err_size);
        free(out_text);
        free(err_text);
        return result;
    }
    TempFolder m_root;
    std::vector<RegAddr> m_list;
};

TEST_F(DmdTools, ReadWalksTheListFromTheAddress) {
    Register("sys/RSTV0900_MID", 0xF100, "300\n");  // low 8 bits: 0x2c
    Register("RSTB6100_VCO", 1, "17");
    Register("RSTB6100_NI", 2, "255\n");
    Register("dvbs1/RSTV0900_P1_FIRSTS1", 0xF532, "1");
    struct Case {
        std::vector<std::string> m_args;
        std::string m_out;
    };
    const Case cases[] = {
        {{"f100"}, "0xf100: 0x2c\n"},
        {{"0xF100"}, "0xf100: 0x2c\n"},
        // Only the low 16 bits count.
        {{"1f100"}, "0xf100: 0x2c\n"},
        {{"0", "3"}, "0x0: 0x0\n0x1: 0x11\n0x2: 0xff\n"},
        {{"f525", "2"}, "0xf525: 0x0\n0xf532: 0x1\n"},
        // The list's order, not the addresses': CFR22 to CFR20 follow TSTRES0.
        {{"ff11", "5"}, "0xff11: 0x0\n0xf493: 0x0\n0xf494: 0x0\n0xf495: 0x0\n0xff12: 0x0\n"},
        {{"ff44", "5"}, "0xff44: 0x0\n"},
        {{"b", "2"}, "0xb: 0x0\n0xf100: 0x2c\n"},
        {{"f100", "0"}, "0xf100: 0x2c\n"},
        {{"f100", "-3"}, "0xf100: 0x2c\n"},
    };
    for (const Case& c : cases) {
        Result result = Run(false, c.m_args);
        EXPECT_EQ(result.m_status, 0) << testing::PrintToString(c.m_args);
        EXPECT_EQ(result.m_out, c.m_out) << testing::PrintToString(c.m_args);
        EXPECT_EQ(result.m_err, "") << testing::PrintToString(c.m_args);
    }
}

TEST_F(DmdTools, ReadOutsideTheListOrBetweenItsAddresses) {
    Result above = Run(false, {"ff45"});
    EXPECT_EQ(above.m_status, 1);
    EXPECT_EQ(above.m_err,
              "dmdread: error.  Address out of range min[0x0] addr[0xff45] max[0xff44]\n");
    EXPECT_EQ(above.m_out, "");
    Result missing = Run(false, {"c"});
    EXPECT_EQ(missing.m_status, 0);
    EXPECT_EQ(missing.m_err, "dmdread: ERROR: address [0xc] does not exist\n");
    EXPECT_EQ(missing.m_out, "");
    // A field's id is no address: its low 16 bits are its mask.
    Result field = Run(false, {"f100000f"});
    EXPECT_EQ(field.m_status, 0);
    EXPECT_EQ(field.m_err, "dmdread: ERROR: address [0xf] does not exist\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"zz"}, {"f100", "2x"}, {"0x"}}) {
        Result usage = Run(false, args);
        EXPECT_EQ(usage.m_status, 1);
        EXPECT_EQ(usage.m_err.rfind("Usage: dmdread <address> [#] [cspenable]\n\n\t(", 0), 0u)
            << usage.m_err;
        EXPECT_EQ(usage.m_err.substr(usage.m_err.size() - 2), ")\n");
    }
}

// The range is the lowest to the highest address, wherever the table puts
// them: a last entry below the highest leaves the registers above it in range.
TEST_F(DmdTools, RangeIsTheHighestAddressNotTheLastEntrys) {
    const RegisterEntry ends_low[] = {
        {"sys/RSTV0900_MID", 0xF100},
        {"tst/RSTV0900_TSTRES0", 0xFF11},
        {"dmd/RSTV0900_P1_CFR22", 0xF493},
        {"dmd/RSTV0900_P1_CFR20", 0xF495},
        {nullptr, 0},
    };
    m_list = BuildRegAddr(stb6100_addr_entries, ends_low);
    Result top = Run(false, {"ff11", "2"});
    EXPECT_EQ(top.m_status, 0);
    EXPECT_EQ(top.m_out, "0xff11: 0x0\n0xf493: 0x0\n");
    Result above = Run(false, {"ff12"});
    EXPECT_EQ(above.m_status, 1);
    EXPECT_EQ(above.m_err,
              "dmdread: error.  Address out of range min[0x0] addr[0xff12] max[0xff11]\n");
}

TEST_F(DmdTools, UnreadableRegisterShowsAllOnesAndFailsTheRun) {
    std::filesystem::remove(PathOf("RSTB6100_VCO", 1));
    Register("RSTB6100_NI", 2, "busy\n");
    Register("RSTB6100_NF", 3, "9\n");
    Result result = Run(false, {"1", "3"});
    EXPECT_EQ(result.m_status, 1);
    EXPECT_EQ(result.m_out, "0x1: 0xff\n0x2: 0xff\n0x3: 0x9\n");
    EXPECT_EQ(result.m_err,
              "dmdread: error.  invalid address [/proc/st/stb6100/RSTB6100_VCO]\n"
              "dmdread: error.  no number in [/proc/st/stb6100/RSTB6100_NI]\n");
}

TEST_F(DmdTools, WriteTakesTheLowEightBitsAsDecimalText) {
    Result result = Run(true, {"f100", "1ff"});
    EXPECT_EQ(result.m_status, 0);
    EXPECT_EQ(result.m_out, "0xf100 setto 0xff\n");
    EXPECT_EQ(ReadText(PathOf("sys/RSTV0900_MID", 0xF100)), "255");
    EXPECT_EQ(Run(true, {"0xA", "0x07"}).m_out, "0xa setto 0x7\n");
    EXPECT_EQ(ReadText(PathOf("RSTB6100_LPEN", 0xA)), "7");
    // No register there: nothing at all.
    Result none = Run(true, {"c", "1"});
    EXPECT_EQ(none.m_status, 0);
    EXPECT_EQ(none.m_out + none.m_err, "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"f100"}, {"f100", "g"}}) {
        Result usage = Run(true, args);
        EXPECT_EQ(usage.m_status, 1);
        EXPECT_EQ(usage.m_err.rfind("Usage: dmdwrite <address> <value> [cspenable]\n\n\t(", 0), 0u);
    }
}

TEST_F(DmdTools, FailedWriteKeepsItsLineAndFailsTheRun) {
    std::filesystem::remove_all(m_root / "proc/st/stv0900/sys");
    Result result = Run(true, {"f100", "1"});
    EXPECT_EQ(result.m_status, 1);
    EXPECT_EQ(result.m_out, "0xf100 setto 0x1\n");
    EXPECT_EQ(result.m_err,
              "dmdwrite: error.  invalid address [/proc/st/stv0900/sys/RSTV0900_MID]\n");
    // Opened, but the text cannot be written.
    const std::string lock = PathOf("RSTB6100_LOCK", 0);
    std::filesystem::remove(lock);
    std::filesystem::create_symlink("/dev/full", lock);
    Result full = Run(true, {"0", "5"});
    EXPECT_EQ(full.m_status, 1);
    EXPECT_EQ(full.m_out, "0x0 setto 0x5\n");
    EXPECT_EQ(full.m_err, "dmdwrite: error.  could not write [/proc/st/stb6100/RSTB6100_LOCK]\n");
}

}  // namespace
}  // namespace Morvane::Diag
