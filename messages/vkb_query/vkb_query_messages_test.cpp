/*
 * Checks the coding of the view query, its response and the multicast blade pair against golden
 * byte arrays, in both directions. A typical test builds a message, compares its encoded bytes
 * with an array, decodes that array into a second message and compares the fields, then hands the
 * array to a helper that cuts it short. Views and light configurations are flattened into nested
 * plain values first, so that one comparison covers a whole tree. Other tests overwrite single
 * counts, lengths or kinds at fixed offsets to reach the failure paths. The same arrays feed the
 * decoder table and fuzz corpus checks at the end, so a change to one array reaches several tests.
 */
#include "messages/vkb_query/vkb_query_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/nmdid.h"
#include "messages/testing/message_test_support.h"
#include "messages/vkb_query/vkb_query_decoders.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

using namespace Morvane::Testing;
using Rsp = NmsQueryVKBRspMsg;

// A view as nested plain values, so a whole tree compares in one expectation.
using InrouteTree = std::pair<int32_t, std::vector<int32_t>>;
using NetworkTree = std::pair<int32_t, std::vector<InrouteTree>>;
using Tree = std::vector<NetworkTree>;

// Flattens a view by walking its three levels of lists in order. Order and repeated ids survive,
// so a comparison with the result also checks the coding order, which LightOf cannot do because it
// returns maps and sets.
Tree TreeOf(const Rsp::view& networkView) {
    Tree tree;
    const auto& nets = networkView.m_networks;
    for (auto* net = nets.First(); net != nullptr; net = nets.Next(net)) {
        // The list node's m_value is itself a unique_ptr to the record, hence the two steps to the
        // id. Remotes further down are plain int32_t values in their nodes.
        NetworkTree netTree{net->m_value->m_id, {}};
        const auto& ins = net->m_value->m_inroutes;
        for (auto* in = ins.First(); in != nullptr; in = ins.Next(in)) {
            InrouteTree inTree{in->m_value->m_id, {}};
            const auto& remotes = in->m_value->m_remotes;
            for (auto* r = remotes.First(); r != nullptr; r = remotes.Next(r)) {
                inTree.second.push_back(r->m_value);
            }
            netTree.second.push_back(inTree);
        }
        tree.push_back(netTree);
    }
    return tree;
}

// The reverse of TreeOf. It makes one Add call per listed id, repeated ids included, which the
// merging test needs. The pointers that AddNetwork and AddInroute return are only borrowed: the
// view owns its networks, and each network its inroutes.
std::unique_ptr<Rsp::view> ViewOf(int32_t value, const Tree& tree) {
    auto networkView = std::make_unique<Rsp::view>(value);
    for (const auto& [netId, inroutes] : tree) {
        Rsp::network* net = networkView->AddNetwork(netId);
        for (const auto& [inId, remotes] : inroutes) {
            Rsp::inroute* in = net->AddInroute(inId);
            for (int32_t remote : remotes) in->AddRemote(remote);
        }
    }
    return networkView;
}

// Copies the texts into std::string so that they compare by content; the list itself holds
// malloc'ed C texts, whose comparison would be one of pointers.
std::vector<std::string> TextsOf(const Rsp& rsp) {
    std::vector<std::string> out;
    const auto& texts = rsp.GetTexts();
    for (auto* node = texts.First(); node != nullptr; node = texts.Next(node)) {
        out.emplace_back(node->m_value.get());
    }
    return out;
}

// The light configuration as plain values: network id -> inroute id -> remotes.
using LightTree = std::map<int32_t, std::map<int32_t, std::set<int32_t>>>;

// Copies the records into plain maps and leaves the map and its records untouched, so the caller
// still has to delete them. The checks inside do not stop the copy: a key that differs from its
// record's own id is reported and the tree is still returned.
LightTree LightOf(const NetworkCfgMap& map) {
    LightTree out;
    for (const auto& [id, record] : map) {
        EXPECT_EQ(record->GetId(), id);
        // Taken before the loop, so a network without inroutes still gets an entry.
        // LightConfigOfNoViewChangesNothing expects exactly that: {5, {}}.
        auto& inroutes = out[id];
        for (const auto& [inId, set] : record->GetInroutes()) {
            EXPECT_EQ(set->m_id, inId);
            inroutes[inId] = set->m_remotes;
        }
    }
    return out;
}

// ---------------------------------------------------------------- NmsQueryVKBMsg

// Remote 5.4660 in its packed short form: type 5 << 18 | 4660.
constexpr int32_t kRemote = 0x00141234;

// The body order differs from the constructor's: on the wire remote, third value, network; in the
// constructor network, third value, remote. The three values differ from each other, so a swapped
// pair would show.
const uint8_t kQueryRemote[] = {
    0x00, 0x00, 0x00, 0x73,  // header: version 0, type 115
    0x12, 0x34, 0x56, 0x78,  // timestamp
    0x00, 0x00, 0x00, 0x03,  // kind 3: QUERY_REMOTE
    0x00, 0x14, 0x12, 0x34,  // remote 5.4660
    0xFF, 0xFF, 0xFF, 0xFF,  // third value -1
    0x00, 0x00, 0x00, 0x0C,  // network 12
};

const uint8_t kQueryNet[] = {
    0x00, 0x00, 0x00, 0x73,  // header: version 0, type 115
    0x12, 0x34, 0x56, 0x78,  // timestamp
    0x00, 0x00, 0x00, 0x02,  // kind 2: QUERY_NET
    0x00, 0x00, 0x00, 0x0C,  // network 12
};

const uint8_t kQueryView[] = {
    0x00, 0x00, 0x00, 0x73,  // header: version 0, type 115
    0x12, 0x34, 0x56, 0x78,  // timestamp
    0x00, 0x00, 0x00, 0x00,  // kind 0: QUERY_VIEW, nothing more
};

const uint8_t kQueryGlobalSmall[] = {
    0x00, 0x00, 0x00, 0x73,  // header: version 0, type 115
    0x12, 0x34, 0x56, 0x78,  // timestamp
    0x00, 0x00, 0x00, 0x07,  // kind 7: QUERY_GLOBAL_SMALL, nothing more
};

// A query of an unknown kind is coded and decoded without complaint, as a kind and nothing else.
// Only a response with status 0 refuses kinds it has no layout for.
const uint8_t kQueryUnknown[] = {
    0x00, 0x00, 0x00, 0x73,  // header: version 0, type 115
    0x12, 0x34, 0x56, 0x78,  // timestamp
    0xFF, 0xFF, 0xFF, 0xFE,  // kind -2: unknown, nothing more
};

TEST(VkbQueryMessagesTest, QueryCodesWhatItsKindCarries) {
    struct Case {
        int32_t kind;
        Bytes bytes;
        bool network, remoteAndThird;  // which fields travel
    };
    const Case cases[] = {
        {3, B(kQueryRemote), true, true},     {2, B(kQueryNet), true, false},
        {0, B(kQueryView), false, false},     {7, B(kQueryGlobalSmall), false, false},
        {-2, B(kQueryUnknown), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case gets the same non-zero network, third value and remote. For kind 0 the golden
        // array ends after the kind, so these values must neither be sent nor appear on the
        // receiving side, where the fields stay 0.
        NmsQueryVKBMsg query(c.kind, 12, -1, kRemote, 0x12345678);
        EXPECT_EQ(Encoded(query), c.bytes);

        // The constructor taking a buffer decodes at once; IsDecoded tells whether that worked,
        // and the field checks mean something only after it.
        NmsQueryVKBMsg received(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetHeader(), 0x00000073u);
        EXPECT_EQ(received.GetTime(), 0x12345678u);
        EXPECT_EQ(received.GetKind(), c.kind);
        EXPECT_EQ(received.GetNetwork(), c.network ? 12 : 0);
        EXPECT_EQ(received.GetThirdValue(), c.remoteAndThird ? -1 : 0);
        EXPECT_EQ(received.GetRemote(), c.remoteAndThird ? kRemote : 0);

        ExpectEveryCutFails<NmsQueryVKBMsg>(c.bytes);
    }
}

// Runs the static KindText and the member ToString over the same table, so the two cannot drift
// apart. Network and remote are passed for each kind, which also shows that kinds other than 2 and
// 3 leave them out of the text.
TEST(VkbQueryMessagesTest, KindTexts) {
    ResetNmdidNameDefaults();  // type names are their codes
    const std::pair<int32_t, const char*> cases[] = {
        {0, "QUERY_VIEW"},        {1, "QUERY_GLOBAL"},
        {2, "QUERY_NET net 12"},  {3, "QUERY_REMOTE net 12 remote 5.4660"},
        {4, "QUERY_SAAVIEW"},     {5, "QUERY_SYSTEM"},
        {6, "QUERY_PROCESS"},     {7, "QUERY_GLOBAL_SMALL"},
        {8, "UNKNOWN type: 8"},   {9, "UNKNOWN type: 9"},
        {-1, "UNKNOWN type: -1"},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_STREQ(NmsQueryVKBMsg::KindText(kind, 12, kRemote).c_str(), text);
        EXPECT_STREQ(NmsQueryVKBMsg(kind, 12, -1, kRemote, 0).ToString().c_str(), text);
    }
}

// ---------------------------------------------------------------- NmsQueryVKBRspMsg

const uint8_t kRspView[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x2A,  // timestamp 42
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x07,  // query timestamp 7
    0x00, 0x00, 0x00, 0x00,  // query kind 0: QUERY_VIEW
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0x00, 0x00, 0x00, 0x05,  // view value 5
    0x00, 0x00, 0x00, 0x02,  // 2 networks
    0x00, 0x00, 0x00, 0x0A,  //   network 10
    0x00, 0x00, 0x00, 0x02,  //   2 inroutes
    0x00, 0x00, 0x00, 0x64,  //     inroute 100
    0x00, 0x00, 0x00, 0x02,  //     2 remotes
    0x00, 0x00, 0x00, 0x01,  //       remote 1
    0x00, 0x00, 0x00, 0x02,  //       remote 2
    0x00, 0x00, 0x00, 0x65,  //     inroute 101
    0x00, 0x00, 0x00, 0x00,  //     no remotes
    0x00, 0x00, 0x00, 0x0B,  //   network 11
    0x00, 0x00, 0x00, 0x01,  //   1 inroute
    0x00, 0x00, 0x00, 0xC8,  //     inroute 200
    0x00, 0x00, 0x00, 0x02,  //     2 remotes
    0x00, 0x00, 0x00, 0x03,  //       remote 3
    0x00, 0x00, 0x00, 0x03,  //       remote 3 again
};
// Offsets into kRspView.
constexpr size_t kViewNetworkCount = 28;
// Byte offset of network 10's inroute count. Every item is a 4-byte word: the view value is at 24,
// the network count at 28, the network id at 32 and this count at 36. A word added to or taken
// from the array moves the offsets behind it.
constexpr size_t kViewInrouteCount = 36;
// Remote count of inroute 100, whose id is the word at 40.
constexpr size_t kViewRemoteCount = 44;
// Id of network 11, the first byte after all that belongs to network 10; a message cut here still
// holds network 10 whole.
constexpr size_t kViewSecondNetwork = 64;

// What kRspView decodes to. It has an inroute with no remotes and a remote listed twice, so an
// empty list and a duplicate both have to survive the coding.
const Tree kViewTree = {
    {10, {{100, {1, 2}}, {101, {}}}},
    {11, {{200, {3, 3}}}},
};

// A view without networks still takes two words, its value and a count of 0. The value is
// negative, so its sign is checked too.
const uint8_t kRspEmptyView[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x00,  // timestamp 0
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x00,  // query timestamp 0
    0x00, 0x00, 0x00, 0x00,  // query kind 0: QUERY_VIEW
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0xFF, 0xFF, 0xFF, 0xF9,  // view value -7
    0x00, 0x00, 0x00, 0x00,  // no networks
};

const uint8_t kRspTextList[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x00,  // timestamp 0
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x00,  // query timestamp 0
    0x00, 0x00, 0x00, 0x01,  // query kind 1: QUERY_GLOBAL
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0x00, 0x00, 0x00, 0x02,  // text length 2
    'g',  'l',  0x00, 0x00,  // text, padding
    0x00, 0x00, 0x00, 0x02,  // 2 texts
    0x00, 0x00, 0x00, 0x02,  //   length 2
    'a',  'b',  0x00, 0x00,  //   text, padding
    0x00, 0x00, 0x00, 0x04,  //   length 4
    'c',  'd',  'e',  'f',   //   text, no padding
};
// Offset of the query's kind, which the text list test overwrites. Kinds 1 and 7 carry nothing
// after the kind, so the bytes behind it stay valid for both.
constexpr size_t kTextListKind = 16;
// Number of listed texts: after the kind at 16 come the status at 20, the text length at 24 and
// the padded text at 28, which puts the count at 32.
constexpr size_t kTextListCount = 32;
// Length word of the second listed text, not its characters; those start at 48.
constexpr size_t kTextListSecondText = 44;

const uint8_t kRspNetText[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x01,  // timestamp 1
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x02,  // query timestamp 2
    0x00, 0x00, 0x00, 0x02,  // query kind 2: QUERY_NET
    0x00, 0x00, 0x00, 0x0C,  // query network 12
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0x00, 0x00, 0x00, 0x05,  // text length 5
    'n',  'e',  't',  ' ',   // text
    'c',  0x00, 0x00, 0x00,  // end of text, padding
};

// The longest query part among the answers here: three words follow the kind, so the status sits
// at 32, against 20 for a query that is a kind alone.
const uint8_t kRspRemoteText[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x01,  // timestamp 1
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x02,  // query timestamp 2
    0x00, 0x00, 0x00, 0x03,  // query kind 3: QUERY_REMOTE
    0x00, 0x14, 0x12, 0x34,  // query remote 5.4660
    0xFF, 0xFF, 0xFF, 0xFF,  // query third value -1
    0x00, 0x00, 0x00, 0x0C,  // query network 12
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0x00, 0x00, 0x00, 0x05,  // text length 5
    'n',  'e',  't',  ' ',   // text
    'c',  0x00, 0x00, 0x00,  // end of text, padding
};

const uint8_t kRspSaaViewText[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x01,  // timestamp 1
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x02,  // query timestamp 2
    0x00, 0x00, 0x00, 0x04,  // query kind 4: QUERY_SAAVIEW
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0x00, 0x00, 0x00, 0x05,  // text length 5
    'n',  'e',  't',  ' ',   // text
    'c',  0x00, 0x00, 0x00,  // end of text, padding
};

const uint8_t kRspProcessText[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x01,  // timestamp 1
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x02,  // query timestamp 2
    0x00, 0x00, 0x00, 0x06,  // query kind 6: QUERY_PROCESS
    0x00, 0x00, 0x00, 0x00,  // status 0: OK
    0x00, 0x00, 0x00, 0x05,  // text length 5
    'n',  'e',  't',  ' ',   // text
    'c',  0x00, 0x00, 0x00,  // end of text, padding
};

// With a status other than 0 the message ends at the status: no text length and no padding, not
// even a zero.
const uint8_t kRspNetNotExist[] = {
    0x00, 0x00, 0x00, 0x74,  // header: version 0, type 116
    0x00, 0x00, 0x00, 0x2A,  // timestamp 42
    0x00, 0x00, 0x00, 0x73,  // query header: version 0, type 115
    0x00, 0x00, 0x00, 0x07,  // query timestamp 7
    0x00, 0x00, 0x00, 0x02,  // query kind 2: QUERY_NET
    0x00, 0x00, 0x00, 0x0C,  // query network 12
    0x00, 0x00, 0x00, 0x01,  // status 1: NET_NOT_EXIST, nothing follows
};

TEST(VkbQueryMessagesTest, ViewAnswerGoldenBytes) {
    // The query's timestamp is 7 and the response's own is 42. Each has its own place in the
    // bytes, so mixing them up fails the comparison.
    NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(0, 0, 0, 0, 7), ViewOf(5, kViewTree));
    rsp.SetTime(42);
    EXPECT_EQ(Encoded(rsp), B(kRspView));

    NmsQueryVKBRspMsg received(kRspView, sizeof kRspView);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetTime(), 42u);
    EXPECT_EQ(received.GetQuery().GetHeader(), 0x00000073u);
    EXPECT_EQ(received.GetQuery().GetTime(), 7u);
    EXPECT_EQ(received.GetQuery().GetKind(), NmsQueryVKBMsg::kQueryView);
    EXPECT_EQ(received.GetStatus(), NmsQueryVKBRspMsg::kOk);
    // Stops the test on a null view, because the next lines read through the pointer.
    ASSERT_NE(received.GetView(), nullptr);
    EXPECT_EQ(received.GetView()->m_value, 5);
    EXPECT_EQ(TreeOf(*received.GetView()), kViewTree);

    ExpectEveryCutFails<NmsQueryVKBRspMsg>(B(kRspView));
}

TEST(VkbQueryMessagesTest, ViewWithoutNetworksCodesValueAndZeroCount) {
    NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(0, 0, 0, 0, 0), std::make_unique<Rsp::view>(-7));
    EXPECT_EQ(Encoded(rsp), B(kRspEmptyView));

    NmsQueryVKBRspMsg received(kRspEmptyView, sizeof kRspEmptyView);
    ASSERT_TRUE(received.IsDecoded());
    ASSERT_NE(received.GetView(), nullptr);
    EXPECT_EQ(received.GetView()->m_value, -7);
    EXPECT_TRUE(received.GetView()->m_networks.IsEmpty());
}

TEST(VkbQueryMessagesTest, TextListAnswerGoldenBytesForBothKinds) {
    for (int32_t kind : {NmsQueryVKBMsg::kQueryGlobal, NmsQueryVKBMsg::kQueryGlobalSmall}) {
        SCOPED_TRACE(kind);
        Bytes bytes = B(kRspTextList);
        StoreBe32(&bytes[kTextListKind], static_cast<uint32_t>(kind));

        // The literal selects the const char* constructor, which copies. The listed texts are not
        // part of any constructor and are appended afterwards, in the order in which they are
        // sent.
        NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(kind, 0, 0, 0, 0), NmsQueryVKBRspMsg::kOk, "gl");
        ASSERT_TRUE(rsp.AddText("ab"));
        ASSERT_TRUE(rsp.AddText("cdef"));
        EXPECT_EQ(Encoded(rsp), bytes);

        NmsQueryVKBRspMsg received(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetQuery().GetKind(), kind);
        EXPECT_STREQ(received.GetText().c_str(), "gl");
        EXPECT_EQ(TextsOf(received), (std::vector<std::string>{"ab", "cdef"}));
        EXPECT_EQ(received.GetView(), nullptr);

        // The last text, "cdef", fills its four bytes, so there is no trailing padding that a cut
        // could remove harmlessly, and no exception is passed.
        ExpectEveryCutFails<NmsQueryVKBRspMsg>(bytes);
    }
}

TEST(VkbQueryMessagesTest, TextAnswerGoldenBytesForEachTextKind) {
    // Query arguments are kind, network, third value, remote and timestamp. Kinds 4 and 6 pass 0
    // for the middle three because these are not sent: any other value would be 0 after decoding
    // and fail the comparisons below.
    const std::pair<NmsQueryVKBMsg, Bytes> cases[] = {
        {NmsQueryVKBMsg(2, 12, 0, 0, 2), B(kRspNetText)},
        {NmsQueryVKBMsg(3, 12, -1, kRemote, 2), B(kRspRemoteText)},
        {NmsQueryVKBMsg(4, 0, 0, 0, 2), B(kRspSaaViewText)},
        {NmsQueryVKBMsg(6, 0, 0, 0, 2), B(kRspProcessText)},
    };
    for (const auto& [query, bytes] : cases) {
        SCOPED_TRACE(query.GetKind());
        NmsQueryVKBRspMsg rsp(query, NmsQueryVKBRspMsg::kOk, "net c");
        rsp.SetTime(1);
        EXPECT_EQ(Encoded(rsp), bytes);

        NmsQueryVKBRspMsg received(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(received.IsDecoded());
        EXPECT_EQ(received.GetTime(), 1u);
        EXPECT_EQ(received.GetQuery().GetKind(), query.GetKind());
        EXPECT_EQ(received.GetQuery().GetNetwork(), query.GetNetwork());
        EXPECT_EQ(received.GetQuery().GetRemote(), query.GetRemote());
        EXPECT_EQ(received.GetQuery().GetThirdValue(), query.GetThirdValue());
        EXPECT_EQ(received.GetStatus(), 0);
        EXPECT_STREQ(received.GetText().c_str(), "net c");
        EXPECT_TRUE(received.GetTexts().IsEmpty());

        // The text ends the message: only its missing padding is forgiven.
        ExpectEveryCutFails<NmsQueryVKBRspMsg>(bytes, {bytes.size() - 3});
    }
}

TEST(VkbQueryMessagesTest, NonZeroStatusCodesNothingAfterIt) {
    // The text is stored in the response but must not reach the bytes, since the status is not 0.
    NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(2, 12, 0, 0, 7), NmsQueryVKBRspMsg::kNetNotExist,
                          "never sent");
    rsp.SetTime(42);
    EXPECT_EQ(Encoded(rsp), B(kRspNetNotExist));

    NmsQueryVKBRspMsg received(kRspNetNotExist, sizeof kRspNetNotExist);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetStatus(), NmsQueryVKBRspMsg::kNetNotExist);
    EXPECT_TRUE(received.GetText().IsEmpty());
    ExpectEveryCutFails<NmsQueryVKBRspMsg>(B(kRspNetNotExist));

    // Whatever the kind, and whatever answer the response holds.
    for (int32_t kind : {0, 1, 5, 7, 8, -3}) {
        SCOPED_TRACE(kind);
        // This constructor sets status 0, so the status is changed afterwards. The response then
        // holds both a view and a listed text, and neither may be sent.
        NmsQueryVKBRspMsg failed(NmsQueryVKBMsg(kind, 0, 0, 0, 0), ViewOf(1, kViewTree));
        failed.SetStatus(-9);
        ASSERT_TRUE(failed.AddText("not sent either"));
        const Bytes bytes = Encoded(failed);
        ASSERT_EQ(bytes.size(), 24u);  // header, time, query of kind alone, status
        // Status -9 in two's complement. It is not one of the named codes, which shows that the
        // test for an answer is "0 or not" and that negative values pass unchanged.
        EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xF7}));
        // Decodes even for kinds 5, 8 and -3: the kind's answer layout is only looked at when the
        // status is 0.
        EXPECT_TRUE(NmsQueryVKBRspMsg(bytes.data(), 24).IsDecoded());
    }
}

TEST(VkbQueryMessagesTest, KindsWithoutAnAnswerLayoutFailBothWays) {
    // These kinds have no answer layout. With status 0 both encoding and decoding have to fail,
    // instead of sending or accepting a response without an answer.
    for (int32_t kind : {5, 8, 9, -1}) {
        SCOPED_TRACE(kind);
        NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(kind, 0, 0, 0, 0), NmsQueryVKBRspMsg::kOk, "x");
        EXPECT_FALSE(TryEncode(rsp).has_value());

        // The QUERY_SAAVIEW array is valid apart from the kind stored over its word at 16. All the
        // kinds tried carry nothing after the kind, so the rest still lines up and the kind alone
        // causes the failure.
        Bytes bytes = B(kRspSaaViewText);
        StoreBe32(&bytes[16], static_cast<uint32_t>(kind));
        EXPECT_FALSE(
            NmsQueryVKBRspMsg(bytes.data(), static_cast<uint32_t>(bytes.size())).IsDecoded());
    }
    // What a response from a received buffer starts with cannot be sent unless
    // decoding replaced it.
    NmsQueryVKBRspMsg unfilled(nullptr, 0);
    ASSERT_FALSE(unfilled.IsDecoded());
    EXPECT_EQ(unfilled.GetQuery().GetKind(), NmsQueryVKBRspMsg::kNoAnswerKind);
    EXPECT_EQ(unfilled.GetView(), nullptr);
    EXPECT_FALSE(TryEncode(unfilled).has_value());
}

TEST(VkbQueryMessagesTest, ViewAnswerWithoutAViewFailsToEncode) {
    // The text constructors leave the view null, and a query of kind 0 with status 0 needs one, so
    // there is nothing to encode. An empty view, by contrast, encodes well, as kRspEmptyView
    // shows.
    NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(0, 0, 0, 0, 0), NmsQueryVKBRspMsg::kOk, "");
    ASSERT_EQ(rsp.GetView(), nullptr);
    EXPECT_FALSE(TryEncode(rsp).has_value());
}

TEST(VkbQueryMessagesTest, CountsOfZeroOrLessReadAsNone) {
    struct Case {
        const char* what;
        Bytes bytes;
        size_t end;  // where the shortened message ends
        Tree tree;
    };
    Bytes noNetworks = B(kRspView);
    // The counts are signed on the wire: 0xFFFFFFFF is -1, 0x80000000 the smallest int32_t and
    // 0xFFFFFFFE is -2. Read as unsigned, each would ask for billions of records.
    StoreBe32(&noNetworks[kViewNetworkCount], 0xFFFFFFFF);
    Bytes noInroutes = B(kRspView);
    // The outer counts drop to 1 so that the count under test is the last thing the decoder needs.
    // With 2 networks it would go on to read a second one behind it and fail for lack of bytes.
    StoreBe32(&noInroutes[kViewNetworkCount], 1);
    StoreBe32(&noInroutes[kViewInrouteCount], 0x80000000);
    Bytes noRemotes = B(kRspView);
    StoreBe32(&noRemotes[kViewNetworkCount], 1);
    StoreBe32(&noRemotes[kViewInrouteCount], 1);
    StoreBe32(&noRemotes[kViewRemoteCount], 0xFFFFFFFE);
    const Case cases[] = {
        {"networks", noNetworks, kViewNetworkCount + 4, {}},
        {"inroutes", noInroutes, kViewInrouteCount + 4, {{10, {}}}},
        {"remotes", noRemotes, kViewRemoteCount + 4, {{10, {{100, {}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the first c.end bytes are handed over: 32, 40 and 48 for the three cases. The array
        // is longer, but the decoder must treat this length as the end.
        NmsQueryVKBRspMsg received(c.bytes.data(), static_cast<uint32_t>(c.end));
        ASSERT_TRUE(received.IsDecoded());
        ASSERT_NE(received.GetView(), nullptr);
        EXPECT_EQ(TreeOf(*received.GetView()), c.tree);
        // Coded again, the count is zero.
        const Bytes again = Encoded(received);
        // The size is unchanged because only the last word differs: a negative count comes back as
        // 0, not as it was received.
        ASSERT_EQ(again.size(), c.end);
        EXPECT_EQ(Bytes(again.end() - 4, again.end()), (Bytes{0, 0, 0, 0}));
    }

    Bytes noTexts = B(kRspTextList);
    StoreBe32(&noTexts[kTextListCount], 0xFFFFFFFF);
    // Ends the message right after the count, at 36 bytes.
    NmsQueryVKBRspMsg texts(noTexts.data(), kTextListCount + 4);
    ASSERT_TRUE(texts.IsDecoded());
    EXPECT_STREQ(texts.GetText().c_str(), "gl");
    EXPECT_TRUE(texts.GetTexts().IsEmpty());
}

TEST(VkbQueryMessagesTest, CountsBeyondTheBytesLeftFailBeforeAllocating) {
    // One round for each level of the tree, since each level has a count of its own. 0x7FFFFFFF is
    // the largest positive int32_t, so the rule that reads counts of 0 or less as none does not
    // apply.
    for (size_t offset : {kViewNetworkCount, kViewInrouteCount, kViewRemoteCount}) {
        SCOPED_TRACE(offset);
        Bytes bad = B(kRspView);
        StoreBe32(&bad[offset], 0x7FFFFFFF);
        EXPECT_FALSE(NmsQueryVKBRspMsg(bad.data(), static_cast<uint32_t>(bad.size())).IsDecoded());
    }
    Bytes bad = B(kRspTextList);
    StoreBe32(&bad[kTextListCount], 0x7FFFFFFF);
    EXPECT_FALSE(NmsQueryVKBRspMsg(bad.data(), static_cast<uint32_t>(bad.size())).IsDecoded());
    // A text length beyond the bytes left, as large as the bound allows.
    bad = B(kRspTextList);
    // Unlike the counts, a text length of 0xFFFFFFFF is not taken as negative and empty: it has to
    // fail, with only four bytes left behind it.
    StoreBe32(&bad[kTextListSecondText], 0xFFFFFFFF);
    EXPECT_FALSE(NmsQueryVKBRspMsg(bad.data(), static_cast<uint32_t>(bad.size())).IsDecoded());
}

// Fixes what a caller may find after a failed decode. In the view, a network is kept only once it
// is complete; one cut short disappears with the inroutes already read. At cut 52 remote 1 has
// been read, yet the tree is empty, because inroute 100 and so network 10 are unfinished.
TEST(VkbQueryMessagesTest, FailedDecodeKeepsWhatWasReadWhole) {
    struct Case {
        size_t cut;
        Tree kept;
    };
    const Case cases[] = {
        {kViewNetworkCount, {}},                // the count itself is missing
        {kViewRemoteCount + 8, {}},             // inside inroute 100: network 10 is dropped
        {kViewSecondNetwork - 4, {}},           // inroute 101's count is missing
        {kViewSecondNetwork, {kViewTree[0]}},   // network 11's id is missing
        {sizeof kRspView - 4, {kViewTree[0]}},  // network 11's last remote is missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        // A copy of exactly the cut length, so that reading too far leaves the buffer instead of
        // quietly finding the rest of kRspView.
        const Bytes cut(kRspView, kRspView + c.cut);
        NmsQueryVKBRspMsg received(cut.data(), static_cast<uint32_t>(c.cut));
        EXPECT_FALSE(received.IsDecoded());
        // The view exists even in the first case, where its network count could not be read. A
        // non-null view is therefore no sign of a successful decode; IsDecoded is.
        ASSERT_NE(received.GetView(), nullptr);
        EXPECT_EQ(TreeOf(*received.GetView()), c.kept);
    }

    // Cuts at 48 bytes: the second text's length has arrived and its characters have not. The
    // first text stays in the list.
    const Bytes cut(kRspTextList, kRspTextList + kTextListSecondText + 4);
    NmsQueryVKBRspMsg texts(cut.data(), static_cast<uint32_t>(cut.size()));
    EXPECT_FALSE(texts.IsDecoded());
    EXPECT_EQ(TextsOf(texts), (std::vector<std::string>{"ab"}));
}

// Decodes three messages into one object. The text list has to clear the view, which its own
// layout never touches, and the bare status has to clear text and list although nothing follows
// it. The final encoding shows that query, timestamps and status were replaced as well.
TEST(VkbQueryMessagesTest, DecodingAgainReplacesTheAnswer) {
    NmsQueryVKBRspMsg rsp(kRspView, sizeof kRspView);
    ASSERT_NE(rsp.GetView(), nullptr);
    ASSERT_TRUE(rsp.Decode(kRspTextList, sizeof kRspTextList));
    EXPECT_EQ(rsp.GetView(), nullptr);
    EXPECT_EQ(TextsOf(rsp), (std::vector<std::string>{"ab", "cdef"}));
    ASSERT_TRUE(rsp.Decode(kRspNetNotExist, sizeof kRspNetNotExist));
    EXPECT_TRUE(rsp.GetTexts().IsEmpty());
    EXPECT_TRUE(rsp.GetText().IsEmpty());
    EXPECT_EQ(Encoded(rsp), B(kRspNetNotExist));
}

TEST(VkbQueryMessagesTest, ConstructorsCopyShareOrAdopt) {
    const NmsQueryVKBMsg query(3, 12, -1, kRemote, 99);

    char text[] = "copied";
    NmsQueryVKBRspMsg copied(query, NmsQueryVKBRspMsg::kRemoteNotExist, text);
    // Changes the caller's buffer after construction; a response that had kept the pointer would
    // now read "Xopied".
    text[0] = 'X';
    EXPECT_STREQ(copied.GetText().c_str(), "copied");
    EXPECT_EQ(copied.GetQuery().GetTime(), 99u);
    EXPECT_EQ(copied.GetQuery().GetRemote(), kRemote);
    EXPECT_EQ(copied.GetHeader(), 0x00000074u);

    const Morvane::string shared("shared");
    NmsQueryVKBRspMsg sharing(query, NmsQueryVKBRspMsg::kOk, shared);
    // Compares the character pointers, not the characters: equal pointers mean that both strings
    // use the same storage.
    EXPECT_EQ(sharing.GetText().c_str(), shared.c_str());

    auto networkView = ViewOf(3, kViewTree);
    // Noted before the move, since networkView is null afterwards. The same address later shows
    // that the view was adopted and not copied. The query here is of kind 3: the constructor does
    // not ask whether the kind fits a view.
    const Rsp::view* raw = networkView.get();
    NmsQueryVKBRspMsg adopting(query, std::move(networkView));
    EXPECT_EQ(adopting.GetView(), raw);
    EXPECT_EQ(adopting.GetStatus(), NmsQueryVKBRspMsg::kOk);
    EXPECT_TRUE(adopting.GetText().IsEmpty());
}

TEST(VkbQueryMessagesTest, StatusTexts) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "OK"},
        {1, "NET_NOT_EXIST"},
        {2, "INROUTE_NOT_EXIST"},
        {3, "REMOTE_NOT_EXIST"},
        {4, "GLOBAL_NOT_EXIST"},
        {5, "UNKNOWN"},
        {-1, "UNKNOWN"},
    };
    for (const auto& [status, text] : cases) {
        NmsQueryVKBRspMsg rsp(NmsQueryVKBMsg(0, 0, 0, 0, 0), status, "");
        EXPECT_STREQ(rsp.StatusText(), text);
    }
}

// ---------------------------------------------------------------- ViewToLightConfig

TEST(VkbQueryMessagesTest, ReceivedViewBecomesLightConfig) {
    NmsQueryVKBRspMsg received(kRspView, sizeof kRspView);
    ASSERT_TRUE(received.IsDecoded());
    // The map holds plain pointers to records that ViewToLightConfig allocates, and destroying the
    // map does not delete them. Hence the DeleteNetworkCfgs call once the comparison is done.
    NetworkCfgMap map;
    EXPECT_TRUE(NmsQueryVKBRspMsg::ViewToLightConfig(received.GetView(), &map));
    // Inroute 200 lists remote 3 twice: its set holds it once.
    EXPECT_EQ(LightOf(map), (LightTree{{10, {{100, {1, 2}}, {101, {}}}}, {11, {{200, {3}}}}}));
    DeleteNetworkCfgs(&map);
}

TEST(VkbQueryMessagesTest, LightConfigMergesRepeatedIdsIntoTheFirstRecord) {
    // Inroute 100 appears twice in network 10, and network 10 twice in the view.
    const auto networkView = ViewOf(0, {
                                           {10, {{100, {1}}, {100, {2, 1}}}},
                                           {20, {{300, {7}}}},
                                           {10, {{100, {4}}, {101, {5}}}},
                                       });
    NetworkCfgMap map;
    ASSERT_TRUE(NmsQueryVKBRspMsg::ViewToLightConfig(networkView.get(), &map));
    // Inroute 100 of network 10 gathers {1}, then {2, 1}, then {4} from the network's second
    // appearance, giving {1, 2, 4}. Inroute 101 comes only from that second appearance and joins
    // the same record.
    EXPECT_EQ(LightOf(map), (LightTree{{10, {{100, {1, 2, 4}}, {101, {5}}}}, {20, {{300, {7}}}}}));

    // A record already in the map is kept and filled further.
    Morvane::NetworkCfgLightUniqueInroutes* existing = map[20];
    // The view is a temporary, destroyed before LightOf reads the map, so the records must hold
    // values of their own and nothing that points into the view.
    ASSERT_TRUE(NmsQueryVKBRspMsg::ViewToLightConfig(ViewOf(0, {{20, {{301, {8}}}}}).get(), &map));
    // The same pointer as before: code that holds a record keeps a valid pointer when a later view
    // adds to the map.
    EXPECT_EQ(map[20], existing);
    EXPECT_EQ(LightOf(map)[20], (std::map<int32_t, std::set<int32_t>>{{300, {7}}, {301, {8}}}));
    DeleteNetworkCfgs(&map);
}

TEST(VkbQueryMessagesTest, LightConfigOfNoViewChangesNothing) {
    NetworkCfgMap map;
    // A record put in by hand, without inroutes. A null view counts as success and must not clear
    // what the map already holds.
    map[5] = new Morvane::NetworkCfgLightUniqueInroutes(5);
    EXPECT_TRUE(NmsQueryVKBRspMsg::ViewToLightConfig(nullptr, &map));
    EXPECT_EQ(LightOf(map), (LightTree{{5, {}}}));
    DeleteNetworkCfgs(&map);
}

// ---------------------------------------------------------------- multicast blade queries

const uint8_t kMcastReq[] = {
    0x00, 0x00, 0x01, 0xF6,  // header: version 0, type 502
    0xFF, 0xFF, 0xFF, 0xF0,  // timestamp, just below the wrap
};

const uint8_t kMcastRsp[] = {
    0x00, 0x00, 0x01, 0xF7,  // header: version 0, type 503
    0x00, 0x00, 0x00, 0x09,  // timestamp 9
    0x00, 0x00, 0x00, 0x02,  // 2 entries
    0x00, 0x00, 0x00, 0x01,  //   first word 1
    0xFF, 0xFF, 0xFF, 0xFF,  //   second word
    0x80, 0x00, 0x00, 0x00,  //   first word
    0x00, 0x00, 0x00, 0x02,  //   second word 2
};

TEST(VkbQueryMessagesTest, McastBladeRequestGoldenBytes) {
    NmsQueryMcastBladeReqMsg req;
    req.SetTime(0xFFFFFFF0);
    EXPECT_EQ(Encoded(req), B(kMcastReq));
    NmsQueryMcastBladeReqMsg received(kMcastReq, sizeof kMcastReq);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetHeader(), 0x000001F6u);
    EXPECT_EQ(received.GetTime(), 0xFFFFFFF0u);
    ExpectEveryCutFails<NmsQueryMcastBladeReqMsg>(B(kMcastReq));
}

TEST(VkbQueryMessagesTest, McastBladeResponseGoldenBytes) {
    using Entry = NmsQueryMcastBladeRspMsg::Entry;
    NmsQueryMcastBladeRspMsg rsp;
    EXPECT_TRUE(rsp.GetEntries().empty());
    rsp.SetTime(9);
    // Both words use values with the top bit set, so all 32 bits have to pass as unsigned. The
    // order of the entries is checked as well.
    rsp.AddEntry(1, 0xFFFFFFFF);
    rsp.AddEntry(0x80000000, 2);
    EXPECT_EQ(Encoded(rsp), B(kMcastRsp));

    NmsQueryMcastBladeRspMsg received(kMcastRsp, sizeof kMcastRsp);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetTime(), 9u);
    EXPECT_EQ(received.GetEntries(), (std::vector<Entry>{{1, 0xFFFFFFFF}, {0x80000000, 2}}));
    ExpectEveryCutFails<NmsQueryMcastBladeRspMsg>(B(kMcastRsp));
}

TEST(VkbQueryMessagesTest, McastBladeResponseBadCounts) {
    Bytes bytes = B(kMcastRsp);
    StoreBe32(&bytes[8], 0xFFFFFFFF);  // -1: no entries
    // The length of 12 covers header, timestamp and count only. The entry bytes that follow in the
    // buffer are outside the message.
    NmsQueryMcastBladeRspMsg negative(bytes.data(), 12);
    ASSERT_TRUE(negative.IsDecoded());
    EXPECT_TRUE(negative.GetEntries().empty());

    // Three entries need 24 bytes and 16 are left after the count, so the whole message fails
    // although two entries would fit.
    StoreBe32(&bytes[8], 3);  // one entry more than the bytes hold
    EXPECT_FALSE(
        NmsQueryMcastBladeRspMsg(bytes.data(), static_cast<uint32_t>(bytes.size())).IsDecoded());
    // At 8 bytes an entry this count asks for more bytes than 32 bits can express, so the bound
    // has to hold without being misled by a wrapped product.
    StoreBe32(&bytes[8], 0x7FFFFFFF);
    EXPECT_FALSE(
        NmsQueryMcastBladeRspMsg(bytes.data(), static_cast<uint32_t>(bytes.size())).IsDecoded());
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    // Pairs each golden array with a name: the class, with a number added where a class has
    // several arrays. Both decoder tests below read this list, so an edit to an array also changes
    // what they expect of the decoder table and the corpus.
    return {
        {"NmsQueryVKBMsg", B(kQueryRemote)},         {"NmsQueryVKBMsg-2", B(kQueryNet)},
        {"NmsQueryVKBMsg-3", B(kQueryView)},         {"NmsQueryVKBMsg-4", B(kQueryGlobalSmall)},
        {"NmsQueryVKBMsg-5", B(kQueryUnknown)},      {"NmsQueryVKBRspMsg", B(kRspView)},
        {"NmsQueryVKBRspMsg-2", B(kRspEmptyView)},   {"NmsQueryVKBRspMsg-3", B(kRspTextList)},
        {"NmsQueryVKBRspMsg-5", B(kRspNetText)},     {"NmsQueryVKBRspMsg-6", B(kRspRemoteText)},
        {"NmsQueryVKBRspMsg-7", B(kRspSaaViewText)}, {"NmsQueryVKBRspMsg-8", B(kRspProcessText)},
        {"NmsQueryVKBRspMsg-9", B(kRspNetNotExist)}, {"NmsQueryMcastBladeReqMsg", B(kMcastReq)},
        {"NmsQueryMcastBladeRspMsg", B(kMcastRsp)},
    };
}

TEST(VkbQueryDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(VkbQueryMessageDecoders(), Seeds());
}

TEST(VkbQueryDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
