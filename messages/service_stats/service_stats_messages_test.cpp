#include "messages/service_stats/service_stats_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"
#include "messages/service_stats/service_stats_decoders.h"
#include "messages/testing/message_test_support.h"

namespace {

using namespace Morvane::Testing;
using Morvane::NMSRemoteSLStats;
using Morvane::NMSSLStats;
using Morvane::ServiceLevelStatsMsg;

// As the reporter holds them: the records belong to their service levels and
// the entries to the reporter; the message only borrows both.
struct Reporter {
    // Records with service level ids first, first + 1, ... under one entry.
    NMSRemoteSLStats* AddEntry(uint32_t deviceId, uint32_t records, uint32_t firstSl = 0) {
        entries.push_back(std::make_unique<NMSRemoteSLStats>(deviceId));
        NMSRemoteSLStats* entry = entries.back().get();
        for (uint32_t i = 0; i < records; ++i) {
            stats.push_back(std::make_unique<NMSSLStats>(firstSl + i));
            stats.back()->m_tx_bytes = 1000 + firstSl + i;
            entry->AddStats(stats.back().get());
        }
        message.AddRemote(entry);
        return entry;
    }
    ~Reporter() {
        message.ClearRemotes();
        for (auto& entry : entries) entry->ClearStats();
    }

    std::vector<std::unique_ptr<NMSSLStats>> stats;
    std::vector<std::unique_ptr<NMSRemoteSLStats>> entries;
    ServiceLevelStatsMsg message;
};

// (device id, service level id) of every record in message order.
using Flat = std::vector<std::pair<uint32_t, uint32_t>>;

void Flatten(const ServiceLevelStatsMsg& message, Flat* out) {
    const auto& remotes = message.GetRemotes();
    for (auto* e = remotes.First(); e != nullptr; e = remotes.Next(e)) {
        const auto& stats = e->m_value->GetStats();
        for (auto* s = stats.First(); s != nullptr; s = stats.Next(s)) {
            out->emplace_back(e->m_value->GetDeviceId(), s->m_value->m_sl_id);
        }
    }
}

uint32_t RecordCount(const ServiceLevelStatsMsg& message) {
    Flat flat;
    Flatten(message, &flat);
    return static_cast<uint32_t>(flat.size());
}

const uint8_t kServiceLevelStats[] = {
    0x00, 0x00, 0x00, 0x7D,  // header: version 0, type 125
    0x01, 0x02, 0x03, 0x04,  // time
    0x00, 0x00, 0x00, 0x05,  // reference value
    0x00, 0x00, 0x00, 0x02,  // entry count
    0x0A, 0x0B, 0x0C, 0x0D,  // entry 1: device id
    0x02,                    //   record count (one byte)
    0x00, 0x00, 0x00, 0x01,  //   record 1: service level id
    0x00, 0x00, 0x00, 0x02,  //     virtual remote id
    0xFF, 0xFF, 0xFF, 0xFF,  //     transmitted bytes
    0x00, 0x00, 0x01, 0x00,  //     transmitted packets
    0x00, 0x00, 0x00, 0x03,  //     rejected packets
    0x00, 0x00, 0x00, 0x04,  //     dropped packets
    0x00, 0x00, 0x00, 0x02,  //   record 2: service level id
    0x00, 0x00, 0x00, 0x00,  //     virtual remote id
    0x00, 0x00, 0x00, 0x10,  //     transmitted bytes
    0x00, 0x00, 0x00, 0x01,  //     transmitted packets
    0x00, 0x00, 0x00, 0x00,  //     rejected packets
    0x00, 0x00, 0x00, 0x00,  //     dropped packets
    0x00, 0x00, 0x00, 0x07,  // entry 2: device id
    0x00,                    //   record count: none
};

const uint8_t kServiceLevelStatsNoEntries[] = {
    0x00, 0x00, 0x00, 0x7D,  // header: version 0, type 125
    0x00, 0x00, 0x00, 0x3C,  // time
    0x00, 0x00, 0x00, 0x00,  // reference value
    0x00, 0x00, 0x00, 0x00,  // entry count
};

TEST(ServiceStatsTest, GoldenBytes) {
    NMSSLStats first(1);
    first.m_vrid = 2;
    first.m_tx_bytes = 0xFFFFFFFF;
    first.m_tx_packets = 256;
    first.m_rejected_packets = 3;
    first.m_dropped_packets = 4;
    NMSSLStats second(2);
    second.m_tx_bytes = 16;
    second.m_tx_packets = 1;
    NMSRemoteSLStats withRecords(0x0A0B0C0D);
    withRecords.AddStats(&first);
    withRecords.AddStats(nullptr);
    withRecords.AddStats(&second);
    EXPECT_EQ(withRecords.EncodedSize(), 5u + 2u * 24u);
    NMSRemoteSLStats empty(7);
    ServiceLevelStatsMsg message(5);
    message.SetTime(0x01020304);
    message.AddRemote(&withRecords);
    message.AddRemote(nullptr);
    message.AddRemote(&empty);
    ASSERT_EQ(message.GetRemotes().Count(), 2u);

    EXPECT_EQ(Encoded(message), B(kServiceLevelStats));
    EXPECT_TRUE(message.IsEmpty());
    // Borrowed entries leave the message with their references cleared and
    // the records untouched.
    EXPECT_TRUE(withRecords.IsEmpty());
    EXPECT_EQ(first.m_tx_bytes, 0xFFFFFFFFu);

    ServiceLevelStatsMsg received(kServiceLevelStats, sizeof kServiceLevelStats);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(received.GetTime(), 0x01020304u);
    EXPECT_EQ(received.GetReference(), 5u);
    EXPECT_EQ(received.GetMaxSize(), 1400u);
    ASSERT_EQ(received.GetRemotes().Count(), 2u);
    const NMSRemoteSLStats* one = received.GetRemotes().First()->m_value;
    EXPECT_EQ(one->GetDeviceId(), 0x0A0B0C0Du);
    ASSERT_EQ(one->GetStats().Count(), 2u);
    const NMSSLStats* got = one->GetStats().First()->m_value;
    EXPECT_EQ(got->m_sl_id, 1u);
    EXPECT_EQ(got->m_vrid, 2u);
    EXPECT_EQ(got->m_tx_bytes, 0xFFFFFFFFu);
    EXPECT_EQ(got->m_tx_packets, 256u);
    EXPECT_EQ(got->m_rejected_packets, 3u);
    EXPECT_EQ(got->m_dropped_packets, 4u);
    EXPECT_EQ(one->GetStats().Last()->m_value->m_tx_bytes, 16u);
    const NMSRemoteSLStats* two = received.GetRemotes().Last()->m_value;
    EXPECT_EQ(two->GetDeviceId(), 7u);
    EXPECT_TRUE(two->IsEmpty());

    ServiceLevelStatsMsg none(kServiceLevelStatsNoEntries, sizeof kServiceLevelStatsNoEntries);
    ASSERT_TRUE(none.IsDecoded());
    EXPECT_EQ(none.GetTime(), 60u);
    EXPECT_TRUE(none.IsEmpty());
}

// A decoded message owns what it decoded: draining it by encoding deletes
// what leaves it (the leak checker watches), and the bytes come out again.
TEST(ServiceStatsTest, DecodedMessageDrainsWithoutLeaking) {
    ServiceLevelStatsMsg received(kServiceLevelStats, sizeof kServiceLevelStats);
    ASSERT_TRUE(received.IsDecoded());
    EXPECT_EQ(Encoded(received), B(kServiceLevelStats));
    EXPECT_TRUE(received.IsEmpty());

    ServiceLevelStatsMsg again(kServiceLevelStats, sizeof kServiceLevelStats);
    again.SetMaxSize(16 + 5 + 24 + 1);  // one record per message
    uint32_t messages = 0;
    while (!again.IsEmpty() && messages < 10) {
        const Bytes wire = Encoded(again);
        ASSERT_FALSE(wire.empty());
        EXPECT_LT(wire.size(), 46u);
        ++messages;
    }
    // Records 1 and 2, then the entry without records.
    EXPECT_EQ(messages, 3u);

    // Decoding replaces what the message held.
    ServiceLevelStatsMsg twice(kServiceLevelStats, sizeof kServiceLevelStats);
    ASSERT_TRUE(twice.Decode(kServiceLevelStats, sizeof kServiceLevelStats));
    EXPECT_EQ(twice.GetRemotes().Count(), 2u);
}

TEST(ServiceStatsTest, BadInputFailsWithoutOverRead) {
    const Bytes whole = B(kServiceLevelStats);
    ForEachCut(whole, [](const void* cut, uint32_t n) {
        ServiceLevelStatsMsg message(cut, n);
        EXPECT_FALSE(message.IsDecoded());
        // Entries finish only with their last record; only entry 1 can.
        EXPECT_EQ(message.GetRemotes().Count(), n >= 69u ? 1u : 0u);
    });

    // An entry count the bytes could never hold fails before any entry.
    Bytes hostile = whole;
    hostile[12] = 0x40;
    ServiceLevelStatsMsg many(hostile.data(), static_cast<uint32_t>(hostile.size()));
    EXPECT_FALSE(many.IsDecoded());
    EXPECT_TRUE(many.IsEmpty());

    // One entry more than the data holds: the two complete ones stay.
    Bytes third = whole;
    third[15] = 0x03;
    ServiceLevelStatsMsg three(third.data(), static_cast<uint32_t>(third.size()));
    EXPECT_FALSE(three.IsDecoded());
    EXPECT_EQ(three.GetRemotes().Count(), 2u);

    // A record count above the records present drops that entry, keeps none
    // of its records, and keeps the entries before it.
    Bytes records = whole;
    records.back() = 0xFF;
    ServiceLevelStatsMsg short2(records.data(), static_cast<uint32_t>(records.size()));
    EXPECT_FALSE(short2.IsDecoded());
    ASSERT_EQ(short2.GetRemotes().Count(), 1u);
    EXPECT_EQ(short2.GetRemotes().First()->m_value->GetStats().Count(), 2u);
}

// With the limit 1400 and the header ending at 12, one entry of 100 records
// gives 57 records (16 + 5 + 57 x 24 = 1389 bytes), the next message the
// other 43, and then there is nothing left to send.
TEST(ServiceStatsTest, LargeEntryDrainsAcrossMessagesBelowTheLimit) {
    Reporter reporter;
    reporter.AddEntry(0x11, 100);
    ServiceLevelStatsMsg& message = reporter.message;

    const Bytes first = Encoded(message);
    ASSERT_EQ(first.size(), 1389u);
    ServiceLevelStatsMsg firstReceived(first.data(), static_cast<uint32_t>(first.size()));
    ASSERT_TRUE(firstReceived.IsDecoded());
    ASSERT_EQ(firstReceived.GetRemotes().Count(), 1u);
    EXPECT_EQ(firstReceived.GetRemotes().First()->m_value->GetStats().Count(), 57u);
    // The entry stays first in the message with its other records.
    ASSERT_EQ(message.GetRemotes().Count(), 1u);
    EXPECT_EQ(message.GetRemotes().First()->m_value, reporter.entries[0].get());
    EXPECT_EQ(RecordCount(message), 43u);
    EXPECT_EQ(message.GetRemotes().First()->m_value->GetStats().First()->m_value->m_sl_id, 57u);

    const Bytes second = Encoded(message);
    EXPECT_EQ(second.size(), 16u + 5u + 43u * 24u);
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_FALSE(TryEncode(message).has_value());  // nothing left: encoding fails
}

// Every record goes out exactly once, in order, and no message reaches its
// limit, whatever the limit and the shape of the entries.
TEST(ServiceStatsTest, DrainNeverPassesTheLimit) {
    const uint32_t limits[] = {46, 47, 69, 70, 100, 333, 1000, 1399, 1400, 5000};
    const uint32_t shapes[] = {3, 0, 40, 1, 10, 0, 57, 2};
    for (uint32_t limit : limits) {
        SCOPED_TRACE(limit);
        Reporter reporter;
        uint32_t sl = 0;
        for (uint32_t i = 0; i < sizeof shapes / sizeof shapes[0]; ++i) {
            reporter.AddEntry(100 + i, shapes[i], sl);
            sl += shapes[i];
        }
        Flat expected;
        Flatten(reporter.message, &expected);
        reporter.message.SetMaxSize(limit);

        Flat sent;
        uint32_t emptyEntries = 0;
        for (uint32_t round = 0; round < 400 && !reporter.message.IsEmpty(); ++round) {
            const Bytes wire = Encoded(reporter.message);
            ASSERT_FALSE(wire.empty()) << "stuck after " << sent.size() << " records";
            EXPECT_LT(wire.size(), reporter.message.GetMaxSize());
            ServiceLevelStatsMsg received(wire.data(), static_cast<uint32_t>(wire.size()));
            ASSERT_TRUE(received.IsDecoded());
            Flatten(received, &sent);
            for (auto* e = received.GetRemotes().First(); e; e = received.GetRemotes().Next(e)) {
                emptyEntries += e->m_value->IsEmpty();
            }
        }
        EXPECT_TRUE(reporter.message.IsEmpty());
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(emptyEntries, 2u);
        // Records are the service levels' own: none was deleted or changed.
        for (const auto& stats : reporter.stats)
            EXPECT_EQ(stats->m_tx_bytes, 1000 + stats->m_sl_id);
    }
}

TEST(ServiceStatsTest, SplitAndRefusalAtTheLimit) {
    struct Case {
        uint32_t limit;
        uint32_t sentRecords;  // of an entry of 2 records behind a 16-byte start
        bool whole;
    };
    const Case cases[] = {
        {70, 2, true},   // 16 + 53 = 69 is below the limit: taken whole
        {69, 1, false},  // exactly at the limit: split, one record
        {46, 1, false},  // 16 + 5 + 24 = 45: one record still fits
        {45, 0, false},  // not even one record: refused
        {20, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        Reporter reporter;
        reporter.AddEntry(9, 2);
        reporter.AddEntry(10, 0);
        reporter.message.SetMaxSize(c.limit);
        const std::optional<Bytes> encoded = TryEncode(reporter.message);
        if (c.sentRecords == 0) {
            EXPECT_FALSE(encoded.has_value());
            EXPECT_EQ(reporter.message.GetRemotes().Count(), 2u);
            EXPECT_EQ(RecordCount(reporter.message), 2u);
            continue;
        }
        ASSERT_TRUE(encoded.has_value());
        const Bytes& wire = *encoded;
        ASSERT_EQ(wire.size(), 16u + 5u + 24u * c.sentRecords);
        EXPECT_EQ(wire[15], 0x01);  // one entry
        EXPECT_EQ(wire[19], 9);     // its device id
        EXPECT_EQ(wire[20], c.sentRecords);
        EXPECT_EQ(reporter.message.GetRemotes().Count(), c.whole ? 1u : 2u);
        EXPECT_EQ(RecordCount(reporter.message), 2u - c.sentRecords);
    }
}

TEST(ServiceStatsTest, SetMaxSizeCapsAt1400) {
    ServiceLevelStatsMsg message;
    EXPECT_EQ(message.GetMaxSize(), 1400u);
    message.SetMaxSize(2000);
    EXPECT_EQ(message.GetMaxSize(), 1400u);
    message.SetMaxSize(100);
    EXPECT_EQ(message.GetMaxSize(), 100u);
    EXPECT_EQ(message.HeaderSize(), 12u);
    EXPECT_TRUE(message.IsEmpty());
    EXPECT_FALSE(TryEncode(message).has_value());  // an empty message does not encode
}

// A stream that cannot take the message leaves every entry and record in the
// message, in order, for the next opportunity.
TEST(ServiceStatsTest, StreamFailureKeepsEveryRecord) {
    Reporter reporter;
    reporter.AddEntry(1, 3);
    reporter.AddEntry(2, 0);
    reporter.AddEntry(3, 80, 3);
    Flat expected;
    Flatten(reporter.message, &expected);
    // Entries 1 and 2 whole, then 54 records of entry 3: 16 + 77 + 5 + 5 + 54 x 24 = 1399.
    const uint32_t needed = 16 + (5 + 3 * 24) + 5 + (5 + 54 * 24);
    uint8_t memory[1400];
    for (uint32_t size = 0; size < needed; ++size) {
        uint32_t length = size;
        ASSERT_FALSE(reporter.message.Encode(memory, &length)) << size;
        Flat now;
        Flatten(reporter.message, &now);
        ASSERT_EQ(now, expected) << "after a stream of " << size << " bytes";
    }
    uint32_t length = sizeof memory;
    ASSERT_TRUE(reporter.message.Encode(memory, &length));
    EXPECT_EQ(length, needed);
    Flat sent;
    ServiceLevelStatsMsg received(memory, length);
    ASSERT_TRUE(received.IsDecoded());
    Flatten(received, &sent);
    ASSERT_EQ(RecordCount(reporter.message) + sent.size(), expected.size());
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), expected.begin()));
}

// Counts Write calls, to see the record printed in one piece.
class CountingSink : public Morvane::Testing::RecordingWritable {
  public:
    int Write(const char* buf, uint32_t len) override {
        ++m_writes;
        return RecordingWritable::Write(buf, len);
    }
    int m_writes = 0;
};

TEST(ServiceStatsTest, PrintAndReference) {
    NMSSLStats stats(3);
    stats.m_vrid = 4;
    stats.m_tx_bytes = 4000000000u;
    stats.m_tx_packets = 6;
    stats.m_rejected_packets = 7;
    stats.m_dropped_packets = 8;
    CountingSink sink;
    stats.Print(&sink);
    EXPECT_EQ(sink.m_text,
              "\tm_sl_id            = 3\n"
              "\tm_vrid             = 4\n"
              "\tm_tx_bytes         = 4000000000\n"
              "\tm_tx_packets       = 6\n"
              "\tm_rejected_packets = 7\n"
              "\tm_dropped_packets  = 8\n");
    EXPECT_EQ(sink.m_writes, 1);
    stats.Print(nullptr);

    NMSSLStats fresh(9);
    EXPECT_EQ(fresh.m_sl_id, 9u);
    EXPECT_EQ(fresh.m_vrid + fresh.m_tx_bytes + fresh.m_tx_packets + fresh.m_rejected_packets +
                  fresh.m_dropped_packets,
              0u);

    ASSERT_EQ(Morvane::GetSLStatsReference(), 0u);
    ServiceLevelStatsMsg current(Morvane::GetSLStatsReference());
    ServiceLevelStatsMsg other(5);
    EXPECT_FALSE(current.ReferenceDiffers());
    EXPECT_TRUE(other.ReferenceDiffers());
    Morvane::SetSLStatsReference(5);
    EXPECT_TRUE(current.ReferenceDiffers());
    EXPECT_FALSE(other.ReferenceDiffers());
    Morvane::SetSLStatsReference(0);
}

TEST(ServiceStatsTest, EntryPopAndClearKeepRecords) {
    NMSSLStats a(1);
    NMSSLStats b(2);
    NMSRemoteSLStats entry(5);
    EXPECT_EQ(entry.HeaderSize(), 5u);
    EXPECT_EQ(entry.EncodedSize(), 5u);
    EXPECT_EQ(entry.PopStats(), nullptr);
    entry.AddStats(&a);
    entry.AddStats(&b);
    EXPECT_EQ(entry.EncodedSize(), 53u);
    EXPECT_EQ(entry.PopStats(), &a);
    EXPECT_FALSE(entry.IsEmpty());
    entry.ClearStats();
    EXPECT_TRUE(entry.IsEmpty());
    EXPECT_EQ(b.m_sl_id, 2u);  // still alive: cleared, not deleted

    // An entry deletes the records it still holds (the leak checker watches).
    auto* owning = new NMSRemoteSLStats(6);
    owning->AddStats(new NMSSLStats(1));
    delete owning;
}

// ---------------------------------------------------------------- decoder rows and fuzz seeds

std::vector<Seed> Seeds() {
    return {
        {"ServiceLevelStatsMsg", B(kServiceLevelStats)},
        {"ServiceLevelStatsMsg-2", B(kServiceLevelStatsNoEntries)},
    };
}

TEST(ServiceStatsDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(ServiceStatsMessageDecoders(), Seeds());
}

TEST(ServiceStatsDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
