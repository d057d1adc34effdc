#include "mgmt/console_session.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_command.h"
#include "mgmt/console_test_support.h"
#include "mgmt/telnet_console_server.h"

namespace {

using Console::Mode;
using Console::Session;

using Console::Testing::FakeTransport;

int g_checks = 0;
std::string g_last_stored;

// Stands in for the hash check: "H:" followed by the password matches.
bool StubCheck(const char* password, const char* stored) {
    ++g_checks;
    g_last_stored = stored ? stored : "(null)";
    return stored && std::string(stored) == std::string("H:") + password;
}

int Echo(void*, Writable* out, int argc, const char* const argv[]) {
    for (int i = 0; i < argc; ++i) out->Printf("[%s]", argv[i]);
    out->Puts("\n");
    return 0;
}

ParamSet& Security() { return Morvane::GetGlobalParams(Morvane::Params::kSecurity); }

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Morvane::GetGlobalParamTable().ResetAll();
        Security().SetValue(Morvane::Params::kPassword, Value("H:userpw"));
        Security().SetValue(Morvane::Params::kAdminPassword, Value("H:adminpw"));
        Console::SetPasswordCheck(&StubCheck);
        g_checks = 0;
        ConsoleClearCommands();
        ConsoleRegisterCommand(0, &Echo, nullptr, "echo", "Echo the words", false);
    }
    void TearDown() override {
        m_session.reset();
        ConsoleClearCommands();
        Console::SetPasswordCheck(nullptr);
        Morvane::GetGlobalParamTable().ResetAll();
    }

    Session& Make(Mode mode, bool local = true) {
        m_session = std::make_unique<Session>(nullptr, &m_transport, mode, local, "test");
        m_session->Start();
        return *m_session;
    }
    void Feed(const std::string& bytes) {
        m_session->Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    // Logs in through the plain mode, where nothing is echoed or negotiated.
    void LogIn(const char* user, const char* password) {
        Feed(std::string(user) + "\n" + password + "\n");
        m_transport.Take();
    }

    FakeTransport m_transport;
    std::unique_ptr<Session> m_session;
};

const std::string kIac = "\xff";
const std::string kWill = "\xff\xfb", kWont = "\xff\xfc", kDo = "\xff\xfd", kDont = "\xff\xfe";

TEST_F(SessionTest, CharacterModeOffersEchoAndSgaAndNeverAnswersAnAnswer) {
    Make(Mode::kTelnetCharacter);
    EXPECT_EQ(m_transport.Take(), kWill + "\x01" + kWill + "\x03" + "Username: ");
    // The answers to our offers, and the same requests again: all silent.
    Feed(kDo + "\x01" + kDo + "\x03" + kDo + "\x01" + kDo + "\x03");
    EXPECT_EQ(m_transport.Take(), "");
    // Unknown options are refused, once each.
    Feed(kDo + "\x18" + kWill + "\x1f" + kDo + "\x18" + kWill + "\x1f");
    EXPECT_EQ(m_transport.Take(), kWont + "\x18" + kDont + "\x1f");
    // The client's go-ahead suppression is taken; a later refusal is confirmed.
    Feed(kWill + "\x03");
    EXPECT_EQ(m_transport.Take(), kDo + "\x03");
    Feed(kWont + "\x03" + kWont + "\x03");
    EXPECT_EQ(m_transport.Take(), kDont + "\x03");
    // Asked to stop echoing: confirmed once, then echo is off.
    Feed(kDont + "\x01" + kDont + "\x01");
    EXPECT_EQ(m_transport.Take(), kWont + "\x01");
    // A sub-negotiation is skipped whole, IAC IAC inside it too.
    Feed(kIac + "\xfa\x1f\x00\x50\xff\xff\x00\x18" + kIac + "\xf0" + "ab");
    EXPECT_EQ(m_transport.Take(), "ab");
}

TEST_F(SessionTest, ARefusedOfferIsNotAnswered) {
    Make(Mode::kTelnetCharacter);
    m_transport.Take();
    Feed(kDont + "\x01" + kDont + "\x03");
    EXPECT_EQ(m_transport.Take(), "");
    Feed("x");  // no echo once refused
    EXPECT_EQ(m_transport.Take(), "x");
}

// A peer that answers every request it gets, as a careless implementation
// would: an option storm between it and the session must die out.
std::string CarelessPeer(const std::string& from_server) {
    std::string answer;
    for (size_t i = 0; i + 2 < from_server.size(); ++i) {
        if (uint8_t(from_server[i]) != 0xff) continue;
        const uint8_t verb = uint8_t(from_server[i + 1]);
        const char option = from_server[i + 2];
        if (verb == 0xfb) answer += kDo + option;
        if (verb == 0xfc) answer += kDont + option;
        if (verb == 0xfd) answer += kWill + option;
        if (verb == 0xfe) answer += kWont + option;
        i += 2;
    }
    return answer;
}

TEST_F(SessionTest, AnOptionStormDiesOut) {
    for (Mode mode : {Mode::kTelnetCharacter, Mode::kTelnetLine}) {
        Make(mode);
        std::string storm;
        for (int round = 0; round < 4; ++round)
            for (int option = 0; option < 256; ++option)
                for (const std::string& verb : {kWill, kWont, kDo, kDont})
                    storm += verb + char(option);
        std::string to_peer = m_transport.Take();
        Feed(storm);
        to_peer += m_transport.Take();
        // Every option is refused at most once per side, whatever was asked;
        // only the two the server supports may toggle, a few times.
        EXPECT_LE(to_peer.size(), 3u * (2u * 256u + 2u * 8u) + 64u);
        int rounds = 0;
        for (std::string back = CarelessPeer(to_peer); !back.empty() && rounds < 50; ++rounds) {
            Feed(back);
            back = CarelessPeer(m_transport.Take());
        }
        EXPECT_LT(rounds, 20);
    }
}

TEST_F(SessionTest, LineModeTakesTheEchoOnlyForThePassword) {
    Make(Mode::kTelnetLine);
    EXPECT_EQ(m_transport.Take(), "Username: ");
    Feed("admin\r\n");
    EXPECT_EQ(m_transport.Take(), kWill + "\x01" + "Password: ");
    Feed(kDo + "\x01" + "adminpw\r\0");
    EXPECT_EQ(m_transport.Take(), "\r\n" + kWont + "\x01" + "talvor> ");
    Feed(kDont + "\x01");
    EXPECT_EQ(m_transport.Take(), "");
    Feed("echo a\r\n");
    EXPECT_EQ(m_transport.Take(), "[echo][a]\r\ntalvor> ");
    // A client that asks for the echo in line mode is refused.
    Feed(kDo + "\x01");
    EXPECT_EQ(m_transport.Take(), kWont + "\x01");
}

TEST_F(SessionTest, CharacterModeEchoesAndEdits) {
    Make(Mode::kTelnetCharacter);
    m_transport.Take();
    Feed("admin\r\n");
    EXPECT_EQ(m_transport.Take(), "admin\r\nPassword: ");
    Feed("adminpw\r\0");
    EXPECT_EQ(m_transport.Take(), "\r\ntalvor> ");  // the password is not echoed
    struct Case {
        std::string typed;
        std::string screen;
    };
    const Case cases[] = {
        {"echo ab\x7f"
         "c\r\n",
         "echo ab\b \bc\r\n[echo][ac]\r\ntalvor> "},
        {"echo x\x08y\r\0", "echo x\b \by\r\n[echo][y]\r\ntalvor> "},
        {"echo zz\x15"
         "echo q\n",
         "echo zz\b \b\b \b\b \b\b \b\b \b\b \b\b \becho q\r\n[echo][q]\r\ntalvor> "},
        {"echo lost\x03", "echo lost\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b^C\r\ntalvor> "},
        {"echo lost" + kIac + "\xf4",
         "echo lost\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b^C\r\ntalvor> "},
        {"echo \xff\xff\r\n", "echo \xff\xff\r\n[echo][\xff\xff]\r\ntalvor> "},
        {"\x7f\r\n", "\r\ntalvor> "},
        {"echo ab" + kIac + "\xf7\r\n", "echo ab\b \b\r\n[echo][a]\r\ntalvor> "},
        {"x" + kIac + "\xf8" + "echo k\r\n", "x\b \becho k\r\n[echo][k]\r\ntalvor> "},
        {"nothing\r\n", "nothing\r\n% Unknown command: nothing\r\ntalvor> "},
    };
    for (const Case& c : cases) {
        Feed(c.typed);
        EXPECT_EQ(m_transport.Take(), c.screen) << c.typed;
    }
}

TEST_F(SessionTest, LinesOver1023CharactersAreRefusedWhole) {
    Make(Mode::kPlain);
    LogIn("user", "userpw");
    Feed("echo " + std::string(1018, 'a') + "\n");
    EXPECT_EQ(m_transport.Take(), "[echo][" + std::string(1018, 'a') + "]\ntalvor> ");
    Feed("echo " + std::string(1019, 'a') + "\n");
    EXPECT_EQ(m_transport.Take(), "% Line too long\ntalvor> ");
    Feed("echo after\n");
    EXPECT_EQ(m_transport.Take(), "[echo][after]\ntalvor> ");
}

TEST_F(SessionTest, OutputLineEnds) {
    Make(Mode::kTelnetCharacter);
    m_transport.Take();
    m_session->Puts("a\nb\r\nc\n\rd\n");
    m_session->Puts("\n");
    m_session->Puts("\r");
    m_session->Puts("\ne\xff");
    EXPECT_EQ(m_transport.Take(), "a\r\nb\r\nc\n\rd\r\n\r\n\r\ne\xff\xff");
    TearDown();
    SetUp();
    Make(Mode::kPlain);
    m_transport.Take();
    m_session->Puts("a\nb\xff");
    EXPECT_EQ(m_transport.Take(), "a\nb\xff");
}

TEST_F(SessionTest, LoginOutcomes) {
    struct Case {
        const char* user;
        const char* password;
        bool in;
        uint32_t level;
        std::string stored;  // the hash checked
    };
    const Case cases[] = {
        {"user", "userpw", true, 2, "H:userpw"},
        {"admin", "adminpw", true, 4, "H:adminpw"},
        {"crypto", "adminpw", true, 8, "H:adminpw"},
        {"diagnostic", "adminpw", true, 0x80000000, "H:adminpw"},
        {"user", "adminpw", false, 1, "H:userpw"},
        {"crypto", "", false, 1, "H:adminpw"},
        {"nobody", "userpw", false, 1, "$mrv3$"},  // a dummy hash all the same
    };
    for (const Case& c : cases) {
        Make(Mode::kPlain);
        m_transport.Take();
        g_checks = 0;
        Feed(std::string(c.user) + "\n" + c.password + "\n");
        EXPECT_EQ(g_checks, 1) << c.user;
        EXPECT_EQ(g_last_stored.compare(0, c.stored.size(), c.stored), 0) << c.user;
        EXPECT_EQ(m_session->IsLoggedIn(), c.in) << c.user;
        EXPECT_EQ(m_session->GetAccessLevel(), c.level) << c.user;
        EXPECT_EQ(m_transport.Take(),
                  c.in ? "Password: talvor> " : "Password: Login incorrect\nUsername: ")
            << c.user;
    }
}

TEST_F(SessionTest, TheThirdFailureCloses) {
    Make(Mode::kPlain);
    Feed("\n");  // an empty name asks again and costs nothing
    Feed("user\nx\nuser\ny\n");
    EXPECT_FALSE(m_transport.m_close_requested);
    Feed("admin\nz\n");
    EXPECT_TRUE(m_transport.m_close_requested);
    EXPECT_TRUE(m_transport.m_flush);  // the last answer still goes out
    EXPECT_TRUE(m_session->IsClosing());
    EXPECT_EQ(g_checks, 3);
    EXPECT_EQ(m_transport.Take(),
              "Username: Username: Password: Login incorrect\nUsername: Password: Login "
              "incorrect\nUsername: Password: Login incorrect\n");
    Feed("user\nuserpw\n");  // ignored once closing
    EXPECT_EQ(m_transport.Take(), "");
}

TEST_F(SessionTest, WithoutAPasswordNobodyLogsIn) {
    Security().SetValue(Morvane::Params::kAdminPassword, Value(static_cast<const char*>(nullptr)));
    Make(Mode::kPlain);
    Feed("diagnostic\n\n");
    EXPECT_FALSE(m_session->IsLoggedIn());
}

TEST_F(SessionTest, TheInstallationDefaultPasswordCanBeRefused) {
    // The installation's default becomes "H:userpw" for the user password.
    ParamSet& security = Security();
    const ParamDef* saved = security.m_defs;
    ParamDef defs[Morvane::Params::kSecurityCount] = {{saved[0].m_name, Value("H:userpw")},
                                                      {saved[1].m_name, saved[1].m_default},
                                                      {saved[2].m_name, saved[2].m_default},
                                                      {saved[3].m_name, saved[3].m_default},
                                                      {saved[4].m_name, saved[4].m_default}};
    security.m_defs = defs;

    Make(Mode::kPlain);
    m_transport.Take();
    Feed("user\nuserpw\n");
    EXPECT_FALSE(m_session->IsLoggedIn());
    EXPECT_EQ(m_transport.Take(), "Password: Default password not allowed\nUsername: ");
    // Other levels are not concerned.
    Feed("admin\nadminpw\n");
    EXPECT_TRUE(m_session->IsLoggedIn());

    security.SetInt(Morvane::Params::kAllowDefaultPassword, 1);
    Make(Mode::kPlain);
    Feed("user\nuserpw\n");
    EXPECT_TRUE(m_session->IsLoggedIn());
    m_session.reset();
    security.m_defs = saved;
}

TEST_F(SessionTest, RemotePeersAreRefusedWhenTheConsoleIsLocalOnly) {
    Make(Mode::kTelnetCharacter, false);
    EXPECT_FALSE(m_transport.m_close_requested);
    Security().SetInt(Morvane::Params::kTalvorConsoleFromLocalhostOnly, 1);
    m_transport.Take();
    Make(Mode::kTelnetCharacter, false);
    EXPECT_EQ(m_transport.Take(), "Console access is allowed from localhost only\r\n");
    EXPECT_TRUE(m_transport.m_close_requested);
    m_transport.m_close_requested = false;
    Make(Mode::kTelnetCharacter, true);
    EXPECT_FALSE(m_transport.m_close_requested);
}

TEST_F(SessionTest, AFullTransportClosesTheSession) {
    Make(Mode::kPlain);
    LogIn("user", "userpw");
    Morvane::Testing::TraceCapture trace;
    m_transport.m_refuse = true;
    m_session->Puts("lost");
    EXPECT_TRUE(m_transport.m_close_requested);
    EXPECT_FALSE(m_transport.m_flush);
    EXPECT_TRUE(trace.Has(0, "Console::Session(test) output queue full, closing the session\n"));
}

TEST_F(SessionTest, VariablesAndInputHandler) {
    Make(Mode::kPlain);
    LogIn("admin", "adminpw");
    EXPECT_EQ(m_session->GetVariable("CSP_ENABLED"), 0);
    EXPECT_EQ(m_session->GetVariable("ALLOW_RX_POINTING"), 0);
    m_session->SetVariable("ALLOW_RX_POINTING", 1);
    EXPECT_EQ(m_session->GetVariable("ALLOW_RX_POINTING"), 1);

    static std::vector<std::string> lines;
    lines.clear();
    m_session->SetInputHandler(
        [](void*, Session*, const char* line) {
            lines.push_back(line);
            return lines.size() < 2;
        },
        nullptr, true);
    Feed("one\ntwo\necho three\n");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(m_transport.Take(), "talvor> [echo][three]\ntalvor> ");
}

TEST_F(SessionTest, ThePromptCarriesTheManagersName) {
    Console::Manager::Instance().SetName("RecoveryStack");
    Make(Mode::kPlain);
    LogIn("user", "userpw");
    Feed("\n");
    EXPECT_EQ(m_transport.Take(), "RecoveryStack> ");
    Console::Manager::Instance().SetName("talvor");
    Feed("\n");
    EXPECT_EQ(m_transport.Take(), "talvor> ");
}

TEST_F(SessionTest, ASessionWatchesATraceChannelUntilItGoes) {
    MemberSet channel;
    Make(Mode::kTelnetCharacter);
    m_transport.Take();
    channel.AddMember(3, m_session.get());
    ChannelLevelPrintf(&channel, 2, "Layer(x)::Reload %d\n", 7);
    ChannelLevelPrintf(&channel, 4, "too detailed\n");
    EXPECT_EQ(m_transport.Take(), "Layer(x)::Reload 7\r\n");
    m_session.reset();
    EXPECT_TRUE(channel.IsEmpty());
}

TEST_F(SessionTest, CtrlCDuringLoginStartsTheLineAgain) {
    Make(Mode::kPlain);
    m_transport.Take();
    Feed("adm\x03");
    EXPECT_EQ(m_transport.Take(), "^C\nUsername: ");
    Feed("admin\nadminpw\n");
    EXPECT_TRUE(m_session->IsLoggedIn());
}

TEST_F(SessionTest, TheTunablesChooseTheTelnetMode) {
    struct Case {
        int mode;
        int mobile;
        Mode expected;
    };
    const Case cases[] = {
        {0, 0, Mode::kTelnetCharacter}, {0, 1, Mode::kTelnetLine},
        {1, 1, Mode::kTelnetCharacter}, {2, 0, Mode::kTelnetLine},
        {3, 0, Mode::kTelnetCharacter}, {-1, 1, Mode::kTelnetLine},
        {0, 2, Mode::kTelnetCharacter},
    };
    for (const Case& c : cases) {
        Morvane::GetGlobalParams(Morvane::Params::kTelnet)
            .SetInt(Morvane::Params::kTelnetNegotiationMode, c.mode);
        Morvane::GetGlobalParams(Morvane::Params::kMobile)
            .SetInt(Morvane::Params::kIsMobile, c.mobile);
        EXPECT_EQ(Console::TelnetModeFromParams(), c.expected) << c.mode << " " << c.mobile;
    }
}

}  // namespace
