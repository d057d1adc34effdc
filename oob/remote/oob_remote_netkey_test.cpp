// The network key (its clock rule, the remote lock, the 20-minute rechecks,
// the signed form) and the cross-polarisation test through its ticks.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "board/board_test_support.h"
#include "board/inhibit/tx_inhibit.h"
#include "board/state/net_state.h"
#include "board/state/rx_only_mode.h"
#include "crypto/fips/fips_mode.h"
#include "crypto/rmt_lock.h"
#include "foundation/core/console_output.h"
#include "foundation/core/nmdid.h"
#include "foundation/core/report_event.h"
#include "foundation/loop/tick.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "messages/testing/message_test_support.h"
#include "mgmt/remote_lock.h"
#include "oob/remote/oob_remote_test_support.h"
#include "pki/certified/certified_messages.h"
#include "pki/rsa/rsa_if.h"
#include "pki/testing/test_ca.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using OOB::Base;
using OOB::Remote;
using OOB::Testing::BufferOf;
using OOB::Testing::FakeRemoteHardware;
using OOB::Testing::FakeStackManager;
using OOB::Testing::Frame;
using OOB::Testing::Put32;
using OOB::Testing::TestRemote;

// Each event as "(level,category) text", in order of arrival. Tests often compare the whole list,
// so an unexpected report fails them too.
std::vector<std::string> g_reports;
int NoConsole(const char*, ...) { return 0; }
void Post(uint32_t level, uint32_t category, uint32_t, const char* fmt, va_list args) {
    g_reports.push_back("(" + std::to_string(level) + "," + std::to_string(category) + ") " +
                        Testing::VFormat(fmt, args));
}

// Seconds the manual clock shows during the tests. It lies below 0x7FFFFFFF (2147483647), so
// stamps an hour either side are still in the range the handler accepts.
constexpr int64_t kNow = 1700000000;

// A NetKeyMsg outside FIPS mode as it travels: header (version 0, type
// 254), the 8-byte timestamp, the key text's length and bytes padded to 4.
Bytes NetKey(uint32_t high, uint32_t low, const std::string& key) {
    // The same bytes NetKeyMsg reads when no signature precedes the timestamp.
    Bytes out = {0x00, 0x00, 0x00, 0xFE};
    Put32(out, high);
    Put32(out, low);
    // The length counts the text without its padding. For "secret" it is 6; the message is then 22
    // bytes long and two zero bytes bring it to 24.
    Put32(out, static_cast<uint32_t>(key.size()));
    out.insert(out.end(), key.begin(), key.end());
    while (out.size() % 4 != 0) out.push_back(0);
    return out;
}

// A CrossPolTestMsg: header (version 1, type 358), command, DID, frequency
// (IEEE single), power in tenths, data source, symbol rate in ksps.
Bytes CrossPol(int32_t command, uint32_t did, float mhz, int32_t power, int32_t source,
               uint32_t ksps) {
    // The type is big-endian: 0x0166 is 358.
    Bytes out = {0x00, 0x01, 0x01, 0x66};
    uint32_t bits = 0;
    // Copies the bit pattern of the float. A cast would convert the value instead and turn 1450.5
    // into 1450.
    std::memcpy(&bits, &mhz, sizeof bits);
    Put32(out, static_cast<uint32_t>(command));
    Put32(out, did);
    Put32(out, bits);
    // A negative power travels in two's complement: -35 goes out as 0xFFFFFFDD.
    Put32(out, static_cast<uint32_t>(power));
    Put32(out, static_cast<uint32_t>(source));
    Put32(out, ksps);
    return out;
}

// The test layer with the layer's own network-key and cross-pol handlers.
class TestRemoteWithHandlers : public TestRemote {
  public:
    using TestRemote::TestRemote;
    // Both overrides name Remote explicitly, which calls the layer's own handler past TestRemote;
    // an unqualified call would enter the override again without end.
    void HandleCrossPolTestMsg(const uint8_t* data, uint32_t length) override {
        Remote::HandleCrossPolTestMsg(data, length);
    }
    void HandleNetKeyMsg(const uint8_t* data, uint32_t length) override {
        Remote::HandleNetKeyMsg(data, length);
    }
};

// Ignores what it is given. The tests need only a link that is not null, because that is what
// makes the key handler ask for an SBC time update.
class Sbc : public OOB::SbcLink {
  public:
    void OnSiTableMsg(const uint8_t*, uint32_t) override {}
};

// Drives a layer on fake hardware and a fake stack manager under a manual clock. Messages go in
// through Push as whole frames, time passes only when a test calls the OnTimer methods, and
// results are read from the layer's fields, the fakes, the reports and the traces.
class NetKeyAndCrossPolTest : public ::testing::Test {
  protected:
    // The remote lock, FIPS mode, signer check, sinks and clock are shared by the whole process,
    // so each test sets them to a known start instead of relying on the one before it.
    void SetUp() override {
        Remote::ResetProcessValuesForTest();
        TxInhibitResetForTest();
        ReleaseRemoteLock();
        GetRxOnlyModeState() = RxOnlyModeState();
        GetNetStateListeners() = NetStateListeners();
        ResetFipsDefaults();
        CertifiedMessage::SetSignerCheckForTest(nullptr);
        Testing::WatchPoolComplaints();
        Testing::PoolComplained() = false;
        m_clock.SetTime(kNow, 0);
        SetClock(&m_clock);
        g_reports.clear();
        SetEventReportSinks({&NoConsole, &Post});
        SetConsoleOutput(&m_console);
        SetLocalNMDID(NMDID(1234, 101));
        // The DID a cross-pol message must carry to be obeyed; m_did + 1 makes one for another
        // remote.
        m_did = NMDID(1234, 101).GetDID();
        m_layer.SetRemoteHardware(&m_hw);
        m_layer.SetStackManager(&m_stack);
        ASSERT_TRUE(m_layer.Init());
        m_hw.Take();
        // Reports made during Init must go, or the comparisons of the full list would include
        // them.
        g_reports.clear();
    }
    // The clock, the console and some board queries belong to the fixture or to a test body. The
    // process-wide settings that point at them are put back here, before later code could reach an
    // object that is gone.
    void TearDown() override {
        EXPECT_FALSE(Testing::PoolComplained());
        SetConsoleOutput(nullptr);
        ResetEventReportDefaults();
        SetLocalNMDID(NMDID());
        ResetTickDefaults();
        ResetFipsDefaults();
        CertifiedMessage::SetSignerCheckForTest(nullptr);
        SetBoardQueries(nullptr);
    }

    // Wraps the message in a control frame to this remote and sends it through PushUp, so the
    // layer's own dispatch is tested as well as the handler. The effects can be checked as soon as
    // Push returns.
    void Push(const Bytes& message) {
        MssgBuf* buffer = BufferOf(Frame(0x8005, 0x7FFC0000, message));
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(m_layer.PushUp(buffer));
    }
    // Compares whole lines, so the text must include the closing newline.
    static bool Traced(const Testing::TraceCapture& trace, const std::string& text) {
        for (const Testing::TraceLine& line : trace.lines()) {
            if (line.text == text) return true;
        }
        return false;
    }
    // The calls of the test signal, without those of the house-keeping.
    std::string SignalCalls() {
        std::string kept;
        for (const std::string& call : m_hw.m_calls) {
            for (const char* name :
                 {"SetTxCLIEna", "SetCW", "UnsetCW", "SetBER", "UnsetBER", "SetSymbolRate",
                  "SetTxFreq", "SetPwrLvl", "SetTxSetupAgain"}) {
                // Accepts a call that is the name alone or the name followed by a space and
                // arguments. "SetTxFreq 1000000000" counts as SetTxFreq, while a longer method
                // name that merely begins the same does not.
                if (call.rfind(name, 0) == 0 &&
                    (call.size() == std::strlen(name) || call[std::strlen(name)] == ' ')) {
                    kept += call + ";";
                }
            }
        }
        // Emptied on each use, so a result holds only the calls since the last one. Tests also
        // call this and drop the result, to forget the calls of a start.
        m_hw.m_calls.clear();
        return kept;
    }

    Testing::TempSysRoot m_root{"oob_netkey"};
    ManualClock m_clock;
    Testing::RecordingWritable m_console;
    uint32_t m_did = 0;
    uint32_t m_txState = 0;
    FakeRemoteHardware m_hw;
    FakeStackManager m_stack;
    // Declared last because it holds pointers to the members above: it is built after them and
    // destroyed before them.
    TestRemoteWithHandlers m_layer{&m_txState};
};

// ------------------------------------------------------------ network key

TEST_F(NetKeyAndCrossPolTest, TheClockMovesOnlyWhenMoreThanTenSecondsOff) {
    struct Case {
        int64_t offset;
        bool set;
    };
    // Both sides of the limit in both directions: a difference of exactly 10 seconds is tolerated,
    // 11 is not.
    const Case cases[] = {{5, false}, {-10, false}, {10, false}, {11, true}, {-11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The fake records the setting without moving m_clock, so each case is measured from kNow
        // again.
        m_stack.m_timeSets.clear();
        Push(NetKey(0, static_cast<uint32_t>(kNow + c.offset), "any"));
        EXPECT_TRUE(m_layer.m_isNetKeyValid);
        if (c.set) {
            ASSERT_EQ(m_stack.m_timeSets.size(), 1u);
            EXPECT_EQ(m_stack.m_timeSets[0].first, kNow + c.offset);
            EXPECT_EQ(m_stack.m_timeSets[0].second, kNow);
        } else {
            EXPECT_TRUE(m_stack.m_timeSets.empty());
        }
    }
    // Not cleared between the cases: one flag each for 11 and -11.
    EXPECT_EQ(m_stack.m_timeSetFlags, 2);
    // Without an SBC link nothing is passed on.
    EXPECT_FALSE(m_layer.m_sbcTimeUpdate);

    Sbc sbc;
    m_layer.SetSbcLink(&sbc);
    Testing::TraceCapture trace;
    Push(NetKey(0, static_cast<uint32_t>(kNow + 3600), "any"));
    EXPECT_TRUE(m_layer.m_sbcTimeUpdate);
    EXPECT_TRUE(Traced(trace, "new systime is set, will update SBC\n"));
    EXPECT_EQ(m_stack.m_timeSetFlags, 3);

    // A refused setting raises no flag.
    m_layer.m_sbcTimeUpdate = false;
    // An hour off would move the clock, so only the stack manager's refusal can keep the flags as
    // they were.
    m_stack.m_acceptTime = false;
    Push(NetKey(0, static_cast<uint32_t>(kNow - 3600), "any"));
    EXPECT_EQ(m_stack.m_timeSetFlags, 3);
    EXPECT_FALSE(m_layer.m_sbcTimeUpdate);
}

// Covers the three answers of CheckNetKey with a lock object present: unlocked, locked with a
// wrong key, locked with the right one.
TEST_F(NetKeyAndCrossPolTest, ALockedRemoteTakesOnlyItsKeyAnUnlockedOneAny) {
    Testing::TraceCapture trace;
    // Unlocked: any key, also an empty one.
    Push(NetKey(0, static_cast<uint32_t>(kNow), ""));
    EXPECT_TRUE(m_layer.m_isNetKeyValid);
    Push(NetKey(0, static_cast<uint32_t>(kNow), "whatever"));
    EXPECT_TRUE(m_layer.m_isNetKeyValid);

    ASSERT_TRUE(GetRemoteLock(m_did)->Lock("secret"));
    // Differs from the locked key only in the case of one letter. The stamp is 100 seconds off, so
    // an accepted key would have moved the clock and the check below would show it.
    Push(NetKey(0, static_cast<uint32_t>(kNow + 100), "Secret"));
    EXPECT_FALSE(m_layer.m_isNetKeyValid);
    EXPECT_TRUE(Traced(trace, "This Remote CANNOT operate in this network!\n"));
    // A refused key never moves the clock.
    EXPECT_TRUE(m_stack.m_timeSets.empty());
    Push(NetKey(0, static_cast<uint32_t>(kNow), "secret"));
    EXPECT_TRUE(m_layer.m_isNetKeyValid);
    EXPECT_STREQ(m_layer.m_net_key.c_str(), "secret");
    // The key text itself is never traced.
    for (const Testing::TraceLine& line : trace.lines())
        EXPECT_EQ(line.text.find("secret"), std::string::npos) << line.text;
    EXPECT_TRUE(Traced(trace, "m_isNetKeyValid: true\n"));
    EXPECT_TRUE(Traced(trace, "NetKey length 6\n"));
}

TEST_F(NetKeyAndCrossPolTest, AnOutOfRangeTimestampSetsTheKeyNeverTheClock) {
    // In turn: a value past 32 bits, the first low half that is refused, and the highest one,
    // which the trace prints as -1.
    const std::pair<uint32_t, uint32_t> stamps[] = {{1, 5}, {0, 0x7FFFFFFF}, {0, 0xFFFFFFFF}};
    for (const auto& [high, low] : stamps) {
        SCOPED_TRACE(low);
        Testing::TraceCapture trace;
        // A different key for each stamp, such as "k5" for the first, so finding it stored proves
        // that this very message was taken.
        Push(NetKey(high, low, "k" + std::to_string(low)));
        EXPECT_STREQ(m_layer.m_net_key.c_str(), ("k" + std::to_string(low)).c_str());
        EXPECT_TRUE(m_layer.m_isNetKeyValid);
        char text[80];
        std::snprintf(text, sizeof text, "NetKey message is not valid: timestamp is (%ld)\n",
                      static_cast<long>(static_cast<int32_t>(low)));
        EXPECT_TRUE(Traced(trace, text));
        EXPECT_TRUE(Traced(trace, "Time received from blade -1\n"));
    }
    EXPECT_TRUE(m_stack.m_timeSets.empty());

    // One that does not decode changes nothing.
    Push(Bytes{0x00, 0x00, 0x00, 0xFE, 0x00});
    // The full list holds just the decoding error, which also shows that the out-of-range stamps
    // are traced but not reported.
    EXPECT_EQ(g_reports, std::vector<std::string>({"(0,11) Error decoding NetKey message"}));
}

TEST_F(NetKeyAndCrossPolTest, ALockedRemoteWithoutKeysFailsAtTheSecondRecheck) {
    // Made beforehand so that the uptime file checked at the end has a directory to go into.
    std::filesystem::create_directories(m_root.Dir() + "/var/run/morvane");
    ASSERT_TRUE(GetRemoteLock(m_did)->Lock("secret"));
    Push(NetKey(0, static_cast<uint32_t>(kNow), "secret"));
    ASSERT_TRUE(m_layer.m_isNetKeyValid);
    Testing::TraceCapture trace;
    // The first check still holds the key, and empties it; the second finds none.
    m_layer.OnTimer20min();
    EXPECT_TRUE(m_layer.m_isNetKeyValid);
    EXPECT_TRUE(m_layer.m_net_key.IsEmpty());
    EXPECT_FALSE(Traced(trace, "Remote cannot operate in this network. Net key does NOT match.\n"));
    // The stored text is now empty, and a locked remote does not accept that as its key.
    m_layer.OnTimer20min();
    EXPECT_FALSE(m_layer.m_isNetKeyValid);
    EXPECT_TRUE(Traced(trace, "Remote cannot operate in this network. Net key does NOT match.\n"));
    // A key in between keeps it valid through the next check.
    Push(NetKey(0, static_cast<uint32_t>(kNow), "secret"));
    // The new key replaced the emptied one, so the check has something to compare again. One key
    // message covers one recheck.
    m_layer.OnTimer20min();
    EXPECT_TRUE(m_layer.m_isNetKeyValid);
    // The uptime file is written after each check.
    EXPECT_TRUE(std::ifstream(m_root.Dir() + "/var/run/morvane/uptime.opt").good());
}

// In FIPS mode the hub signs: a leaf of the test authority and its key.
struct HubSigner {
    // The order of the members matters: the leaf is issued by ca and the certificate is made from
    // the leaf.
    Testing::TestCa ca;
    Testing::X509Ptr leaf = ca.IssueLeaf({});
    Certificate certificate{leaf.get()};
    RsaIf key;
    HubSigner() {
        EVP_PKEY* pair = Testing::TestKey(Testing::TestKeyKind::kRsa2048, 2);
        // Adds a reference for the adopted key to hold, so the pair handed out by TestKey is not
        // used up.
        EVP_PKEY_up_ref(pair);
        EXPECT_TRUE(key.AdoptKey(pair));
    }
};
HubSigner& TheHubSigner() {
    // Built at first use and shared by later calls. It is never deleted, so no destructor runs for
    // it at exit.
    static HubSigner* signer = new HubSigner;
    return *signer;
}
// Read by ChainCheck at each call, so a test can change the answer between two messages.
bool g_chain_accepts = true;
// Replaces only the judgement of the signer's certificate. The signature over the message is still
// verified, as the case with changed bytes shows.
bool ChainCheck(const Certificate&, uint32_t, Morvane::string*, Morvane::string*) {
    return g_chain_accepts;
}

Bytes SignedNetKey(uint32_t high, uint32_t low, const char* key, bool good_signature = true) {
    NetKeyMsg message(high, low, key);
    EXPECT_TRUE(message.Sign(&TheHubSigner().key, TheHubSigner().certificate));
    // Encoded after signing, so the signature is part of the bytes. It begins at offset 4 + 28 + 4
    // = 36; byte 100 therefore lies inside the 256 bytes of an RSA-2048 signature, and flipping
    // its bits spoils the signature while the message still decodes.
    Bytes wire = Testing::Encoded(message);
    // Header (4), signature type (28) and length (4), then the signature.
    if (!good_signature && wire.size() > 100) wire[100] ^= 0xFF;
    return wire;
}

TEST_F(NetKeyAndCrossPolTest, SignedKeysDecideOnlyWhenTheirSignatureHolds) {
    SetFipsMode(true);
    g_chain_accepts = true;
    CertifiedMessage::SetSignerCheckForTest(&ChainCheck);
    ASSERT_TRUE(GetRemoteLock(m_did)->Lock("secret"));
    // Starts as false so that a message wrongly accepted would show; the refused ones must leave
    // it alone.
    m_layer.m_isNetKeyValid = false;

    // The signer's chain refused: nothing changes.
    g_chain_accepts = false;
    Testing::TraceCapture trace;
    // Carries the right key and a stamp that would move the clock, so nothing but the refused
    // signer can hold it back.
    Push(SignedNetKey(0, static_cast<uint32_t>(kNow + 100), "secret"));
    EXPECT_FALSE(m_layer.m_isNetKeyValid);
    // Still empty because the handler returns before it stores the key.
    EXPECT_TRUE(m_layer.m_net_key.IsEmpty());
    EXPECT_TRUE(m_stack.m_timeSets.empty());
    char text[80];
    std::snprintf(text, sizeof text, "NetKey message is not valid: timestamp is (%ld)\n",
                  static_cast<long>(kNow + 100));
    EXPECT_TRUE(Traced(trace, text));

    // A key whose signature bytes were changed: nothing changes either.
    g_chain_accepts = true;
    Push(SignedNetKey(0, static_cast<uint32_t>(kNow + 100), "secret", false));
    EXPECT_FALSE(m_layer.m_isNetKeyValid);
    EXPECT_TRUE(m_stack.m_timeSets.empty());

    // An empty key signs the bytes of a time message: refused on an
    // unlocked remote too, and the clock stays.
    GetRemoteLock(m_did)->Unlock();
    Push(SignedNetKey(0, static_cast<uint32_t>(kNow + 100), ""));
    EXPECT_FALSE(m_layer.m_isNetKeyValid);
    EXPECT_TRUE(m_stack.m_timeSets.empty());

    // A good one is taken, and moves the clock.
    ASSERT_TRUE(GetRemoteLock(m_did)->Lock("secret"));
    Push(SignedNetKey(0, static_cast<uint32_t>(kNow + 100), "secret"));
    EXPECT_TRUE(m_layer.m_isNetKeyValid);
    ASSERT_EQ(m_stack.m_timeSets.size(), 1u);
    EXPECT_EQ(m_stack.m_timeSets[0].first, kNow + 100);
    // Out of range but well signed: the key, not the clock.
    Push(SignedNetKey(1, 7, "secret"));
    EXPECT_TRUE(m_layer.m_isNetKeyValid);
    // Still the one setting from the message before: the high half of 1 rules the stamp out, while
    // the key is judged as usual.
    EXPECT_EQ(m_stack.m_timeSets.size(), 1u);
}

// ------------------------------------------------------------ cross-pol

TEST_F(NetKeyAndCrossPolTest, ACrossPolTestStartsOnTheSecondHalfSecondWithTheReceiverLocked) {
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    // This and the next three lines put in values that the start must clear or replace; left at
    // their defaults, they could not show that it did.
    m_layer.Stats().SetInt(Base::kSiAllocated, 5);
    m_layer.Stats().SetInt(Base::kLmAllocated, 6);
    m_layer.m_carrierInfo[3] = 9;
    m_layer.m_lastPower = 20;
    // Command 0 is a start and source 0 a continuous wave; -35 tenths is -3.5 dB and 512 ksps is
    // 512000 symbols a second.
    Push(CrossPol(0, m_did, 1450.5f, -35, 0, 512));
    EXPECT_EQ(m_layer.m_crossPolState, 3);
    // The timeout parameter as Init leaves it; this test does not set it.
    EXPECT_EQ(m_layer.m_crossPolSecondsLeft, 300u);
    EXPECT_EQ(m_layer.m_crossPolSymbolRate, 512000u);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kSiAllocated), 0);
    EXPECT_EQ(m_layer.Stats().GetInt(Base::kLmAllocated), 0);
    EXPECT_EQ(m_layer.m_carrierInfo[3], 0);
    EXPECT_EQ(m_layer.m_lastPower, -90);
    EXPECT_EQ(g_reports,
              std::vector<std::string>({"(4,11) CrossPolTestMsg: Start Cont. Wave Power "
                                        "-3.500000 Freq 1450.500000 MHz Symrate 512000"}));
    // The transmitter is taken as soon as the message arrives, though the signal waits for the
    // timer.
    EXPECT_EQ(SignalCalls(), "SetTxCLIEna 1;");

    // Meanwhile the acquisition traffic is counted and ignored.
    Push(OOB::Testing::Xdr(0, 222));
    // Nothing ran although the counter below went up: messages are counted before the test holds
    // them back.
    EXPECT_EQ(m_layer.m_ran, "");
    EXPECT_EQ(m_layer.MsgStats().GetUInt(Base::kMsgTimePlan), 1u);

    m_layer.OnTimer500ms();
    EXPECT_TRUE(m_layer.m_crossPolArmed);
    // The first tick only arms the test and leaves the hardware alone.
    EXPECT_EQ(SignalCalls(), "");
    m_layer.OnTimer500ms();
    EXPECT_EQ(m_layer.m_crossPolState, 1);
    // Rate, frequency and power come before the signal is turned on. 1450.5 MHz becomes 1450500000
    // Hz.
    EXPECT_EQ(SignalCalls(), "SetSymbolRate 512000;SetTxFreq 1450500000;SetPwrLvl -3.50;SetCW;");
    m_layer.OnTimer500ms();
    // A third tick does nothing more, because state 1 is already running.
    EXPECT_EQ(SignalCalls(), "");
    Push(OOB::Testing::Xdr(0, 222));
    EXPECT_EQ(m_layer.m_ran, "");
}

TEST_F(NetKeyAndCrossPolTest, TheTimerEndsATestAndGivesTheTransmitterBack) {
    // Must be set before the start message, which copies the timeout into the seconds left.
    m_layer.Params().SetInt(Base::kCrossPolTestTimeout, 2);
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    // Source 5 is neither the unset value nor the continuous wave, so it counts as a modulated
    // carrier.
    Push(CrossPol(0, m_did, 1000.0f, 0, 5, 0));
    EXPECT_EQ(g_reports.back(),
              "(4,11) CrossPolTestMsg: Start Modul. Carrier Power 0.000000 Freq 1000.000000 MHz "
              "Symrate 0");
    m_layer.OnTimer500ms();
    m_layer.OnTimer500ms();
    EXPECT_EQ(m_layer.m_crossPolState, 2);
    // No rate to set; power 0 dB.
    EXPECT_EQ(SignalCalls(), "SetTxCLIEna 1;SetTxFreq 1000000000;SetPwrLvl 0.00;SetBER;");
    g_reports.clear();
    // The half-second ticks above took nothing from the count: this call brings it from 2 to 1 and
    // the next to 0.
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.m_crossPolState, 2);
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.m_crossPolState, 0);
    // The signal goes off before the transmitter is given back.
    EXPECT_EQ(SignalCalls(), "UnsetBER;SetTxCLIEna 0;");
    EXPECT_EQ(g_reports, std::vector<std::string>(
                             {"(4,11) CrossPolTestMsg: Timer Expired, Stopped Modul. Carrier"}));
    // The gate is open again.
    Push(OOB::Testing::Xdr(0, 222));
    EXPECT_EQ(m_layer.m_ran, "TimePlan;");
}

TEST_F(NetKeyAndCrossPolTest, AReceiverUnlockStopsTheTestAtTheNextSecond) {
    // Family 1 together with the TDMA return set below meets both conditions for a new transmitter
    // set-up; the stop-message test runs without board queries and sees none.
    Testing::FixedBoardQueries yltra(1, 101);
    SetBoardQueries(&yltra);
    OOB::ReturnMode = OOB::kReturnTdma;
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    Push(CrossPol(0, m_did, 1000.0f, 10, 0, 1));
    m_layer.OnTimer500ms();
    m_layer.OnTimer500ms();
    ASSERT_EQ(m_layer.m_crossPolState, 1);
    SignalCalls();
    g_reports.clear();
    // The status alone changes nothing; the test ends when the one-second timer next looks at it.
    m_layer.Stats().SetInt(Base::kRxLockStatus, 0);
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.m_crossPolState, 0);
    EXPECT_FALSE(m_layer.m_crossPolArmed);
    EXPECT_EQ(m_layer.m_crossPolSecondsLeft, 0u);
    // The Yltra TDMA transmitter is to be set up again.
    EXPECT_EQ(SignalCalls(), "UnsetCW;SetTxSetupAgain;SetTxCLIEna 0;");
    EXPECT_EQ(g_reports, std::vector<std::string>(
                             {"(4,11) CrossPolTestMsg: Stopped Cont. Wave- Rx Unlocked :UnsetCW"}));
}

// The lock status stays 0 here, which is what keeps the armed test from going on the air.
TEST_F(NetKeyAndCrossPolTest, AStartWithoutLockNeverStartsAndIsDroppedQuietly) {
    Push(CrossPol(0, m_did, 1000.0f, 10, 0, 1));
    g_reports.clear();
    SignalCalls();
    m_layer.OnTimer500ms();
    m_layer.OnTimer500ms();
    m_layer.OnTimer500ms();
    EXPECT_EQ(m_layer.m_crossPolState, 3);
    EXPECT_EQ(SignalCalls(), "");
    m_layer.OnTimer1s();
    EXPECT_EQ(m_layer.m_crossPolState, 0);
    // No signal was on the air, so there is no stop to report; giving the transmitter back is the
    // only action.
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(SignalCalls(), "SetTxCLIEna 0;");
}

TEST_F(NetKeyAndCrossPolTest, AStopMessageEndsTheSignalOfTheTest) {
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    Push(CrossPol(0, m_did, 1000.0f, 10, 0, 1));
    m_layer.OnTimer500ms();
    m_layer.OnTimer500ms();
    SignalCalls();
    g_reports.clear();
    // Command 1 is a stop. It needs a valid frequency even though it does not use it, because that
    // check comes before the command.
    Push(CrossPol(1, m_did, 1000.0f, 0, 0, 0));
    EXPECT_EQ(m_layer.m_crossPolState, 0);
    EXPECT_EQ(m_layer.m_crossPolSecondsLeft, 0u);
    // Not a Yltra board: no set-up again.
    EXPECT_EQ(SignalCalls(), "UnsetCW;SetTxCLIEna 0;");
    EXPECT_EQ(g_reports,
              std::vector<std::string>({"(4,11) CrossPolTestMsg: Stop Cont. Wave received"}));

    g_reports.clear();
    Push(CrossPol(0, m_did, 1000.0f, 10, 3, 1));
    Push(CrossPol(1, m_did, 1000.0f, 0, 3, 0));
    EXPECT_EQ(g_reports.back(), "(4,11) CrossPolTestMsg: Stop Modul. Carrier received");
    // Stopped before any tick, while still waiting in state 4. The modulated carrier is turned off
    // all the same, though it was never turned on.
    EXPECT_EQ(SignalCalls(), "SetTxCLIEna 1;UnsetBER;SetTxCLIEna 0;");
}

TEST_F(NetKeyAndCrossPolTest, MessagesThatChangeNothing) {
    Testing::TraceCapture trace;
    Push(CrossPol(0, m_did, 0.0005f, 10, 0, 1));
    EXPECT_TRUE(Traced(trace, "Received wrong frequency 0.000500 for cross pol. test\n"));
    // Nor one whose hertz do not fit the transmitter's 32-bit word.
    Push(CrossPol(0, m_did, 4295.0f, 10, 0, 1));
    EXPECT_TRUE(Traced(trace, "Received wrong frequency 4295.000000 for cross pol. test\n"));
    // Another remote's DID is passed over in silence, which is why the list below has no entry for
    // it.
    Push(CrossPol(0, m_did + 1, 1000.0f, 10, 0, 1));
    // A source of -1 is the unset value, refused for a start here and for a stop in the next line.
    Push(CrossPol(0, m_did, 1000.0f, 10, -1, 1));
    Push(CrossPol(1, m_did, 1000.0f, 10, -1, 1));
    // Neither start nor stop.
    Push(CrossPol(2, m_did, 1000.0f, 10, 0, 1));
    Push(Bytes{0x00, 0x01, 0x01, 0x66, 0x00});
    EXPECT_EQ(m_layer.m_crossPolState, 0);
    EXPECT_EQ(SignalCalls(), "");
    EXPECT_EQ(g_reports, std::vector<std::string>({
                             "(4,11) Invalid data source in Start CrossPolTestMsg",
                             "(4,11) Invalid data source in Stop CrossPolTestMsg",
                             "(4,11) Invalid type in the CrossPolTestMsg",
                             "(0,11) Error decoding CrossPolTestMsg",
                         }));
    // A refused start still disarms a pending one.
    m_layer.Stats().SetInt(Base::kRxLockStatus, 1);
    Push(CrossPol(0, m_did, 1000.0f, 10, 0, 1));
    m_layer.OnTimer500ms();
    ASSERT_TRUE(m_layer.m_crossPolArmed);
    Push(CrossPol(0, m_did, 1000.0f, 10, -1, 1));
    EXPECT_FALSE(m_layer.m_crossPolArmed);
    // The earlier start is still pending in state 3. Only its arming is lost, so it needs two more
    // half-second ticks to go on the air.
    EXPECT_EQ(m_layer.m_crossPolState, 3);
}

}  // namespace
}  // namespace Morvane
