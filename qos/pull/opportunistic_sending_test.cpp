#include "qos/pull/opportunistic_sending.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/options/options.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/testing/distributor_support.h"
#include "qos/testing/scripted_requester.h"

namespace Morvane::Testing {
namespace {

using OpportunisticSending::Manager;
using OpportunisticSending::NmsProxy;
using OpportunisticSending::Requester;
using Then = ScriptedRequester::Then;

std::vector<std::string> NamesIn(const Dlist<Requester*>& list) {
    std::vector<std::string> names;
    for (auto* node = list.First(); node; node = list.Next(node)) {
        names.push_back(node->m_value->GetName());
    }
    return names;
}

std::vector<std::pair<int, int>> Drain(Manager& manager, bool active) {
    std::vector<std::pair<int, int>> tags;
    while (MssgBuf* buffer = active ? manager.PullActive() : manager.PullOpportunistic()) {
        tags.push_back(TagOf(buffer));
        MssgBuf::Release(buffer, "test");
    }
    return tags;
}

std::string Say(Manager& manager, std::vector<const char*> words) {
    RecordingWritable out;
    manager.Console(&out, static_cast<int>(words.size()), words.data());
    return out.m_text;
}

class OpportunisticSendingTest : public ::testing::Test {
  protected:
    void SetUp() override { m_start = Outstanding(); }
    void TearDown() override {
        m_manager.Clear();
        Drain(m_manager, true);
        Drain(m_manager, false);
        EXPECT_EQ(Outstanding(), m_start);
    }
    void Reload(const std::string& text) {
        m_options = OptionsOf(text);
        m_manager.Reload(m_options->FindGroup("OOBC"));
    }

    uint32_t m_start = 0;
    std::unique_ptr<Options> m_options;
    RecordingManager m_manager;
};

TEST_F(OpportunisticSendingTest, ListMovesAreOneShotAndKeepTheirPlace) {
    ScriptedRequester a("A", &m_manager), b("B", &m_manager), c("C", &m_manager);
    ScriptedRequester stranger("S", &m_manager);
    EXPECT_FALSE(m_manager.AddRequester(nullptr));
    for (Requester* r :
         {static_cast<Requester*>(&a), static_cast<Requester*>(&b), static_cast<Requester*>(&c)}) {
        EXPECT_TRUE(m_manager.AddRequester(r));
    }
    EXPECT_TRUE(m_manager.AddRequester(&a));  // already registered: stays where it is
    EXPECT_EQ(NamesIn(m_manager.GetInactiveList()), (std::vector<std::string>{"A", "B", "C"}));

    EXPECT_FALSE(stranger.SetActive());  // never registered
    EXPECT_TRUE(a.SetActive());
    EXPECT_TRUE(b.SetActive());
    EXPECT_TRUE(a.SetActive());  // armed twice: keeps its first place
    EXPECT_TRUE(c.SetOpportunistic());
    EXPECT_EQ(NamesIn(m_manager.GetActiveList()), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(NamesIn(m_manager.GetOpportunisticList()), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(m_manager.GetInactiveList().IsEmpty());

    // Asking for a message disarms, whether the requester had one or not.
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    EXPECT_EQ(NamesIn(m_manager.GetInactiveList()), (std::vector<std::string>{"A", "B"}));
    c.SetInactive();
    EXPECT_EQ(NamesIn(m_manager.GetInactiveList()), (std::vector<std::string>{"A", "B", "C"}));

    // Switched off by its parameter: refused, nothing moves.
    Reload("[OOBC]\nactive_sending_enabled = 0\nopportunistic_sending_enabled = 0\n");
    EXPECT_FALSE(a.SetActive());
    EXPECT_FALSE(a.SetOpportunistic());
    EXPECT_EQ(m_manager.GetInactiveList().Count(), 3u);
    // A reload without the keys puts them back.
    m_manager.Reload(nullptr);
    EXPECT_TRUE(a.SetActive());

    {
        ScriptedRequester gone("G", &m_manager);
        m_manager.AddRequester(&gone);
        gone.SetOpportunistic();
    }
    EXPECT_TRUE(m_manager.GetOpportunisticList().IsEmpty());
    m_manager.RemoveRequester(&b);
    EXPECT_FALSE(b.SetActive());
    EXPECT_EQ(NamesIn(m_manager.GetInactiveList()), (std::vector<std::string>{"C"}));

    // Registered with another manager: it leaves this one.
    RecordingManager other("other");
    EXPECT_TRUE(other.AddRequester(&c));
    EXPECT_TRUE(m_manager.GetInactiveList().IsEmpty());
    EXPECT_EQ(c.GetManager(), &other);
    EXPECT_TRUE(c.SetOpportunistic());
    EXPECT_EQ(NamesIn(other.GetOpportunisticList()), (std::vector<std::string>{"C"}));
}

TEST_F(OpportunisticSendingTest, AFillTakesTheArmedInOrderAndAskesReArmersAgain) {
    ScriptedRequester a("A", &m_manager, 1), b("B", &m_manager, 2), c("C", &m_manager, 3);
    for (ScriptedRequester* r : {&a, &b, &c}) m_manager.AddRequester(r);
    a.Script(100);
    b.Script(100);
    c.Script(100);
    c.SetOpportunistic();
    a.SetOpportunistic();
    b.SetOpportunistic();
    EXPECT_EQ(Drain(m_manager, false), (std::vector<std::pair<int, int>>{{3, 0}, {1, 0}, {2, 0}}));
    EXPECT_EQ(m_manager.GetInactiveList().Count(), 3u);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kTxOpportunisticPackets), 3);
    EXPECT_EQ(a.GetOpStats().GetInt(Requester::kAcceptedPackets), 1);
    EXPECT_EQ(a.Asked(), (std::vector<uint32_t>{1600}));

    // A re-arms from inside CreateMessage: it goes behind B and is asked again.
    a.Script(100, Then::kActive);
    a.Script(100, Then::kActive);
    a.Script(100);
    b.Script(100);
    a.SetActive();
    b.SetActive();
    EXPECT_EQ(Drain(m_manager, true),
              (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {1, 2}, {1, 3}}));
    EXPECT_TRUE(m_manager.GetActiveList().IsEmpty());
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kTxActivePackets), 4);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kRejectedPackets), 0);
}

TEST_F(OpportunisticSendingTest, AFullQueueStopsTheFillAndLeavesTheRequesterArmed) {
    Reload("[OOBC]\nmax_depth_packets = 2\n");
    ScriptedRequester a("A", &m_manager, 1);
    m_manager.AddRequester(&a);
    EXPECT_EQ(m_manager.GetFreeSlots(), 0u);  // nothing filled yet
    EXPECT_FALSE(m_manager.CacheMessage(nullptr));
    a.Script(100, Then::kActive);
    a.Script(100, Then::kActive);
    a.Script(100);
    a.SetActive();

    MssgBuf* first = m_manager.PullActive();
    EXPECT_EQ(TagOf(first), (std::pair<int, int>{1, 0}));
    MssgBuf::Release(first, "test");
    // The queue held two; the third was never asked for, nothing was thrown away.
    EXPECT_EQ(a.Asked().size(), 2u);
    EXPECT_EQ(a.Left(), 1u);
    EXPECT_EQ(NamesIn(m_manager.GetActiveList()), (std::vector<std::string>{"A"}));
    EXPECT_EQ(m_manager.GetFreeSlots(), 1u);
    EXPECT_EQ(Drain(m_manager, true), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
    EXPECT_EQ(a.GetOpStats().GetInt(Requester::kAcceptedPackets), 3);
    EXPECT_EQ(a.GetOpStats().GetInt(Requester::kRejectedPackets), 0);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kRejectedPackets), 0);

    // A message offered to a full queue directly stays with the caller.
    ScriptedRequester b("B", &m_manager, 2);
    m_manager.AddRequester(&b);
    b.Script(10, Then::kActive);
    b.Script(10, Then::kActive);
    b.Script(10);
    b.SetActive();
    MssgBuf* head = m_manager.PullActive();
    MssgBuf* extra = BufferOf(Bytes(20));
    EXPECT_TRUE(m_manager.CacheMessage(extra));
    MssgBuf* refused = BufferOf(Bytes(20));
    EXPECT_FALSE(m_manager.CacheMessage(refused));
    EXPECT_EQ(refused->m_queue, nullptr);
    MssgBuf::Release(refused, "test");
    MssgBuf::Release(head, "test");
    EXPECT_EQ(Drain(m_manager, true).size(), 3u);
}

TEST_F(OpportunisticSendingTest, OversizeMessagesAreRefusedOrHandedOn) {
    ScriptedRequester a("A", &m_manager, 1);
    m_manager.AddRequester(&a);
    a.Script(1700);
    a.SetActive();
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    EXPECT_EQ(a.GetOpStats().GetInt(Requester::kRejectedPackets), 1);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kRejectedPackets), 1);
    EXPECT_TRUE(m_manager.m_large.empty());
    EXPECT_EQ(NamesIn(m_manager.GetInactiveList()), (std::vector<std::string>{"A"}));

    m_manager.SetLargeMessageSupported(true);
    a.Script(1700);
    a.Script(1600);  // exactly the burst size: queued
    a.Script(1700);
    a.SetActive();
    a.SetActive();
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    ASSERT_EQ(m_manager.m_large.size(), 1u);
    EXPECT_EQ(m_manager.m_large[0]->m_length, 1700u);
    EXPECT_EQ(a.Asked().back(), 0xFFFFFFFFu);

    m_manager.m_refuseLarge = true;
    m_manager.SetBurstSize(1000);
    a.SetActive();
    MssgBuf* queued = m_manager.PullActive();  // the 1600 of the script, now over 1000: refused
    EXPECT_EQ(queued, nullptr);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kRejectedPackets), 2);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kBurstSize), 1000);
}

TEST_F(OpportunisticSendingTest, ActiveDemandCountsTheQueueAndTheArmed) {
    ScriptedRequester x("X", &m_manager), y("Y", &m_manager), z("Z", &m_manager);
    for (ScriptedRequester* r : {&x, &y, &z}) m_manager.AddRequester(r);
    EXPECT_EQ(m_manager.PullActive(), nullptr);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kTxActivePackets), 0);
    EXPECT_EQ(m_manager.GetActiveDemand(), 0u);

    x.Script(50, Then::kActive);
    x.Script(50, Then::kActive);
    x.Script(50);
    x.SetActive();
    MssgBuf::Release(m_manager.PullActive(), "test");  // two stay queued
    y.SetDemandAnswer(1);
    z.SetDemandAnswer(3);
    y.SetActive();
    z.SetActive();
    EXPECT_EQ(m_manager.GetActiveDemand(), 6u);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kLatestActiveDemand), 6);
    EXPECT_EQ(m_manager.GetStats().GetInt(Manager::kDepthActivePackets), 2);
}

TEST_F(OpportunisticSendingTest, DestroyingTheManagerReleasesItsQueues) {
    auto manager = std::make_unique<RecordingManager>();
    ScriptedRequester a("A", manager.get());
    manager->AddRequester(&a);
    a.Script(30, Then::kOpportunistic);
    a.Script(30);
    a.SetOpportunistic();
    MssgBuf::Release(manager->PullOpportunistic(), "test");
    EXPECT_EQ(Outstanding(), m_start + 1);
    manager.reset();
    EXPECT_EQ(Outstanding(), m_start);
    EXPECT_EQ(a.GetManager(), nullptr);
    EXPECT_FALSE(a.SetActive());
}

TEST(NmsProxyHeader, WrittenInFrontOfTheMessage) {
    RecordingManager manager;
    struct Proxy : NmsProxy {
        using NmsProxy::NmsProxy;
        MssgBuf* CreateMessage(uint32_t) override { return nullptr; }
        uint32_t GetDemand(uint32_t) override { return 1; }
    } proxy(string("P"), &manager);
    EXPECT_FALSE(proxy.AddNmsHeader(nullptr));

    MssgBuf* buffer = BufferOf({0xAA, 0xBB}, 64);
    EXPECT_FALSE(proxy.AddNmsHeader(buffer));  // no HDLC address yet
    EXPECT_EQ(proxy.GetProxyStats().GetInt(NmsProxy::kProxyFailInvalidHdlc), 1);
    proxy.SetHdlc(0x0123);
    ASSERT_TRUE(proxy.AddNmsHeader(buffer));
    EXPECT_EQ(DataOf(buffer), (Bytes{0x81, 0x23, 0x7F, 0xE8, 0x00, 0x00, 0xAA, 0xBB}));
    EXPECT_EQ(proxy.GetProxyStats().GetInt(NmsProxy::kProxySucceed), 1);
    MssgBuf::Release(buffer, "test");

    MssgBuf* tight = BufferOf({0xAA, 0xBB}, 4);
    EXPECT_FALSE(proxy.AddNmsHeader(tight));
    EXPECT_EQ(DataOf(tight), (Bytes{0xAA, 0xBB}));
    EXPECT_EQ(proxy.GetProxyStats().GetInt(NmsProxy::kProxyFailInsertHeader), 1);
    MssgBuf::Release(tight, "test");
}

TEST(OpportunisticSendingConsole, Transcripts) {
    RecordingManager manager("oobc");
    struct Proxy : NmsProxy {
        using NmsProxy::NmsProxy;
        MssgBuf* CreateMessage(uint32_t) override { return nullptr; }
        uint32_t GetDemand(uint32_t) override { return 1; }
    } proxy(string("PROXY"), &manager);
    ScriptedRequester a("A", &manager), b("B", &manager);
    EXPECT_EQ(Say(manager, {"requester", "list"}), "");
    manager.AddRequester(&a);
    manager.AddRequester(&b);
    manager.AddRequester(&proxy);
    a.Script(10);
    a.SetActive();
    MssgBuf::Release(manager.PullActive(), "test");
    b.SetOpportunistic();
    b.SetOpportunistic();
    proxy.SetActive();
    EXPECT_EQ(Say(manager, {"requester", "list"}),
              "Active Requester(s)\n"
              "     PROXY\t   0[Accepted]\t   0[Rejected]\n"
              "Opportunistic Requester(s)\n"
              "         B\t   0[Accepted]\t   0[Rejected]\n"
              "Inactive Requester(s)\n"
              "         A\t   1[Accepted]\t   0[Rejected]\n");
    EXPECT_EQ(Say(manager, {}), "Usage:\tparams|stats|trace|requester");
    EXPECT_EQ(Say(manager, {"param"}), "Usage:\tparams|stats|trace|requester");
    EXPECT_EQ(Say(manager, {"requester"}), "Usage:\trequester list|name {subcmd}");
    EXPECT_EQ(Say(manager, {"requester", "Z"}), "No requester Z\n");
    EXPECT_EQ(Say(manager, {"requester", "A"}), "Usage:\tparams|stats|op_stats");
    EXPECT_EQ(Say(manager, {"requester", "A", "params"}), "");  // the base has none
    EXPECT_EQ(Say(manager, {"requester", "A", "op_stats"}),
              "accepted_packets = 1\nrejected_packets = 0\n");
    EXPECT_EQ(Say(manager, {"requester", "PROXY", "x"}),
              "Usage:\tparams|stats|op_stats|proxy_stats");
    proxy.SetHdlc(0x45);
    EXPECT_EQ(Say(manager, {"requester", "PROXY", "proxy_stats"}),
              "hdlc = 69\nproxy_succeed = 0\nproxy_fail_invalid_hdlc = 0\n"
              "proxy_fail_insert_header = 0\n");
    proxy.SetTransecState(true);
    EXPECT_EQ(Say(manager, {"requester", "PROXY", "proxy_stats", "show", "hdlc"}),
              "hdlc = 69\nTransec Up\n");
    EXPECT_EQ(Say(manager, {"params", "show", "max_depth_packets"}), "max_depth_packets = 32\n");
    EXPECT_EQ(Say(manager, {"stats", "show", "num_active_requesters"}),
              "num_active_requesters = 1\n");

    RecordingWritable session;
    const char* trace[] = {"trace"};
    manager.Console(&session, 1, trace);
    a.Script(12);
    a.SetOpportunistic();
    MssgBuf* got = manager.PullOpportunistic();
    EXPECT_TRUE(session.Has("A create 12 bytes"));
    EXPECT_TRUE(session.Has("oobc cache 12 bytes"));
    EXPECT_TRUE(session.Has("oobc return 12 bytes"));
    EXPECT_TRUE(session.Has("for opportunistic sending\n"));
    MssgBuf::Release(got, "test");
    manager.Console(&session, 1, trace);
    const size_t before = session.m_text.size();
    a.Script(12);
    a.SetOpportunistic();
    MssgBuf::Release(manager.PullOpportunistic(), "test");
    EXPECT_EQ(session.m_text.size(), before);
}

}  // namespace
}  // namespace Morvane::Testing
