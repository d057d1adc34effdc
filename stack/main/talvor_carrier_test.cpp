// The normal profile's remote on the simulated hub's inroute carrier: the
// carrier the hub's tables and corrections describe, as the remote's console
// shows it, and the power headroom the remote's ACM reports carry to the hub.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stack/main/talvor_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Morvane::Testing::AnswerShowing;
using Morvane::Testing::ExitCode;
using Morvane::Testing::HubDid;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::ReadText;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;

// One row of "inroute power": id, frequency, then the power object's UCP,
// actual and clamped power and its validity.
struct InrouteRow {
    unsigned m_id = 0;
    unsigned m_frequency = 0;
    float m_ucp = 0;
    float m_actual = 0;
    float m_power = 0;
    std::string m_validity;
};

bool ReadRow(const std::string& screen, unsigned id, InrouteRow* row) {
    std::istringstream lines(screen);
    for (std::string line; std::getline(lines, line);) {
        char validity[16] = {};
        InrouteRow read;
        if (std::sscanf(line.c_str(), "%u %u %f %f %f %15s", &read.m_id, &read.m_frequency,
                        &read.m_ucp, &read.m_actual, &read.m_power, validity) == 6 &&
            read.m_id == id) {
            read.m_validity = validity;
            *row = read;
            return true;
        }
    }
    return false;
}

// The value after "<key>" in the screen, or NaN.
float ValueAfter(const std::string& screen, const std::string& key) {
    const size_t at = screen.find(key);
    float value = NAN;
    if (at != std::string::npos) std::sscanf(screen.c_str() + at + key.size(), "%f", &value);
    return value;
}

// The headroom bytes of the hub's "acm report" lines of the DID, in order.
std::vector<int> Headrooms(const std::string& log, const std::string& did) {
    std::vector<int> bytes;
    const std::string head = " acm report from DID " + did + ": snr ";
    for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        int snr = 0, headroom = -1;
        if (std::sscanf(log.c_str() + at + head.size(), "%d, headroom %d", &snr, &headroom) == 2)
            bytes.push_back(headroom);
    }
    return bytes;
}

// In the network, the remote transmits on the hub's one inroute: its table
// entry gives the carrier's frequency, the hub's corrections name it the
// nominal carrier (its powers valid, up from the far too low initial ones)
// and its fake acquisition makes it the current carrier, whose headroom below
// the current maximum the ACM reports carry to the hub.
TEST(TalvorCarrier, TheRemoteTransmitsOnTheHubsInrouteAndReportsItsHeadroom) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);

    const std::string inroute =
        AnswerShowing(*admin, talvor, "inroute power", "Nominal Carrier id = 1\n");
    InrouteRow row;
    ASSERT_TRUE(ReadRow(inroute, 1, &row)) << inroute;
    EXPECT_EQ(row.m_frequency, 1250000000u) << inroute;
    EXPECT_EQ(row.m_validity, "Valid") << inroute;
    const float maximum = ValueAfter(inroute, "Current Max Power: ");
    const float minimum = ValueAfter(inroute, "Current Min Power: ");
    ASSERT_FALSE(std::isnan(maximum) || std::isnan(minimum)) << inroute;
    // The hub's zero corrections leave the carrier where it should be.
    EXPECT_EQ(row.m_actual, row.m_power) << inroute;
    EXPECT_GE(row.m_power, minimum) << inroute;
    EXPECT_LE(row.m_power, maximum) << inroute;
    EXPECT_NE(inroute.find("Nominal Carrier id = 1\n"), std::string::npos) << inroute;

    const std::string tx = admin->Run("tx power", kRemotePrompt);
    EXPECT_NE(tx.find("Tx Power  = "), std::string::npos) << tx;
    EXPECT_NE(tx.find("Max Power = 7.00 dBm  Min = -35.00 dBm\n"), std::string::npos) << tx;

    // Until the fake acquisition a report may say "no carrier" (255); then
    // twice the whole dB between the carrier and the current maximum.
    const int expected = 2 * static_cast<int>(std::floor(maximum - row.m_power));
    std::string log;
    std::string did;
    std::vector<int> headrooms;
    const auto end = Clock::now() + std::chrono::milliseconds(kBoundMs);
    while (Clock::now() < end) {
        log = ReadText(root.Path("/var/log/simboard/hub.log"));
        did = HubDid(log);
        headrooms = Headrooms(log, did);
        if (!headrooms.empty() && headrooms.back() != 255) break;
        talvor.Pump(200);
    }
    ASSERT_FALSE(did.empty()) << log;
    ASSERT_FALSE(headrooms.empty()) << log;
    EXPECT_EQ(headrooms.back(), expected) << log << inroute;

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
