#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/spoof/spoof_filter.h"
#include "accel/spoof/spoof_mgr.h"
#include "accel/testing/spoof_link.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

const std::string kUsage =
    "Usage: filter reset or help or print\n\t -r and|or|not \n\t -b   block per session "
    "trace\n\t -a   append to existing filter\n\t --sport sourceport or\n\t --saddr source "
    "address or\n\t --dport dest port] or\n\t --daddr dest addr\n\t --txcid tx session id\n\t "
    "--rxcid rx session id\n";

std::string Filter(SpoofMgr& spoof, std::vector<const char*> words) {
    Testing::RecordingWritable out;
    spoof.FilterCommand(out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

TEST(SpoofFilterCommand, Transcripts) {
    SpoofMgr spoof(1);
    EXPECT_EQ(Filter(spoof, {}), "filter set is empty\n\n" + kUsage);
    EXPECT_EQ(Filter(spoof, {"print"}), "filter set is empty\n");
    EXPECT_EQ(Filter(spoof, {"help"}), kUsage);
    EXPECT_EQ(Filter(spoof, {"--txcid", "1", "--sport", "80", "--dport", "4000"}),
              "(AND, (AND, TxCid == 1, Src Port == 80), Dest Port == 4000)\n");
    EXPECT_EQ(Filter(spoof, {}), "(AND, (AND, TxCid == 1, Src Port == 80), Dest Port == 4000)\n");
    // Without -a the new terms replace the filter; with it they join it.
    EXPECT_EQ(Filter(spoof, {"-r", "or", "--saddr", "192.0.2.9"}), "Src Addr = 192.0.2.9\n");
    EXPECT_EQ(Filter(spoof, {"-a", "-r", "or", "--daddr", "10.0.0.2"}),
              "(OR, Src Addr = 192.0.2.9, Dest Addr = 10.0.0.2)\n");
    EXPECT_EQ(Filter(spoof, {"-a", "-b"}),
              "(AND, (OR, Src Addr = 192.0.2.9, Dest Addr = 10.0.0.2), None)\n");
    // "not" without a term negates what is there; with one it replaces it.
    EXPECT_EQ(Filter(spoof, {"-r", "not"}),
              "(NOT, (AND, (OR, Src Addr = 192.0.2.9, Dest Addr = 10.0.0.2), None))\n");
    EXPECT_EQ(Filter(spoof, {"-r", "not", "--sport", "80"}), "(NOT, Src Port == 80)\n");
    EXPECT_EQ(Filter(spoof, {"print"}), "(NOT, Src Port == 80)\n");
    EXPECT_EQ(Filter(spoof, {"reset"}), "");
    EXPECT_EQ(spoof.GetFilter(), nullptr);
    EXPECT_EQ(Filter(spoof, {"-r", "not"}), "Failed to create filter\n");
}

TEST(SpoofFilterCommand, ErrorsLeaveTheFilterAsItWas) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    const Case cases[] = {
        {{"-r", "not", "-a", "--sport", "80"}, "conflicting option: -a and -r not "},
        {{"-a", "-r", "not"}, "conflicting option: '-a' and '-r not' "},
        {{"--saddr", "10.1.2.300"}, "invalid ip address format 10.1.2.300"},
        {{"-r", "xor", "--sport", "80"}, ""},
        {{"-r", "and", "-r", "or", "--sport", "80"}, ""},
        {{"-r"}, ""},
        {{"--sport"}, ""},
        {{"--sport", "80", "--bogus", "1"}, ""},
        {{"-r", "not", "--sport", "80", "--dport", "1"}, ""},
    };
    for (const Case& c : cases) {
        SpoofMgr spoof(1);
        ASSERT_EQ(Filter(spoof, {"--txcid", "5"}), "TxCid == 5\n");
        const Morvane::Filter* before = spoof.GetFilter();
        std::vector<const char*> words = c.words;
        EXPECT_EQ(Filter(spoof, words), std::string("Syntax Error: ") + c.error + "\n" + kUsage)
            << c.error;
        EXPECT_EQ(spoof.GetFilter(), before) << c.error;
        EXPECT_EQ(Filter(spoof, {"print"}), "TxCid == 5\n") << c.error;
    }
}

// ---- the "spoof" command

namespace command {

std::string Spoof(SpoofMgr& spoof, std::vector<const char*> words,
                  Testing::RecordingWritable* out) {
    words.insert(words.begin(), "spoof");
    spoof.ConsoleCommand(out, static_cast<int>(words.size()), words.data());
    return out->Take();
}

std::string Spoof(SpoofMgr& spoof, std::vector<const char*> words) {
    Testing::RecordingWritable out;
    return Spoof(spoof, std::move(words), &out);
}

const std::string kWith =
    "Usage: stats|params|debug [level|on|off]|filter|dump [demand|sn] [oos|retx]|slq|sessions|"
    "clear|compress\n";
const std::string kWithout =
    "Usage: stats|params|debug [level|on|off]|filter|dump [demand|sn] [oos|retx]|slq|sessions|"
    "clear\n";

TEST(SpoofCommand, UsagesAndDebugLevels) {
    Testing::Link link;
    SpoofMgr& spoof = link.pair.Remote();
    for (std::vector<const char*> words :
         {std::vector<const char*>{}, {"bogus"}, {"debug"}, {"Stats2"}, {"compressx"}})
        EXPECT_EQ(Spoof(spoof, words), kWith) << (words.empty() ? "" : words[0]);
    spoof.SetCompressionOn(false);
    EXPECT_EQ(Spoof(spoof, {}), kWithout);
    // While compression is unavailable "compress" is no sub-command.
    EXPECT_EQ(Spoof(spoof, {"compress", "on"}), kWithout);
    spoof.SetCompressionOn(true);
    EXPECT_EQ(Spoof(spoof, {"compress"}), "spoof compress [on/off]");
    EXPECT_EQ(Spoof(spoof, {"compress", "ON"}), "TCP Compression truned on\n");
    EXPECT_EQ(spoof.Option(SpoofMgr::kCompressionOn), 1);
    EXPECT_EQ(Spoof(spoof, {"compress", "off"}), "TCP Compression truned off\n");
    EXPECT_EQ(spoof.Option(SpoofMgr::kCompressionOn), 0);
    EXPECT_EQ(Spoof(spoof, {"compress", "maybe"}), "spoof compress on|off\n");

    Testing::RecordingWritable console;
    EXPECT_EQ(Spoof(spoof, {"DEBUG", "7"}, &console),
              "Enabling Spoof Debug output (DebugLevel:7)\n");
    EXPECT_EQ(spoof.Trace().GetLevel(&console), 7);
    EXPECT_EQ(Spoof(spoof, {"debug", "On"}, &console),
              "Enabling Spoof Debug output (DebugLevel:3)\n");
    EXPECT_EQ(spoof.Trace().GetLevel(&console), 3);
    EXPECT_EQ(Spoof(spoof, {"debug", "9", "10"}, &console),
              "Enabling Spoof Debug output (DebugLevel:3)\n");
    ASSERT_EQ(Spoof(spoof, {"filter", "--sport", "80"}, &console), "Src Port == 80\n");
    EXPECT_EQ(Spoof(spoof, {"debug", "OFF"}, &console), "Quenching Spoof Debug output\n");
    EXPECT_EQ(spoof.Trace().GetLevel(&console), -1);
    EXPECT_EQ(spoof.GetFilter(), nullptr);
}

TEST(SpoofCommand, StatsAndParamsAreTheSetsOwnHandling) {
    Testing::Link link;
    SpoofMgr& spoof = link.pair.Remote();
    ASSERT_TRUE(link.Open());
    Testing::RecordingWritable direct;
    spoof.Stats().HandleCommand(&direct, 2,
                                std::vector<const char*>{"show", "SessionCount"}.data());
    const std::string shown = direct.Take();
    EXPECT_NE(shown.find("1"), std::string::npos);
    EXPECT_EQ(Spoof(spoof, {"stats", "show", "SessionCount"}), shown);
    EXPECT_EQ(Spoof(spoof, {"params", "set", "spoof_timeout", "250"}), "spoof_timeout = 250\n");
    EXPECT_EQ(spoof.Option(SpoofMgr::kTimeout), 250);
}

TEST(SpoofCommand, SessionsSlqAndHash) {
    Testing::Link link;
    SpoofMgr& spoof = link.pair.Remote();
    ASSERT_TRUE(link.Open());
    Testing::Segment other = link.Client(5000, 0, Testing::kSyn);
    other.sport = 4001;
    ASSERT_TRUE(link.FromClient(other));
    EXPECT_EQ(Spoof(spoof, {"sessions"}),
              "Sessions  : 2\nNum Sessions Ever Created: 2\nNum Sessions Ever Destroyed: 0\n");
    std::string slq;
    for (int i = 0; i < 64; ++i)
        slq += "Slq " + std::to_string(i) + ": open (0 sessions) (0 bypass pkts) demand=0\n";
    EXPECT_EQ(Spoof(spoof, {"slq"}), slq);
    const std::string hash = Spoof(spoof, {"hash"});
    EXPECT_EQ(hash.rfind("Hash table status, 200 bins, 2 entries\n", 0), 0u) << hash;
    int listed = 0;
    for (size_t at = hash.find("\n  "); at != std::string::npos; at = hash.find("\n  ", at + 1)) {
        const size_t colon = hash.find(": ", at);
        listed += std::stoi(hash.substr(colon + 2));
    }
    EXPECT_EQ(listed, 2);
}

TEST(SpoofCommand, Dumps) {
    Testing::Link link("[SPOOF]\nspoof_passthru=0\nspoof_timeout=1000\n");
    SpoofMgr& spoof = link.pair.Remote();
    ASSERT_TRUE(link.Open());
    // Far data the client has not acknowledged, and client data held.
    ASSERT_TRUE(link.FromFar(link.Far(70001, 1001, Testing::kAck, Testing::Numbered(100))));
    link.pair.Settle();
    link.pair.m_remote_sat.m_refuse_all = true;
    ASSERT_TRUE(link.FromClient(link.Client(1001, 70001, Testing::kAck, Testing::Numbered(10))));
    ASSERT_TRUE(link.FromClient(link.Client(1031, 70001, Testing::kAck, Testing::Numbered(10))));
    EXPECT_EQ(Spoof(spoof, {"dump"}), " (0)  10.0.0.2.4000 --> 192.0.2.9.80\n");
    EXPECT_EQ(Spoof(spoof, {"dump", "demand"}), " (0)  10.0.0.2.4000 --> 192.0.2.9.80 demand=50\n");
    EXPECT_EQ(Spoof(spoof, {"dump", "5"}), "");
    const std::string now = std::to_string(link.pair.Now());
    const std::string detailed =
        " (0)  10.0.0.2.4000 --> 192.0.2.9.80\n"
        "   Demand:50  In-Order OOS bytes:50\n"
        "   RXCID=0, VID:5  RetxCount:0  WebAcc=NO, WAoffs=0\n"
        "   txmtu:65535 m_detect_mss:1460 chop_to_window:NO\n"
        "    con_up lcl:true rmt:true, m_rst_needed:false (   ) \n"
        "    m_Nr:1011, m_oos_Nr:1001, m_rmt_Va:1001, m_Ns:70101, m_Va:70001\n"
        "    m_retx_queue.Count()=1\n"
        "    ServLev:0, VRID:0, SLQ:closed, Waiting on distributor, Peer window flag not set\n"
        "  TIMERS: (now=" +
        now +
        ")\n"
        "      FWD ACK: Not Running           RETX: SPOOF_TIMER_RETX+1000\n"
        "     FAKE ACK: Not Running           STALL: SPOOF_TIMER_REAP+480000\n"
        "     RATECTRL: Not Running           (not throttled)\n";
    EXPECT_EQ(Spoof(spoof, {"dump", "0"}), detailed);
    EXPECT_EQ(Spoof(spoof, {"dump", "0", "retx", "oos"}),
              detailed +
                  "\nRetx Queue Contents:\n1 entries in list\n"
                  "   0)   Seq=70001 data_len=100 Seqnext=70101 flags= \n"
                  "\nOOS Queue Contents:\n2 entries in list\n"
                  "   0)   Seq=1001 data_len=10 Seqnext=1011 flags= \n"
                  "   1)   Seq=1031 data_len=10 Seqnext=1041 flags= **Out of order??**\n");
    link.pair.m_remote_sat.m_refuse_all = false;
}

TEST(SpoofCommand, AQueueDumpMarksItsEntryAndSaysWhenItIsMissing) {
    Testing::Link link;
    SpoofMgr& spoof = link.pair.Remote();
    MssgQueue queue("test");
    Testing::Segment syn;
    syn.seq = 10;
    queue.PushBack(syn.Buffer());
    Testing::Segment data;
    data.flags = Testing::kAck | Testing::kFin;
    data.seq = 11;
    data.payload = {1, 2, 3};
    MssgBuf* marked = queue.PushBack(data.Buffer());
    Testing::RecordingWritable out;
    spoof.DumpQueue(out, queue, marked);
    EXPECT_EQ(out.Take(),
              "2 entries in list\n"
              "   0)   Seq=10 data_len=0 Seqnext=11 flags=S \n"
              "   1) * Seq=11 data_len=3 Seqnext=15 flags=F \n");
    MssgBuf* stranger = data.Buffer();
    spoof.DumpQueue(out, queue, stranger);
    char line[96];
    snprintf(line, sizeof line, "List index %p does not match anything in list\n",
             static_cast<void*>(stranger));
    EXPECT_NE(out.Take().find(line), std::string::npos);
    MssgBuf::Release(stranger, "test");
    while (MssgBuf* b = queue.First()) MssgBuf::Release(queue.Remove(b), "test");
}

TEST(SpoofCommand, ClearKillsTheOpenSessionsAndTraceOnlyPrints) {
    Testing::Link link;
    SpoofMgr& spoof = link.pair.Remote();
    ASSERT_TRUE(link.Open());
    EXPECT_EQ(Spoof(spoof, {"trace", "0", "5"}), "Enabling Spoof Debug output (DebugLevel:5)\n");
    EXPECT_EQ(Spoof(spoof, {"trace", "-1", "off"}), "Quenching Spoof Debug output\n");
    EXPECT_EQ(Spoof(spoof, {"trace", "7"}), "");
    EXPECT_TRUE(spoof.Trace().IsEmpty());
    EXPECT_EQ(Spoof(spoof, {"clear"}), "");
    EXPECT_EQ(link.Terminal()->m_rst_needed, 1);
    EXPECT_STREQ(link.Terminal()->m_reset_reason, "Killed by console");
}

}  // namespace command

}  // namespace
}  // namespace Morvane
