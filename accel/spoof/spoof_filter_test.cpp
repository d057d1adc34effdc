#include "accel/spoof/spoof_filter.h"

#include <gtest/gtest.h>

#include <memory>

#include "accel/testing/spoof_harness.h"

namespace Morvane {
namespace {

using Testing::Segment;
using Testing::SpoofPair;

// The client 10.0.0.2:4000 opening to the far host 192.0.2.9:80.
SpoofSession* MakeSession(SpoofPair& pair) {
    EXPECT_TRUE(pair.Remote().PushDown(Segment().Buffer()));
    return pair.Remote().Sessions().Last()->m_value;
}

TEST(SpoofFilter, EachLeafTestsItsFieldOfTheToLocalTemplate) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    session->m_tx_cid = 17;
    session->m_rx_cid = 23;
    struct Case {
        int type;
        const char* hit;
        const char* miss;
        const char* text;
    };
    const Case cases[] = {
        {kSpoofFilterTxCid, "17", "18", "TxCid == 17"},
        {kSpoofFilterRxCid, "23", "17", "RxCid == 23"},
        {kSpoofFilterSrcPort, "80", "4000", "Src Port == 80"},
        {kSpoofFilterDestPort, "4000", "80", "Dest Port == 4000"},
        {kSpoofFilterSrcAddr, "192.0.2.9", "10.0.0.2", "Src Addr = 192.0.2.9"},
        {kSpoofFilterDestAddr, "10.0.0.2", "192.0.2.9", "Dest Addr = 10.0.0.2"},
    };
    for (const Case& c : cases) {
        string error;
        std::unique_ptr<Filter> hit(CreateSpoofSessionFilter(&error, c.type, c.hit));
        std::unique_ptr<Filter> miss(CreateSpoofSessionFilter(&error, c.type, c.miss));
        ASSERT_NE(hit, nullptr) << c.text;
        ASSERT_NE(miss, nullptr) << c.text;
        EXPECT_TRUE(hit->Match(session)) << c.text;
        EXPECT_FALSE(miss->Match(session)) << c.text;
        EXPECT_TRUE(miss->Match(nullptr)) << c.text;
        EXPECT_STREQ(hit->ToString().c_str(), c.text);
        EXPECT_STREQ(error.c_str(), "") << c.text;
    }
    // Ports of a template that is not TCP read as 0.
    session->ToLocalIp()[9] = 17;
    std::unique_ptr<Filter> zero(MakeSpoofSessionFilter(kSpoofFilterSrcPort, 0));
    EXPECT_TRUE(zero->Match(session));
}

TEST(SpoofFilter, TheNoneLeafBlocksEverySession) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    std::unique_ptr<Filter> none(CreateSpoofSessionFilter(nullptr, kSpoofFilterNone, ""));
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->Match(session));
    EXPECT_FALSE(none->Match(nullptr));
    EXPECT_STREQ(none->ToString().c_str(), "None");
    // Evaluate still lets traces without a session through.
    Filter* tree = none.get();
    EXPECT_FALSE(Filter::Evaluate(tree, session));
    EXPECT_TRUE(Filter::Evaluate(tree, nullptr));
}

TEST(SpoofFilter, BadWordsMakeNoFilter) {
    struct Case {
        int type;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {kSpoofFilterSrcAddr, "10.1.2.300", "invalid ip address format 10.1.2.300"},
        {kSpoofFilterDestAddr, "10.1.2", "invalid ip address format 10.1.2"},
        {kSpoofFilterDestAddr, "10.1.2.3x", "invalid ip address format 10.1.2.3x"},
        {kSpoofFilterSrcAddr, "", "invalid ip address format "},
        {0, "1", "invalid filter type"},
        {8, "1", "invalid filter type"},
    };
    for (const Case& c : cases) {
        string error;
        EXPECT_EQ(CreateSpoofSessionFilter(&error, c.type, c.text), nullptr) << c.text;
        EXPECT_STREQ(error.c_str(), c.error);
    }
    string error;
    EXPECT_EQ(CreateSpoofSessionFilter(&error, kSpoofFilterTxCid, nullptr), nullptr);
    EXPECT_STREQ(error.c_str(), "");
    EXPECT_EQ(MakeSpoofSessionFilter(8, 1), nullptr);
    // A port that is no number filters on port 0.
    std::unique_ptr<Filter> port(CreateSpoofSessionFilter(&error, kSpoofFilterDestPort, "http"));
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(port->ToString().c_str(), "Dest Port == 0");
}

TEST(SpoofFilter, LeavesCombineToTheLeft) {
    SpoofPair pair;
    SpoofSession* session = MakeSession(pair);
    session->m_tx_cid = 1;
    Filter* tree = nullptr;
    ASSERT_TRUE(CombineFilter(tree, kFilterSet, MakeSpoofSessionFilter(kSpoofFilterTxCid, 1)));
    ASSERT_TRUE(CombineFilter(tree, kFilterAnd, MakeSpoofSessionFilter(kSpoofFilterSrcPort, 80)));
    ASSERT_TRUE(
        CombineFilter(tree, kFilterAnd, MakeSpoofSessionFilter(kSpoofFilterDestPort, 4000)));
    EXPECT_STREQ(tree->ToString().c_str(),
                 "(AND, (AND, TxCid == 1, Src Port == 80), Dest Port == 4000)");
    EXPECT_TRUE(tree->Match(session));
    session->m_tx_cid = 2;
    EXPECT_FALSE(tree->Match(session));
    delete tree;
}

}  // namespace
}  // namespace Morvane
