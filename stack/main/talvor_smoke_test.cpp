// Each profile of `make run`, run as `make run` runs it: LAN frames on the
// simulated port where the profile has one, a console login and a few
// commands, and then every line of the program's output that speaks of a fault
// must be one that the simulated board is expected to produce.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ConsoleClient;
using Morvane::Testing::ExitCode;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kConsoleUp;
using Morvane::Testing::kTlsPortLine;
using Morvane::Testing::Root;
using Morvane::Testing::SimLanPort;
using Morvane::Testing::Talvor;
using Frame = std::vector<uint8_t>;

// A line the simulated board is expected to print, on one profile or on all.
struct ExpectedLine {
    const char* m_profile;  // null: every profile
    const char* m_line;     // the whole line, without its end
};

const ExpectedLine kExpectedLines[] = {
    // The error profile is made to fall into the error stack: FIPS mode on a
    // model that has none.
    {"error",
     "Reason to enter Error State:   Trying to enter FIPS mode but this model or mode does nos "
     "support FIPS"},
    // No table gives the ATDMA modcod rows, so the reference carrier's C/N
    // threshold is the 500 dB of no row and the inroute's initial power falls
    // below the remote's minimum; the power is clamped to it.
    {"normal",
     "Unable to transmit at <-532.000000> dBm, since it's below remote's minimum transmit power "
     "of <-35> dBm."},
};

// The words of the program's fault texts ("FATAL ERROR - Could not open
// device", "ERROR: %s:%s:%d", "Socket Error - ...", "Failed to ..."), in any
// case and as words: "post_error_count" is a field's name, not a fault.
bool SpeaksOfAFault(const std::string& line) {
    static const char* const kWords[] = {"error",  "errors",  "fatal",     "fail",   "fails",
                                         "failed", "failure", "could not", "cannot", "unable"};
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto word_char = [&](size_t at) {
        const unsigned char c = static_cast<unsigned char>(lower[at]);
        return std::isalnum(c) || c == '_';
    };
    for (const char* word : kWords) {
        const size_t length = std::strlen(word);
        for (size_t at = lower.find(word); at != std::string::npos; at = lower.find(word, at + 1)) {
            const size_t end = at + length;
            if ((at == 0 || !word_char(at - 1)) && (end == lower.size() || !word_char(end)))
                return true;
        }
    }
    return false;
}

bool Expected(const std::string& profile, const std::string& line) {
    for (const ExpectedLine& expected : kExpectedLines) {
        if (expected.m_profile != nullptr && profile != expected.m_profile) continue;
        if (line == expected.m_line) return true;
    }
    return false;
}

// The lines of the program's standard output and error that speak of a fault
// the profile's simulated board is not expected to produce.
std::vector<std::string> UnexpectedFaultLines(const std::string& profile, const Talvor& talvor) {
    std::vector<std::string> unexpected;
    for (const std::string* out : {&talvor.Out(), &talvor.Err()}) {
        size_t at = 0;
        while (at < out->size()) {
            size_t end = out->find('\n', at);
            if (end == std::string::npos) end = out->size();
            std::string line = out->substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (SpeaksOfAFault(line) && !Expected(profile, line)) unexpected.push_back(line);
            at = end + 1;
        }
    }
    return unexpected;
}

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "\n    " + line;
    return text;
}

// ---- The frames of a LAN host, written out byte by byte ----

// From the LAN host 192.168.77.20 at 02:00:5e:10:00:99 to the modem,
// 192.168.77.1 at the address the boot profile makes for serial 31337, or to
// everyone.
const Frame kToModem = {0x02, 0x4d, 0x00, 0x00, 0x7a, 0x69};
const Frame kToAll = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const Frame kFromHost = {0x02, 0x00, 0x5e, 0x10, 0x00, 0x99};

// The parts, and the frame padded to the least Ethernet length.
Frame Joined(std::initializer_list<Frame> parts) {
    Frame frame;
    for (const Frame& part : parts) frame.insert(frame.end(), part.begin(), part.end());
    if (frame.size() < 60) frame.resize(60, 0);
    return frame;
}

// Who has 192.168.77.1? Tell 192.168.77.20.
Frame ArpRequest() {
    return Joined({kToAll,
                   kFromHost,
                   {0x08, 0x06},
                   {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01},  // Ethernet, IPv4, request
                   kFromHost,
                   {192, 168, 77, 20},
                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 192, 168, 77, 1}});
}

// A broadcast of an EtherType no layer of the stack takes.
Frame OtherBroadcast() { return Joined({kToAll, kFromHost, {0x88, 0xb5}, Frame(46, 0x5a)}); }

// A UDP datagram of 5 bytes ("hello") from 192.168.77.20:5000 to port 9 of
// 192.168.77.<last_byte> at the MAC given: IPv4 of 33 bytes, TTL 64, the
// header checksum worked out by hand, and no UDP checksum.
Frame UdpTo(const Frame& mac, uint8_t last_byte, uint8_t checksum_high, uint8_t checksum_low) {
    return Joined(
        {mac,
         kFromHost,
         {0x08, 0x00},
         {0x45, 0x00, 0x00, 0x21, 0x00, 0x01, 0x00, 0x00, 0x40, 0x11, checksum_high, checksum_low},
         {192, 168, 77, 20, 192, 168, 77, last_byte},
         {0x13, 0x88, 0x00, 0x09, 0x00, 0x0d, 0x00, 0x00, 'h', 'e', 'l', 'l', 'o'}});
}

// To the modem, and to the LAN's broadcast address.
Frame UdpToModem() { return UdpTo(kToModem, 1, 0x5f, 0x65); }
Frame UdpBroadcast() { return UdpTo(kToAll, 255, 0x5e, 0x67); }

// Logs in as admin on the console's local socket; what it showed up to the prompt.
std::string LogIn(ConsoleClient& console, const Root& root, const std::string& prompt) {
    console.Send("admin\n" + root.Password("admin") + "\n");
    return console.ReadUntil(prompt);
}

// The command's answer up to the next prompt.
std::string Command(ConsoleClient& console, const std::string& command, const std::string& prompt) {
    console.Send(command + "\n");
    return console.ReadUntil(prompt);
}

// ---- The profiles ----

TEST(TalvorSmoke, BootProfileTakesLanFramesAndAConsoleLoginWithoutAnUnexpectedFault) {
    const std::string prompt = "DEV:31337> ";
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();

    SimLanPort lan(root, "ixp0");
    ASSERT_TRUE(lan.Bound());
    EXPECT_TRUE(lan.Send(ArpRequest()));
    EXPECT_TRUE(lan.Send(OtherBroadcast()));
    EXPECT_TRUE(lan.Send(UdpToModem()));
    EXPECT_TRUE(lan.Send(UdpBroadcast()));
    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    const std::string login = LogIn(console, root, prompt);
    ASSERT_NE(login.find(prompt), std::string::npos) << login;
    // The host's request taught the ARP table; on the admin VLAN the kernel
    // answers it, and the simulated board has none that would.
    EXPECT_NE(Command(console, "arp table", prompt).find("192.168.77.20"), std::string::npos);
    for (const char* command : {"mac stats", "ip table", "date", "eloop", "mem"})
        EXPECT_NE(Command(console, command, prompt).find(prompt), std::string::npos) << command;
    const std::string received = Command(console, "pasoc stats show rx_packets", prompt);
    EXPECT_NE(received.find("rx_packets = 4\n"), std::string::npos) << received;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("Exiting main\n"));
    const std::vector<std::string> unexpected = UnexpectedFaultLines("boot", talvor);
    EXPECT_TRUE(unexpected.empty()) << "unexpected lines:" << Listed(unexpected);
}

// The normal profile's TDMA remote once it is in the hub's network: the
// remote's, link and routing consoles answer.
TEST(TalvorSmoke, NormalProfileJoinsTheNetworkAndAnswersItsConsolesWithoutAnUnexpectedFault) {
    const std::string prompt = "RMT:31337> ";
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    const std::string login = LogIn(console, root, prompt);
    ASSERT_NE(login.find(prompt), std::string::npos) << login;
    const std::string state = Command(console, "remotestate", prompt);
    EXPECT_NE(state.find("Modem State:      In Network"), std::string::npos) << state;
    for (const char* command : {"txstate", "acq on", "oob stats", "ll", "qos", "ip interfaces"}) {
        const std::string answer = Command(console, command, prompt);
        EXPECT_NE(answer.find(prompt), std::string::npos) << command;
        EXPECT_EQ(answer.find("Unknown command"), std::string::npos) << command << answer;
    }

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
    const std::vector<std::string> unexpected = UnexpectedFaultLines("normal", talvor);
    EXPECT_TRUE(unexpected.empty()) << "unexpected lines:" << Listed(unexpected);
}

TEST(TalvorSmoke, ErrorProfileTakesAConsoleLoginWithoutAnUnexpectedFault) {
    const std::string prompt = "ErrorStack> ";
    Root root;
    ASSERT_TRUE(root.CreateProfile("error"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
    // The error stack has no LAN side: the root has no simulated port.
    EXPECT_FALSE(std::filesystem::exists(root.Path("/var/lib/simboard/net")));

    ConsoleClient console(root);
    ASSERT_TRUE(console.Connected());
    const std::string login = LogIn(console, root, prompt);
    ASSERT_NE(login.find(prompt), std::string::npos) << login;
    EXPECT_NE(Command(console, "status", prompt).find("FIPS mode on\n"), std::string::npos);
    for (const char* command : {"eloop", "mem", "help"})
        EXPECT_NE(Command(console, command, prompt).find(prompt), std::string::npos) << command;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    const std::vector<std::string> unexpected = UnexpectedFaultLines("error", talvor);
    EXPECT_TRUE(unexpected.empty()) << "unexpected lines:" << Listed(unexpected);
}

// The check sees what a root lacking a node makes the program print: here the
// millisecond counter's, which the MAC layer reads for every frame.
TEST(TalvorSmoke, ARootWithoutTheMillisecondCounterFailsTheCheck) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    ASSERT_TRUE(std::filesystem::remove(root.Path("/dev/ms-timer")));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();
    SimLanPort lan(root, "ixp0");
    ASSERT_TRUE(lan.Bound());
    EXPECT_TRUE(lan.Send(ArpRequest()));
    ASSERT_TRUE(talvor.WaitFor("ERROR: fpga_ms_timer:GetMsTimerCount:94\n")) << talvor.Err();
    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
    EXPECT_EQ(UnexpectedFaultLines("boot", talvor),
              (std::vector<std::string>{"FATAL ERROR - Could not open device \"" +
                                            root.Path("/dev/ms-timer") +
                                            "\": 2 No such file or directory",
                                        "ERROR: fpga_ms_timer:GetMsTimerCount:94"}));
}

// Which lines count: the fault words as words, any case, and only the listed
// lines of the profile let through.
TEST(TalvorSmoke, FaultWordsAreWordsAndOnlyTheListedLinesOfTheProfilePass) {
    const std::pair<const char*, bool> lines[] = {
        {"FATAL ERROR - Could not open device \"/dev/x\": 2 No such file or directory", true},
        {"ERROR: fpga_ms_timer:GetMsTimerCount:94", true},
        {"[ERROR] fpga_ms_timer:SetMsTimerTick:114", true},
        {"Socket Error - setsockopt filter option failed for fastpath [92][x]", true},
        {"Failed to start service: sshd", true},
        {"Cannot access config file /etc/x.opt: No such file or directory.", true},
        {"\tmodem_ctrl: (nil) initialized: 0 loadfpga: 1 post_error_count: 0", false},
        {"talvor Warning: Unknown Modem Type.", false},
        {"Recovery Mode Enterred", false},
    };
    for (const auto& [line, fault] : lines) EXPECT_EQ(SpeaksOfAFault(line), fault) << line;
    EXPECT_FALSE(Expected("boot", "599: main loop error Interrupted system call (4)"));
    EXPECT_FALSE(Expected("boot", "599: main loop error Bad file descriptor (9)"));
    const std::string fips =
        "Reason to enter Error State:   Trying to enter FIPS mode but this model or mode does nos "
        "support FIPS";
    EXPECT_TRUE(Expected("error", fips));
    EXPECT_FALSE(Expected("boot", fips));
}

}  // namespace
