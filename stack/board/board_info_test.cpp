/*
 * Tests the board record and the interface probes against files in a temporary system root. The
 * record tests write board files, call Load or one of the readers, then compare what was stored
 * with the expected values. As the record is shared by the whole process, they also check that a
 * second Load keeps nothing from the first. The probe tests use the loopback interface, which
 * needs a packet socket, and a simulated interface made of files, which runs without that check.
 */
#include "stack/board/board_info.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "foundation/testing/test_support.h"
#include "net/os/interface_seam.h"

namespace Morvane {
namespace {

using Testing::Put;
using Testing::TempSysRoot;
using Testing::TraceCapture;

using Files = std::map<std::string, std::string>;

// Writes each file under /proc/board_info of the root, or under the
// configuration directory for the names holding "opt", as the driver would.
void WriteBoardFiles(const TempSysRoot& root, const Files& files) {
    for (const auto& [name, text] : files) {
        const char* dir =
            name.find("opt") != std::string::npos ? "/etc/morvane/talvor/" : "/proc/board_info/";
        Put(root.Dir() + dir + name, text);
    }
}

// The four files every record starts with, for a model.
Files Base(const std::string& model) {
    // There is no serial_number here, so loading this set unchanged fails at the serial read. The
    // model text is passed as given, which lets a case add a newline, blanks or letters to it.
    return {{"assembly_part_number", "ASSY-0042-B\n"},
            {"board_revision", "3\n"},
            {"cpu_type", "ixp425\n"},
            {"model_number", model}};
}

// Takes files by value, so the caller's set is untouched. A name already present is replaced: that
// is how a case puts its own cpu_type in place of the one from Base.
Files With(Files files, const Files& more) {
    for (const auto& [name, text] : more) files[name] = text;
    return files;
}

// Erasing a name that is not in the set changes nothing.
Files Without(Files files, const std::string& name) {
    files.erase(name);
    return files;
}

// One row of the table: the files to write, the result expected from Load, then the getters'
// values in the order of the fields. The values are checked on failed loads too, since they show
// where the chain stopped.
struct LoadCase {
    const char* what;
    Files files;
    bool loaded;
    uint32_t model, serial, board_serial, family, sub_id, tx_analog, attenuator;
    bool trace;  // the Vorna EEPROM line
};

TEST(BoardInfoTest, LoadFollowsTheChainOfReads) {
    // The rows cover each source of the serial and each way to end the chain. With model 129,
    // switch 1 and no serial_number.opt, Load fails with serial 0 and board serial 777; without
    // the switch file it also fails, but the serial is 777. Without cpu_type the model is never
    // read, so the model, family and serial are 0 and the section type is 1.
    const LoadCase cases[] = {
        {"model 104", With(Base("104\n"), {{"serial_number", "5555\n"}}), true, 104, 5555, 0, 1, 0,
         1, 0, false},
        {"model 100: family 2", With(Base("100"), {{"serial_number", "7"}}), true, 100, 7, 0, 2, 0,
         1, 0, false},
        {"129, external serial off: the board's own",
         With(Base("129"), {{"serial_number", "777"}, {"external_serial_enable", "0\n"}}), true,
         129, 777, 777, 1, 0, 1, 0, false},
        {"129, external serial on: from the configuration directory",
         With(Base("129"), {{"serial_number", "777"},
                            {"external_serial_enable", "1\n"},
                            {"serial_number.opt", "4711\n"}}),
         true, 129, 4711, 777, 1, 0, 1, 0, false},
        {"129, external serial on, no serial_number.opt",
         With(Base("129"), {{"serial_number", "777"}, {"external_serial_enable", "1"}}), false, 129,
         0, 777, 1, 0, 1, 0, false},
        {"129 without the switch file: the board's own serial, but a failed load",
         With(Base("129"), {{"serial_number", "777"}}), false, 129, 777, 777, 1, 0, 1, 0, false},
        {"147 has no sub-functional id; section type 4",
         With(
             Base("147"),
             {{"serial_number", "1"}, {"sub_functional_id", "3"}, {"tx_analog_section_type", "4"}}),
         true, 147, 1, 0, 6, 0, 4, 1, false},
        {"156 with section type 6",
         With(
             Base("156"),
             {{"serial_number", "2"}, {"sub_functional_id", "5"}, {"tx_analog_section_type", "6"}}),
         true, 156, 2, 0, 6, 5, 6, 2, false},
        {"160 with section type 7: none, and the trace",
         With(
             Base("160"),
             {{"serial_number", "2"}, {"sub_functional_id", "1"}, {"tx_analog_section_type", "7"}}),
         true, 160, 2, 0, 6, 1, 7, 0, true},
        {"139 with section type 5",
         With(Base("139"), {{"serial_number", "2"}, {"tx_analog_section_type", "5"}}), true, 139, 2,
         0, 6, 0, 5, 0, false},
        {"146 without its sub-functional id stops before the section type",
         With(Base("146"), {{"serial_number", "2"}, {"tx_analog_section_type", "4"}}), false, 146,
         2, 0, 6, 0, 0, 0, true},
        {"model text: a blank, 156, then letters",
         With(
             Base(" 156abc"),
             {{"serial_number", "9"}, {"sub_functional_id", "0"}, {"tx_analog_section_type", "1"}}),
         true, 156, 9, 0, 6, 0, 1, 0, false},
        {"no cpu_type: model 0, family 0",
         Without(With(Base("104"), {{"serial_number", "1"}}), "cpu_type"), false, 0, 0, 0, 0, 0, 1,
         0, false},
        {"no serial_number", Base("104"), false, 104, 0, 0, 1, 0, 1, 0, false},
        {"an unknown model", With(Base("77"), {{"serial_number", "1"}}), true, 77, 1, 0, 0, 0, 1, 0,
         false},
    };
    // One record for all cases, in turn: each Load must start from nothing.
    for (const LoadCase& c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE(c.what);
        // A new root for each row, so that a file written for an earlier row cannot stand in for
        // one that this row leaves out.
        TempSysRoot root;
        WriteBoardFiles(root, c.files);
        // Must exist before Load runs, as the attenuator line is traced during the load.
        TraceCapture trace;
        EXPECT_EQ(BoardInfo::Load(), c.loaded);
        EXPECT_EQ(BoardInfo::GetModelNumber(), c.model);
        EXPECT_EQ(BoardInfo::GetSerialNumber(), c.serial);
        EXPECT_EQ(BoardInfo::GetBoardSerialNumber(), c.board_serial);
        EXPECT_EQ(BoardInfo::GetBoardFamily(), c.family);
        EXPECT_EQ(BoardInfo::GetSubFunctionalId(), c.sub_id);
        EXPECT_EQ(BoardInfo::GetTxAnalogSectionType(), c.tx_analog);
        EXPECT_EQ(BoardInfo::GetSecondaryAttenuatorType(), c.attenuator);
        EXPECT_EQ(BoardInfo::IsKestromModel(), c.model == 129);
        // Counts the line, so a repeated trace fails as well. Model 146 without its sub-functional
        // id expects it once: the section type is never read and stays 0, which is not a known
        // type.
        EXPECT_EQ(trace.Count(0,
                              "Vorna EEPROM is not properly configured, defaulting to no "
                              "secondary attenuator\n"),
                  c.trace ? 1 : 0);
    }
}

// Checks that long texts are cut to their field size, and that a shorter text replaces a longer
// one completely.
TEST(BoardInfoTest, TextsKeepTheirNewlineAndTheirLimit) {
    TempSysRoot root;
    // Longer than the 64-byte field, so 63 characters and the NUL are expected to remain.
    const std::string part(80, 'P');
    WriteBoardFiles(root, With(Base("104"), {{"serial_number", "1"},
                                             {"assembly_part_number", part},
                                             {"cpu_type", "a-cpu-name-of-20ch\n"}}));
    ASSERT_TRUE(BoardInfo::Load());
    // The std::string on the right makes this a comparison of contents, not of pointers.
    EXPECT_EQ(BoardInfo::GetAssemblyPartNumber(), std::string(63, 'P'));
    // The field has 16 bytes: the first 15 characters stay, and the rest is lost together with the
    // newline.
    EXPECT_STREQ(BoardInfo::GetCpuType(), "a-cpu-name-of-2");
    EXPECT_EQ(BoardInfo::GetBoardRevision(), 3u);

    // Rewrites one file; the others are still in the root, so the second Load can finish its
    // chain.
    WriteBoardFiles(root, {{"assembly_part_number", "ASSY-1\n"}});
    ASSERT_TRUE(BoardInfo::Load());
    // The newline is part of the stored text, so code that compares or prints it has to expect
    // one.
    EXPECT_STREQ(BoardInfo::GetAssemblyPartNumber(), "ASSY-1\n");
    BoardInfo::ClearForTest();
    EXPECT_EQ(BoardInfo::GetModelNumber(), 0u);
    EXPECT_STREQ(BoardInfo::GetAssemblyPartNumber(), "");
}

// Parsing skips white space and stops at the first character that is not a digit. A sign is not a
// digit, so both "-5" and "+5" give 0, and "0x1F" gives the 0 before the x. 4294967295 is the
// largest value kept; one more gives 0, though the read still succeeds.
TEST(BoardInfoTest, ReadBoardInfoIntTakesTheLeadingDigits) {
    struct {
        const char* text;  // null: no file
        bool read;
        uint32_t value;
    } const cases[] = {
        {" 156abc", true, 156},  {"\n\t42\n", true, 42}, {"-5", true, 0},
        {"+5", true, 0},         {"0x1F", true, 0},      {"abc", true, 0},
        {"", true, 0},           {nullptr, false, 0},    {"4294967295", true, 4294967295u},
        {"4294967296", true, 0}, {"12 34", true, 12},
    };
    for (const auto& c : cases) {
        // The row for a missing file has a null text, which needs a printable name here.
        SCOPED_TRACE(c.text ? c.text : "(no file)");
        TempSysRoot root;
        if (c.text) WriteBoardFiles(root, {{"value", c.text}});
        // A start value that no row expects, so a reader that leaves the output alone on failure
        // is caught.
        uint32_t value = 99;
        EXPECT_EQ(ReadBoardInfoInt(&value, "value"), c.read);
        EXPECT_EQ(value, c.value);
    }
}

TEST(BoardInfoTest, ReadBoardInfoTextTakesNamesWithOptFromTheConfiguration) {
    TempSysRoot root;
    // The same name exists in both directories with different text, so the result shows which one
    // was opened.
    Put(root.Dir() + "/proc/board_info/serial_number.opt", "proc\n");
    Put(root.Dir() + "/etc/morvane/talvor/serial_number.opt", "config\n");
    Put(root.Dir() + "/proc/board_info/model_number", "104\n");
    // The old text shows that each read replaces the buffer, also when the new text is shorter.
    char text[16] = "stale";
    EXPECT_TRUE(ReadBoardInfoText(text, sizeof(text), "serial_number.opt"));
    EXPECT_STREQ(text, "config\n");
    EXPECT_TRUE(ReadBoardInfoText(text, sizeof(text), "model_number"));
    EXPECT_STREQ(text, "104\n");
    // Size 3 leaves room for two characters and the NUL, so "104" becomes "10".
    EXPECT_TRUE(ReadBoardInfoText(text, 3, "model_number"));
    EXPECT_STREQ(text, "10");
    // The buffer still holds "10" here; a failed open has to empty it, not just return false.
    EXPECT_FALSE(ReadBoardInfoText(text, sizeof(text), "missing"));
    EXPECT_STREQ(text, "");
}

// The probes need a packet socket, which an unprivileged run cannot open.
bool PacketSocketsAllowed() {
    // Opens a socket and closes it at once, just to learn whether this process may have one. The
    // tests that depend on it skip when it may not.
    const int fd = socket(AF_PACKET, SOCK_RAW, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(BoardInfoTest, ProbesOfTheLoopbackInterface) {
    if (!PacketSocketsAllowed()) GTEST_SKIP() << "packet sockets need CAP_NET_RAW";
    // Starts with nonzero bytes, because the loopback hardware address is all zeros and an
    // untouched array would otherwise pass.
    uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(ProbeHardware("lo", mac));
    const uint8_t zeros[6] = {};
    EXPECT_EQ(std::memcmp(mac, zeros, 6), 0);

    IpAddr address, netmask;
    // Stops the test on failure, since the comparisons below need the filled addresses.
    ASSERT_TRUE(GetInterfaceAddress("lo", &address, &netmask));
    const uint8_t loopback[4] = {127, 0, 0, 1}, eight[4] = {255, 0, 0, 0};
    EXPECT_EQ(std::memcmp(address.m_bytes, loopback, 4), 0);
    EXPECT_EQ(std::memcmp(netmask.m_bytes, eight, 4), 0);
}

TEST(BoardInfoTest, ProbesOfAMissingInterfaceFail) {
    if (!PacketSocketsAllowed()) GTEST_SKIP() << "packet sockets need CAP_NET_RAW";
    TraceCapture trace;
    uint8_t mac[6] = {};
    EXPECT_FALSE(ProbeHardware("mrvnone0", mac));
    // The trace has to carry the system's text for ENODEV, so errno must still be that of the
    // failed request when the line is built.
    EXPECT_TRUE(
        trace.Has(0, std::string("ProbeHardware: failed to ioctl ") + strerror(ENODEV) + "\n"))
        << trace.tagged();
    // A Linux interface name holds at most 15 characters; this one has 26 and must be refused.
    EXPECT_FALSE(ProbeHardware("an-interface-name-too-long", mac));
    IpAddr address, netmask;
    EXPECT_FALSE(GetInterfaceAddress("mrvnone0", &address, &netmask));
}

// Needs no packet socket check, as the interface here is a folder of files under the temporary
// root.
TEST(BoardInfoTest, ProbesOfASimulatedInterfaceReadItsFiles) {
    TempSysRoot root;
    const uint8_t mac[6] = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x01};
    ASSERT_TRUE(CreateSimulatedInterface("ixp0", mac));
    const std::string folder = root.Dir() + kSimInterfaceDir + "/ixp0";
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the probe reads it.
    std::ofstream(folder + "/address") << "192.168.77.1\n";
    std::ofstream(folder + "/netmask") << "255.255.255.0\n";

    uint8_t probed[6] = {};
    ASSERT_TRUE(ProbeHardware("ixp0", probed));
    EXPECT_EQ(std::memcmp(probed, mac, 6), 0);
    IpAddr address, netmask;
    ASSERT_TRUE(GetInterfaceAddress("ixp0", &address, &netmask));
    // The highest byte is the first part of the address: 0x4D is the 77 written to the file above.
    // The newline at the end of the file must not disturb the parsing.
    EXPECT_EQ(address, IpAddr(0xC0A84D01u));
    EXPECT_EQ(netmask, IpAddr(0xFFFFFF00u));

    TraceCapture trace;
    // No folder was made for this name. The probe must fail with the same trace as for a missing
    // real interface.
    EXPECT_FALSE(ProbeHardware("ixp1", probed));
    EXPECT_TRUE(
        trace.Has(0, std::string("ProbeHardware: failed to ioctl ") + strerror(ENODEV) + "\n"));
    EXPECT_FALSE(GetInterfaceAddress("ixp1", &address, &netmask));
}

}  // namespace
}  // namespace Morvane
