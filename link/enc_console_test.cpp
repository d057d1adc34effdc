// The "encs" and "enc" commands: whole transcripts on a controller and a
// link-encryption layer, with certificates from a test authority.
#include "link/enc_console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/keyroll_mgr.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/nmdid.h"
#include "foundation/loop/tick.h"
#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/enc_layer.h"
#include "link/v3_enc_session_controller.h"
#include "mgmt/console_command.h"
#include "pki/store/cert_stores.h"
#include "pki/testing/test_ca.h"

namespace Morvane {
namespace {

using Ctl = V3EncryptionSessionController;
using Testing::RecordingProtocol;
using Testing::RecordingWritable;

// In decimal this is 16777232, the number in the V3Enc(...) prefix of the controller's messages
// below.
constexpr uint32_t kDid = 0x01000010;

// Holds one controller and one layer, joined as in a running link but with a recording protocol
// below them and a manual clock. Encs and Enc call the command handlers directly, so all but the
// registration test work without the console's command tree.
class EncConsoleTest : public ::testing::Test {
  protected:
    EncConsoleTest() : m_ca(1000000050) {
        SetClock(&m_clock);
        m_clock.AdvanceMs(50000);
        m_ctl.SetTimerManager(&m_timers);
        m_ctl.SetLower(&m_wire);
        m_ctl.SetHDLCAddress(0x123);
        // The layer serves as transport 0, which the state print lists as LINKENC_TX_UNICAST once
        // the layer has key rolls.
        m_ctl.SetTransportKrm(0, &m_layer);
        // Both certificates are only prepared here. The controller starts with neither, and a test
        // that needs one hands it over itself. Their names and serials differ, so a print that
        // mixed up host and peer would fail the comparison.
        auto leaf = m_ca.IssueLeaf({.common_name = "DID_16", .serial = 800});
        EXPECT_TRUE(m_host.GetCertificate().SetX509(leaf.get()));
        auto peer = m_ca.IssueLeaf({.common_name = "DID_32", .key_slot = 3, .serial = 801});
        m_peer.SetX509(peer.get());
    }
    ~EncConsoleTest() override {
        // The debug command may have left m_out on either trace channel. It is declared after the
        // controller and the layer and so is destroyed before them, which would leave them with a
        // dangling member.
        m_ctl.Trace().RemoveMember(&m_out);
        m_layer.Trace().RemoveMember(&m_out);
        m_wire.Clear();
        ResetTickDefaults();
        // FIPS mode holds for the whole process, so a test that turns it on must not pass it on to
        // the next one.
        ResetFipsDefaults();
    }
    // The argument holds further lines of the ENC group, each with its own newline. The parsed
    // options stay in a member, so the group given to the controller is still alive after this
    // helper returns.
    void Reload(const std::string& keys) {
        m_options = std::make_unique<Options>();
        const std::string text =
            "[ENC]\nenc_enabled=1\nmy_did=" + std::to_string(kDid) + "\n" + keys;
        ASSERT_TRUE(m_options->Parse(text.c_str(), false));
        ASSERT_TRUE(m_ctl.Reload(m_options->FindGroup("ENC")));
    }
    // The layer gets an options object of its own, so that reloading the controller does not
    // destroy the group the layer was given.
    void ReloadLayer() {
        m_layer_options = std::make_unique<Options>();
        ASSERT_TRUE(m_layer_options->Parse("[ENC]\nenc_layer_enabled=1\n", false));
        ASSERT_TRUE(m_layer.Reload(m_layer_options->FindGroup("ENC")));
    }
    // One command line; what it printed.
    std::string Encs(std::vector<const char*> words) {
        // The handlers expect the command word in argv[0], so Encs({}) still passes argc 1, the
        // case of a command typed alone.
        words.insert(words.begin(), "encs");
        // The session may be a trace member from an earlier debug command. Clearing first keeps
        // lines traced since then out of this command's text.
        m_out.Clear();
        EncControlCommand(&m_ctl, &m_out, static_cast<int>(words.size()), words.data());
        return m_out.Take();
    }
    std::string Enc(std::vector<const char*> words) {
        words.insert(words.begin(), "enc");
        m_out.Clear();
        EncLayerCommand(&m_layer, &m_out, static_cast<int>(words.size()), words.data());
        return m_out.Take();
    }
    static std::string Subject(const Certificate& cert) {
        string subject;
        EXPECT_TRUE(cert.GetSubjectName(subject));
        return subject.c_str();
    }
    // The number that the state and dump_cert texts print to identify a certificate.
    static uint32_t Ident(const Certificate& cert) {
        unsigned int ident = 0;
        EXPECT_TRUE(cert.GetCertificateHash(ident));
        return ident;
    }

    ManualClock m_clock;
    Testing::TestTimerManager m_timers;
    Testing::TestCa m_ca;
    HostCert m_host;
    Certificate m_peer;
    EncLayer m_layer;
    Ctl m_ctl;
    RecordingProtocol m_wire{"wire", RecordingProtocol::kDown};
    RecordingWritable m_out;
    std::unique_ptr<Options> m_options;
    std::unique_ptr<Options> m_layer_options;
};

TEST_F(EncConsoleTest, UsageForNothingAndForUnknownWords) {
    Reload("enc_mode=1\n");
    const std::string usage =
        "EncControlCommand\nusage: stats|params|state|debug [level|on|off]|bounce "
        "[keepcache]|bounce_cert|dump_cert|update|rotate|transec_up|transec_down\n";
    EXPECT_EQ(Encs({}), usage);
    EXPECT_EQ(Encs({"States"}), usage);  // words are exact
    EXPECT_EQ(Enc({}), "Usage: stats|params|key|debug [level|on|off]\n");
    EXPECT_EQ(Enc({"keys"}), "Usage: stats|params|key|debug [level|on|off]\n");
    // With the command word this makes four words, one more than debug takes. The shared helper
    // then prints the usage of whichever command called it.
    EXPECT_EQ(Encs({"debug", "1", "2"}), usage);
    EXPECT_EQ(Enc({"debug", "1", "2"}), "Usage: stats|params|key|debug [level|on|off]\n");
}

TEST_F(EncConsoleTest, StateOfAMasterWithoutAPeerCertificate) {
    m_ctl.set_host_cert(&m_host);
    // The peer's number is 0x01000020. Mode 1 with peer mode 0 is what the first line prints as
    // MODE_TRANSEC and PEER_MASTER.
    Reload("enc_mode=1\npeer_mode=0\npeer_did=16777248\n");
    // Identifiers, subjects and session ids are read from the objects, while the fixed wording is
    // spelled out, so a change to the layout fails the comparison.
    const std::string expected =
        "V3 enc session MODE: MODE_TRANSEC-PEER_MASTER DID:" +
        std::string(NMDID::PackedToString(kDid).c_str()) +
        ", peer DID:" + NMDID::PackedToString(16777248).c_str() +
        "\n HOST cert: " + Subject(m_host.GetCertificate()) + " (" +
        std::to_string(Ident(m_host.GetCertificate())) +
        "), PEER cert: NOT RX'd\n   tx session id: " + std::to_string(m_ctl.GetTxSessionId()) +
        ", rx session id " + std::to_string(m_ctl.GetRxSessionId()) +
        "\n   peer tx session id: 0, peer rx session id 0\n"
        "   Overall State: CHANNEL_CLOSED\n"
        "   Transec State: Down\n"
        "   tx session state: DOWN\t   rx session state: DOWN\n"
        "   peer tx session state: DOWN\t   peer rx session state: DOWN\n"
        "   KeyrollMap State\n";
    EXPECT_EQ(Encs({"state"}), expected);

    // With the peer's certificate, no host certificate and a cached TRANSEC
    // transport.
    m_ctl.set_host_cert(nullptr);
    m_ctl.SetPeerCertificateForTest(m_peer);
    MemoryKeyrollMgr krm;
    string error;
    ASSERT_TRUE(krm.Init(508, 32, &error, nullptr));
    m_ctl.SetTransportKrm(2, &krm);
    // A recorded entry prints as cached only when it is also marked delivered, so the mark is set
    // by hand here in place of a real exchange with a peer.
    m_ctl.GetKeyrollMap().Record(2, 5);
    m_ctl.GetKeyrollMap().GetForTest(2).m_delivered = true;
    const std::string text = Encs({"state"});
    EXPECT_NE(text.find(" HOST cert: NONE, PEER cert: " + Subject(m_peer) + " (" +
                        std::to_string(Ident(m_peer)) + ")\n"),
              std::string::npos)
        << text;
    // Comparing the end of the text also proves that transport 2 is the only one listed: the layer
    // in slot 0 has no key rolls yet.
    EXPECT_TRUE(text.ends_with("   KeyrollMap State\n   \tTRANSEC_MASTER_TX_NETKEY cached\n"))
        << text;
}

TEST_F(EncConsoleTest, DebugOnOffAndLevels) {
    Reload("enc_mode=2\n");
    // The rows run in order on one session, and each starts from what the row before left: OFF
    // removes the member that level 7 set, and On has to add it again.
    struct Case {
        std::vector<const char*> words;
        const char* text;
        int level;  // -1: not a member
    } cases[] = {
        {{"debug"}, "Enabling Encryption debug output (DebugLevel:3)\n", 3},
        {{"debug", "7"}, "Enabling Encryption debug output (DebugLevel:7)\n", 7},
        {{"debug", "OFF"}, "Quenching Encryption debug output\n", -1},
        {{"debug", "On"}, "Enabling Encryption debug output (DebugLevel:3)\n", 3},
        {{"debug", "off"}, "Quenching Encryption debug output\n", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<const char*> words = c.words;
        EXPECT_EQ(Encs(words), c.text);
        // A line at the level reaches the session, one above does not.
        m_out.Clear();
        // For a session that should be gone the line goes out at level 0, the lowest used here,
        // which would reach a member at any level in the table.
        m_ctl.Trace().PrintfLevel(c.level < 0 ? 0 : c.level, "at\n");
        m_ctl.Trace().PrintfLevel(c.level < 0 ? 0 : c.level + 1, "above\n");
        EXPECT_EQ(m_out.Take(), c.level < 0 ? "" : "at\n");
        EXPECT_EQ(Enc(words), c.text);
        m_out.Clear();
        m_layer.Trace().PrintfLevel(c.level < 0 ? 0 : c.level, "at\n");
        EXPECT_EQ(m_out.Take(), c.level < 0 ? "" : "at\n");
    }
}

TEST_F(EncConsoleTest, HdlcShowSetAndUsage) {
    Reload("enc_mode=2\n");
    const std::string usage =
        "encs hdlc subcommand:\nShow HDLC address:  encs hdlc\nChange HDLC address: encs hdlc "
        "set 0x1234\n";
    EXPECT_EQ(Encs({"hdlc"}), "HDLC Address: 0x0123\n");
    // Each line names the address that the line before it set, so the chain shows that every
    // change was really stored.
    EXPECT_EQ(Encs({"hdlc", "set", "0x1234"}), "Changing HDLC Address: 0x0123 to 0x1234\n");
    EXPECT_EQ(m_ctl.GetHDLCAddress(), 0x1234);
    EXPECT_EQ(Encs({"hdlc", "set", "70000"}), "Changing HDLC Address: 0x1234 to 0x1170\n");
    EXPECT_EQ(Encs({"hdlc", "set", "010"}), "Changing HDLC Address: 0x1170 to 0x0008\n");
    // In order: a wrong word, a missing number, a trailing letter, an empty number, a wrong verb
    // and one word too many. The check after the loop shows that none of them touched the address.
    for (std::vector<const char*> words : {std::vector<const char*>{"hdlc", "show"},
                                           {"hdlc", "set"},
                                           {"hdlc", "set", "12x"},
                                           {"hdlc", "set", ""},
                                           {"hdlc", "put", "1"},
                                           {"hdlc", "set", "1", "2"}})
        EXPECT_EQ(Encs(words), usage) << words.size();
    EXPECT_EQ(m_ctl.GetHDLCAddress(), 0x0008);
}

TEST_F(EncConsoleTest, BounceClearsTheCacheUnlessKeepcache) {
    ReloadLayer();
    Reload("enc_mode=2\npeer_mode=0\n");
    // Gives the layer an active transmit key, so that the index of -1 after the bounce proves that
    // the key was dropped and not merely absent from the start.
    ASSERT_TRUE(m_layer.UpdateEncryption(508));
    ASSERT_TRUE(m_layer.GenerateTx());
    m_ctl.GetKeyrollMap().Record(0, 1);
    // Marked delivered by hand, so that the two bounces can be told apart: the first must leave
    // the mark alone, the second must clear it.
    m_ctl.GetKeyrollMap().GetForTest(0).m_delivered = true;
    EXPECT_EQ(Encs({"bounce", "keepcache"}),
              "V3Enc(16777232) Resetting state variable(zeroSentKeyrollCache = No). \n"
              "V3Enc(16777232) Provoking renegotiation\n");
    EXPECT_TRUE(m_ctl.GetKeyrollMap().Get(0).m_delivered);
    // The link keys go either way.
    EXPECT_EQ(m_layer.GetTxKeyRoll()->m_activeIndex, -1);
    EXPECT_FALSE(m_ctl.GetKeysValid());
    EXPECT_EQ(Encs({"bounce"}),
              "V3Enc(16777232) Resetting state variable(zeroSentKeyrollCache = Yes). \n"
              "V3Enc(16777232) Provoking renegotiation\n");
    EXPECT_FALSE(m_ctl.GetKeyrollMap().Get(0).m_delivered);
    // Update prints only the second line of a bounce: it asks for a new negotiation without
    // resetting any state first.
    EXPECT_EQ(Encs({"update"}), "V3Enc(16777232) Provoking renegotiation\n");
}

TEST_F(EncConsoleTest, BounceCertAndDumpCert) {
    Reload("enc_mode=2\n");
    // A missing word and an unknown one end in the same usage line, which carries no newline.
    EXPECT_EQ(Encs({"dump_cert"}), "usage: dump_cert local|remote|*");
    EXPECT_EQ(Encs({"dump_cert", "peer"}), "usage: dump_cert local|remote|*");
    // With neither certificate present, * still reports on both sides, the host first.
    EXPECT_EQ(Encs({"dump_cert", "*"}), "No cert configured\nNo cert received from peer\n");
    m_ctl.set_host_cert(&m_host);
    m_ctl.SetPeerCertificateForTest(m_peer);
    string host_text;
    ASSERT_TRUE(m_host.GetCertificate().FormatHumanReadable(host_text));
    string peer_text;
    ASSERT_TRUE(m_peer.FormatHumanReadable(peer_text));
    const std::string host = "Host Cert " + std::to_string(Ident(m_host.GetCertificate())) + ":\n" +
                             host_text.c_str() + "\n";
    const std::string peer =
        "Peer Cert " + std::to_string(Ident(m_peer)) + ":\n" + peer_text.c_str() + "\n";
    EXPECT_EQ(Encs({"dump_cert", "local"}), host);
    EXPECT_EQ(Encs({"dump_cert", "remote"}), peer);
    EXPECT_EQ(Encs({"dump_cert", "*"}), host + peer);

    // The message names the subject of the certificate being dropped. The controller also raises
    // its reload flag, and a second call finds no peer certificate and prints nothing.
    EXPECT_EQ(Encs({"bounce_cert"}), "Forgetting CERT:\"" + Subject(m_peer) + "\"\n");
    EXPECT_FALSE(m_ctl.HasPeerCertificate());
    EXPECT_TRUE(m_ctl.GetReloadFlag());
    EXPECT_EQ(Encs({"bounce_cert"}), "");
    EXPECT_EQ(Encs({"dump_cert", "remote"}), "No cert received from peer\n");
}

TEST_F(EncConsoleTest, RotateOnlyInALinkMode) {
    // Mode 1 encrypts no link, so the request is refused with a message, and the rotation count
    // and the transmit state stay as they were.
    Reload("enc_mode=1\n");
    EXPECT_EQ(Encs({"rotate"}),
              "V3Enc(16777232) Link Encryption not enabled, cannot rotate keys\n");
    EXPECT_EQ(m_ctl.Stats().GetUInt(Ctl::kKeyRotateCount), 0u);
    EXPECT_EQ(m_ctl.GetTxState(), Ctl::kDown);

    ReloadLayer();
    Reload("enc_mode=2\npeer_mode=1\n");
    ASSERT_TRUE(m_layer.UpdateEncryption(508));
    ASSERT_TRUE(m_layer.GenerateTx());
    // Kept for comparison, since a rotation must make a different key active. The layer needs its
    // generated keys before this point.
    const int before = m_layer.GetTxKeyRoll()->m_activeIndex;
    // Started by hand so that the last check can show the timer active after a forced rotation as
    // well.
    m_ctl.StartKeyRotateTimer();
    EXPECT_EQ(Encs({"rotate"}), "V3Enc(16777232) Forcing link encryption key rotation\n");
    EXPECT_EQ(m_ctl.Stats().GetUInt(Ctl::kKeyRotateCount), 1u);
    EXPECT_NE(m_layer.GetTxKeyRoll()->m_activeIndex, before);
    EXPECT_EQ(m_ctl.GetTxState(), Ctl::kOpening);
    EXPECT_TRUE(m_ctl.KeyRotateTimerForTest().IsActive());
}

TEST_F(EncConsoleTest, TransecUpDownStatsAndParams) {
    Reload("enc_mode=1\n");
    EXPECT_EQ(Encs({"transec_up"}), "");
    EXPECT_EQ(m_ctl.GetTransecState(), Ctl::kTransecUp);
    EXPECT_EQ(Encs({"transec_down"}), "");
    EXPECT_EQ(m_ctl.GetTransecState(), Ctl::kTransecDown);
    // The two texts are refreshed before they are shown.
    m_ctl.StartRetxTimer("test");
    const std::string running = Encs({"stats", "show", "RetxTimerRunning"});
    EXPECT_NE(running.find("Yes"), std::string::npos) << running;
    EXPECT_EQ(Encs({"stats", "show", "Nothing"}), "show: value \"Nothing\" not found in map\n");
    EXPECT_NE(Encs({"params", "show", "enc_mode"}).find("1"), std::string::npos);
    // The printed reply is ignored here; what counts is that the controller's own parameter has
    // taken the new value.
    Encs({"params", "set", "enc_retry_ms", "1234"});
    EXPECT_EQ(m_ctl.Params().GetInt(Ctl::kEncRetryMs), 1234);
}

TEST_F(EncConsoleTest, EncKeyPrintsSummariesNeverKeyBytes) {
    EXPECT_EQ(Enc({"key"}), "");  // no engine: no key rolls
    Reload("enc_mode=2\n");
    // The link-encryption transport appears in the delivery cache's print
    // once its layer has key rolls.
    EXPECT_TRUE(Encs({"state"}).ends_with("   KeyrollMap State\n"));
    ReloadLayer();
    ASSERT_TRUE(m_layer.UpdateEncryption(508));
    ASSERT_TRUE(m_layer.GenerateTx());
    // The whole text is compared, so a single key byte in the output would fail the test.
    // Generating fills three transmit keys and makes key 0 active, while the receive roll stays
    // empty with index -1.
    EXPECT_EQ(Enc({"key"}),
              "\nTx key:\nKeyroll: active key = 0\nKey 0, VALID\nKey 1, VALID\nKey 2, "
              "VALID\nKey 3, INVALID\n"
              "\nRx key:\nKeyroll: active key = -1\nKey 0, INVALID\nKey 1, INVALID\nKey 2, "
              "INVALID\nKey 3, INVALID\n");
    // The transport is listed now that its layer has key rolls, but without the word cached,
    // because no delivery has been marked.
    EXPECT_TRUE(Encs({"state"}).ends_with("   KeyrollMap State\n   \tLINKENC_TX_UNICAST \n"));
    const std::string stats = Enc({"stats", "show", "CurrentEncryptor"});
    EXPECT_NE(stats.find("AES"), std::string::npos) << stats;
    EXPECT_NE(Enc({"params", "show", "enc_layer_enabled"}).find("1"), std::string::npos);
}

TEST_F(EncConsoleTest, RefusedWithoutCspAccess) {
    Reload("enc_mode=1\n");
    // Set after the reload, so the controller is fully configured and the refusal comes from the
    // access check alone.
    SetFipsMode(true);
    EXPECT_EQ(Encs({"state"}), "% CSP access denied\n");
    EXPECT_EQ(Encs({"hdlc", "set", "1"}), "% CSP access denied\n");
    // Still the fixture's address: the refused command had no effect besides its message.
    EXPECT_EQ(m_ctl.GetHDLCAddress(), 0x123);
    EXPECT_EQ(Enc({"key"}), "% CSP access denied\n");
}

TEST_F(EncConsoleTest, RegisteredDebugOnlyWithItsMask) {
    // The command tree is shared by the whole process, so it is emptied first to make the list
    // below hold these two commands and nothing else.
    ConsoleClearCommands();
    ASSERT_TRUE(RegisterEncCommands(&m_ctl, &m_layer));
    std::vector<std::string> found;
    Console::GlobalCommandTree().ForEach(
        [](const std::string& path, const Console::Command& command, void* arg) {
            // The visitor captures nothing and gets its output list through the untyped argument.
            auto* out = static_cast<std::vector<std::string>*>(arg);
            out->push_back(path + "|" + command.m_help + "|" + std::to_string(command.m_access) +
                           "|" + (command.m_debug_only ? "debug" : "all"));
        },
        &found);
    EXPECT_EQ(found, (std::vector<std::string>{"enc|Remote encryption control|4|debug",
                                               "encs|Remote encryption-session control|4|debug"}));
    // The registered commands point at this fixture's controller and layer, so they must be gone
    // before those are destroyed.
    ConsoleClearCommands();
}

}  // namespace
}  // namespace Morvane
