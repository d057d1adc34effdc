/*
 * Tests the buffer pool, payload moves, queues, handles, reports and the "mem" command against the
 * state the process-wide pool happens to be in. Tests on the shared fixture take buffers through
 * Alloc, which records them, and TearDown returns whatever a test has not dropped; the handle
 * tests at the end release their own. Since totals and free counts depend on what ran before,
 * checks compare with a value read just before the action, or first drain the free list so that
 * the next growth is known exactly. Captured log and trace lines are part of the checked
 * behaviour, down to their wording.
 */
#include "foundation/core/mssg_buf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::Format;
using Morvane::Testing::TraceCapture;
using Morvane::Testing::TraceLine;
using Recorder = Morvane::Testing::RecordingWritable;

// A usage-report line built by hand: owner padded to 38, a blank, the queue
// name padded to 30, a blank, then " %d\n".
std::string ReportKey(const std::string& owner, const std::string& queue) {
    // An owner or queue name longer than its column stays whole, so the key then grows instead of
    // being cut. With shorter names the key is 38 + 1 + 30 + 1 = 70 characters, its last blank
    // included; the count follows after one more blank.
    std::string key = owner;
    if (key.size() < 38) key.append(38 - key.size(), ' ');
    key += ' ';
    key += queue;
    if (queue.size() < 30) key.append(30 - queue.size(), ' ');
    key += ' ';
    return key;
}

// Each line is split at its last blank, because owner and queue names may hold blanks themselves.
// For a 70-character key followed by " 2" the split is at index 70, so the map key equals what
// ReportKey builds. Every line must end in a newline: the loop steps to end + 1, which is 0 when
// none is found.
std::map<std::string, int> ParseReport(const std::string& text) {
    std::map<std::string, int> counts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        size_t blank = line.rfind(' ');
        counts[line.substr(0, blank)] = std::stoi(line.substr(blank + 1));
        start = end + 1;
    }
    return counts;
}

// The map yields its keys in ascending order, so comparing a report with this text also requires
// the report's lines to be sorted by the padded owner and queue, one line for each pair.
std::string ReportText(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [key, count] : counts) text += key + " " + std::to_string(count) + "\n";
    return text;
}

// The line expected when a method refuses a buffer whose headroom + length passes the area. The
// 1756 in the text is written out, so it has to follow any change of kDataSize.
std::string CorruptLine(const char* where, const char* owner, uint32_t headroom, uint32_t length) {
    return Format(
        "%s: buffer alloc'd by %s has headroom %u and length %u beyond the 1756-byte "
        "data area\n",
        where, owner, headroom, length);
}

// The pool is process-wide and other tests may hold buffers, so every check is
// made against the pool's state at the time, and everything a test allocates
// through Alloc is released at its end.
class MssgBufTest : public ::testing::Test {
  protected:
    // The limit is process-wide. Left lowered by one test, it would make a growth in a later one
    // end the whole run.
    void SetUp() override { m_saved_limit = GetMaxMssgBufs(); }
    // Runs after a failed ASSERT as well, so a test that stops half way still returns its buffers.
    // Queues local to the test body are gone by then, and their destructors have already cleared
    // m_queue in the buffers they held.
    void TearDown() override {
        for (MssgBuf* buffer : m_held) {
            // Release would take the buffer out of its queue too, but with a log line.
            if (buffer->m_queue) buffer->m_queue->Remove(buffer);
            MssgBuf::Release(buffer, "teardown");
        }
        m_held.clear();
        MssgBuf::SetDebug(false);
        SetMaxMssgBufs(m_saved_limit);
    }

    // A null result is passed on but not recorded, so refused allocations can go through here
    // without TearDown seeing them.
    MssgBuf* Alloc(const char* owner, uint32_t headroom = 128) {
        MssgBuf* buffer = MssgBuf::Allocate(owner, headroom);
        if (buffer) m_held.insert(buffer);
        return buffer;
    }
    // The buffer leaves m_held before it is released; otherwise TearDown would release it a second
    // time, perhaps while another holder has it.
    void Drop(MssgBuf* buffer, const char* releaser = "test") {
        m_held.erase(buffer);
        MssgBuf::Release(buffer, releaser);
    }
    // Takes every free buffer, so the next allocation finds the pool empty.
    void Drain() {
        while (MssgBuf::FreeCount() > 0) Alloc("drain");
    }
    // A failing ASSERT in here returns only from this helper, and the calling test goes on.
    void EnsureFree() {
        if (MssgBuf::FreeCount() == 0) {
            ASSERT_TRUE(MssgBuf::grow(MssgBuf::kGrowStep));
        }
    }

    // As a member it is in place before SetUp and still there in TearDown. Trace lines and system
    // log lines are read separately, through lines() and syslog().
    TraceCapture m_capture{TraceCapture::kTrace | TraceCapture::kSyslog};
    // The buffers TearDown has to release. A buffer that a test releases by other means than Drop
    // must not stay in here.
    std::unordered_set<MssgBuf*> m_held;
    uint32_t m_saved_limit = 0;
};

// ---- allocation and release ----

TEST_F(MssgBufTest, AllocateOnAnEmptyPoolGrowsItBy200) {
    // With the free list empty, the next Alloc has to grow the pool by 200 and hands out one of
    // the new buffers, which leaves 199.
    Drain();
    uint32_t total = MssgBuf::Total();
    MssgBuf* buffer = Alloc("grower");
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(MssgBuf::Total(), total + 200);
    EXPECT_EQ(MssgBuf::FreeCount(), 199u);
    EXPECT_EQ(buffer->m_free, 0);
    EXPECT_EQ(buffer->m_queue, nullptr);
}

TEST_F(MssgBufTest, AllocateSetsTheTableAndKeepsWhatThePreviousHolderLeft) {
    // Drain, then Alloc, then Drain again leaves the pool empty with this buffer in hand. Once it
    // is dropped it is the only free one, so the next allocation must return it, and what the
    // first holder left in it can be looked at.
    Drain();
    MssgBuf* buffer = Alloc("first", 64);
    ASSERT_NE(buffer, nullptr);
    Drain();
    int junk = 0;
    // The values written from here on differ from what Allocate sets, so a field that is not reset
    // shows up below, as does a "kept" field that is wrongly cleared.
    for (uint32_t& counter : buffer->m_counters) counter = 7;
    buffer->m_data[0] = 0x5A;
    buffer->m_data[MssgBuf::kDataSize - 1] = 0xA5;
    buffer->m_length = 99;
    buffer->m_flags = 0xFFFF;
    buffer->m_vlan_id = 9;
    buffer->m_qos_mark = 0x33;
    buffer->m_vlan_word = 0x12345;
    buffer->m_service_level = 5;
    buffer->m_mux_key = 6;
    buffer->m_sequence = 7;
    buffer->m_priority = 3;
    buffer->m_context = &junk;
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    memcpy(buffer->m_next_hop_mac, mac, 6);
    buffer->m_next_hop = IpAddr(0x0A000001);
    buffer->m_meta_b = 8;
    buffer->m_meta_c = 9;
    buffer->m_meta_d = 10;
    buffer->m_rx_time = 11;
    buffer->m_meta_e = 12;
    buffer->m_sat_mac_id = 13;
    buffer->m_l2_mark = 2;
    buffer->m_ingress_kind = 1;
    buffer->m_packet_id = 14;
    buffer->m_spoof_word = 0x77;
    Drop(buffer, "first");  // the only free buffer now

    MssgBuf* again = Alloc("second", 32);
    // Everything below rests on this being the same buffer; in another one the kept fields would
    // say nothing.
    ASSERT_EQ(again, buffer);
    for (uint32_t counter : again->m_counters) EXPECT_EQ(counter, 0u);
    EXPECT_EQ(again->m_data[0], 0x5A);
    EXPECT_EQ(again->m_data[MssgBuf::kDataSize - 1], 0xA5);
    EXPECT_EQ(again->m_length, 0u);
    EXPECT_EQ(again->m_headroom, 32u);
    EXPECT_EQ(again->m_flags, 0u);
    EXPECT_EQ(again->m_vlan_id, 1);
    EXPECT_EQ(again->m_qos_mark, 0x33);
    EXPECT_EQ(again->m_vlan_word, 0x12345u);
    EXPECT_EQ(again->m_service_level, 0u);
    EXPECT_EQ(again->m_mux_key, 0);
    EXPECT_EQ(again->m_sequence, 0u);
    EXPECT_EQ(again->m_priority, 0u);
    EXPECT_EQ(again->m_context, nullptr);
    EXPECT_EQ(memcmp(again->m_next_hop_mac, mac, 6), 0);
    // The address is compared byte by byte through m_bytes with 0.0.0.0.
    const uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(memcmp(again->m_next_hop.m_bytes, zero, 4), 0);
    EXPECT_EQ(again->m_meta_b, 0);
    EXPECT_EQ(again->m_meta_c, 0u);
    EXPECT_EQ(again->m_meta_d, 2);
    EXPECT_EQ(again->m_rx_time, 0u);
    EXPECT_EQ(again->m_meta_e, 0u);
    EXPECT_EQ(again->m_sat_mac_id, 0u);
    EXPECT_EQ(again->m_queue, nullptr);
    EXPECT_STREQ(again->m_owner, "second");
    EXPECT_EQ(again->m_releaser, nullptr);
    EXPECT_EQ(again->m_free, 0);
    EXPECT_EQ(again->m_l2_mark, 0u);
    EXPECT_EQ(again->m_ingress_kind, 0u);
    EXPECT_EQ(again->m_packet_id, 0xFFFFFFFFu);
    EXPECT_EQ(again->m_spoof_word, 0x77u);
    EXPECT_TRUE(m_capture.syslog().empty());
}

TEST_F(MssgBufTest, ReleasedBuffersAreReusedLastAndFreshOnesFirst) {
    Drain();
    MssgBuf* a = Alloc("order");
    MssgBuf* b = Alloc("order");
    MssgBuf* c = Alloc("order");
    Drain();
    // The free list is empty here, so it now holds just a and then b, and must give them back in
    // that order.
    Drop(a);
    Drop(b);
    EXPECT_EQ(Alloc("order"), a);  // waited longest
    EXPECT_EQ(Alloc("order"), b);

    // c is already waiting when 200 fresh buffers arrive. They go ahead of it, so c comes out as
    // the 201st although it was free first.
    Drop(c);
    ASSERT_TRUE(MssgBuf::grow(200));
    ASSERT_EQ(MssgBuf::FreeCount(), 201u);
    for (int i = 0; i < 200; ++i) {
        MssgBuf* fresh = Alloc("order");
        ASSERT_NE(fresh, c) << "at " << i;
        ASSERT_EQ(fresh->m_releaser, nullptr);
    }
    EXPECT_EQ(Alloc("order"), c);
}

// A block large enough for huge pages and a small one both come out zeroed,
// with consecutive handles; a growth by none still succeeds.
TEST_F(MssgBufTest, GrownBlocksLargeAndSmallHandOutZeroedBuffers) {
    // Static because of its size. The first 6 bytes also serve for the address comparison below.
    const uint8_t zero[MssgBuf::kDataSize] = {};
    // The data areas of 1100 buffers alone take 1100 * 1756 = 1,931,600 bytes, while 3 buffers
    // take a few kilobytes.
    for (uint32_t n : {1100u, 3u, 0u}) {
        // Without an empty free list at the start of each round, FreeCount would not equal n and
        // the loop could receive older, used buffers. The buffers of earlier rounds stay held
        // until TearDown.
        Drain();
        const uint32_t total = MssgBuf::Total();
        ASSERT_TRUE(MssgBuf::grow(n)) << n;
        ASSERT_EQ(MssgBuf::Total(), total + n);
        ASSERT_EQ(MssgBuf::FreeCount(), n);
        // A sorted set, so its first and last elements are the lowest and highest handle. With a
        // total of 5000 before growing by 3, they must be 5001 and 5003.
        std::set<uint32_t> handles;
        for (uint32_t i = 0; i < n; ++i) {
            MssgBuf* fresh = Alloc("grown");
            ASSERT_NE(fresh, nullptr);
            handles.insert(fresh->GetHandle());
            // Allocate leaves m_data and the four fields after it as they were, so the zeros seen
            // here can only come from the growth itself.
            ASSERT_EQ(memcmp(fresh->m_data, zero, sizeof zero), 0) << n << " at " << i;
            ASSERT_EQ(fresh->m_qos_mark, 0);
            ASSERT_EQ(fresh->m_vlan_word, 0u);
            ASSERT_EQ(fresh->m_spoof_word, 0u);
            ASSERT_EQ(memcmp(fresh->m_next_hop_mac, zero, 6), 0);
        }
        // After a growth by 0 the set is empty, and reading its first element would be undefined.
        if (n > 0) {
            EXPECT_EQ(*handles.begin(), total + 1);
            EXPECT_EQ(*handles.rbegin(), total + n);
        }
    }
}

// With a second thread the pool lock is taken again: two threads allocating
// and releasing at once never hold the same buffer, and every buffer comes
// back.
TEST_F(MssgBufTest, TwoThreadsNeverHoldTheSameBuffer) {
    EnsureFree();
    // Each thread holds at most 8 buffers, 16 in all, so 400 extra ones mean that neither thread
    // makes the pool grow. A growth would add to the free count and spoil the comparison at the
    // end.
    ASSERT_TRUE(MssgBuf::grow(400));
    const uint32_t free_before = MssgBuf::FreeCount();
    std::atomic<int> clashes{0};
    // Each thread writes its own mark into its 8 buffers and checks them all before releasing.
    // Were a buffer handed to both threads at once, the later mark would overwrite the earlier one
    // and count as a clash. The loop calls Allocate and Release directly because m_held has no
    // lock.
    auto work = [&](uint32_t mark) {
        MssgBuf* held[8];
        for (int round = 0; round < 5000; ++round) {
            for (MssgBuf*& buffer : held) {
                buffer = MssgBuf::Allocate("thread", 128);
                if (buffer) buffer->m_counters[0] = mark;
            }
            for (MssgBuf* buffer : held) {
                if (!buffer) continue;
                if (buffer->m_counters[0] != mark) ++clashes;
                MssgBuf::Release(buffer, "thread");
            }
        }
    };
    // The test's own thread does the same work as the second one. The join must come before the
    // checks, or the other thread could still hold buffers when the free count is read.
    std::thread other(work, 2u);
    work(1u);
    other.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(MssgBuf::FreeCount(), free_before);
}

TEST_F(MssgBufTest, SecondReleaseIsReportedOnceAndLeavesTheFreeCount) {
    MssgBuf* buffer = Alloc("dbl-owner");
    ASSERT_NE(buffer, nullptr);
    // Drop also takes the buffer off the fixture's list, so the release below is the second one
    // and no third follows in TearDown.
    Drop(buffer, "first");
    uint32_t free_count = MssgBuf::FreeCount();
    m_capture.ClearSyslog();
    MssgBuf::Release(buffer, "second");
    EXPECT_EQ(m_capture.syslog(),
              std::vector<std::string>{
                  "second Doubly released buffer alloc'd by dbl-owner and released by "
                  "first\n"});
    EXPECT_EQ(MssgBuf::FreeCount(), free_count);
    // The first releaser's name is still there, which shows that the refused release wrote
    // nothing. Reading a released buffer works because the pool never returns its memory.
    EXPECT_STREQ(buffer->m_releaser, "first");
}

TEST_F(MssgBufTest, NullBufferNullOwnerAndNullCloneOwnerAreReported) {
    // This report goes to the trace at level 0 and not to the system log, unlike the two
    // null-owner refusals below.
    MssgBuf::Release(nullptr, "arp");
    EXPECT_EQ(m_capture.lines(),
              (std::vector<TraceLine>{{0, "MssgBuf pointer from arp is zero.\n"}}));
    EXPECT_TRUE(m_capture.syslog().empty());

    // With a free buffer at hand, the null that follows can only be due to the missing owner, and
    // the unchanged count shows that no buffer was taken and lost.
    EnsureFree();
    uint32_t free_count = MssgBuf::FreeCount();
    EXPECT_EQ(MssgBuf::Allocate(nullptr, 128), nullptr);
    EXPECT_EQ(m_capture.syslog(),
              std::vector<std::string>{"MssgBuf::Allocate: NULL cannot request message BUFS!\n"});
    EXPECT_EQ(MssgBuf::FreeCount(), free_count);

    MssgBuf* source = Alloc("clone-src");
    ASSERT_NE(source, nullptr);
    // Drops anything the allocation above may have logged, such as a growth message, so that the
    // comparison sees Clone's line alone. The line names Clone and not Allocate.
    m_capture.ClearSyslog();
    EXPECT_EQ(MssgBuf::Clone(source, nullptr), nullptr);
    EXPECT_EQ(m_capture.syslog(),
              std::vector<std::string>{"MssgBuf::Clone: NULL cannot request message BUFS!\n"});
}

// ---- copies ----

TEST_F(MssgBufTest, CloneKeepsHeadroomPayloadAndCopiedMetadata) {
    // 60 is not the usual headroom of 128, so a clone that took the default instead of the
    // source's offset would be noticed.
    MssgBuf* source = Alloc("clone-src", 60);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(source->Append(5, "hello"));
    for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) source->m_counters[i] = 100 + i;
    source->m_flags = 0x880;
    source->m_vlan_word = 0x00050007;
    // The VLAN id, arrival time and packet id are not among the copied fields. The clone must show
    // the values Allocate gives: 1, 0 and 0xFFFFFFFF.
    source->m_vlan_id = 7;
    source->m_rx_time = 99;
    source->m_packet_id = 42;

    MssgBuf* copy = MssgBuf::Clone(source, "cloner");
    ASSERT_NE(copy, nullptr);
    // Clone does not pass through Alloc, so the copy has to be recorded by hand to be released in
    // TearDown.
    m_held.insert(copy);
    EXPECT_NE(copy, source);
    EXPECT_STREQ(copy->m_owner, "cloner");
    EXPECT_EQ(copy->m_headroom, 60u);
    EXPECT_EQ(copy->m_length, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->Data()), 5), "hello");
    for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) EXPECT_EQ(copy->m_counters[i], 100 + i);
    EXPECT_EQ(copy->m_flags, 0x880u);
    EXPECT_EQ(copy->m_vlan_word, 0x00050007u);
    EXPECT_EQ(copy->m_vlan_id, 1);
    EXPECT_EQ(copy->m_rx_time, 0u);
    EXPECT_EQ(copy->m_packet_id, 0xFFFFFFFFu);
}

TEST_F(MssgBufTest, CopyMetaCopiesExactlyTheCopiedFields) {
    // One row for each field: whether CopyMeta copies it, and how to write and read it. The
    // lambdas capture nothing and so convert to plain function pointers; the getters widen to 64
    // bits so that one comparison serves every field type, the context pointer included.
    struct Case {
        const char* field;
        bool copied;
        void (*set)(MssgBuf*, uint8_t);
        uint64_t (*get)(const MssgBuf*);
    };
    // A new metadata field needs a row here, with the flag matching its "copied" note in the
    // header. Arrays are sampled at one element, such as m_counters[3] and m_data[200]. The
    // context is set to a small number that is only compared, never followed.
    const Case cases[] = {
        {"m_counters", false, [](MssgBuf* b, uint8_t v) { b->m_counters[3] = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_counters[3]; }},
        {"m_data", false, [](MssgBuf* b, uint8_t v) { b->m_data[200] = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_data[200]; }},
        {"m_length", false, [](MssgBuf* b, uint8_t v) { b->m_length = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_length; }},
        {"m_headroom", false, [](MssgBuf* b, uint8_t v) { b->m_headroom = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_headroom; }},
        {"m_flags", true, [](MssgBuf* b, uint8_t v) { b->m_flags = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_flags; }},
        {"m_vlan_id", false, [](MssgBuf* b, uint8_t v) { b->m_vlan_id = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_vlan_id; }},
        {"m_qos_mark", false, [](MssgBuf* b, uint8_t v) { b->m_qos_mark = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_qos_mark; }},
        {"m_vlan_word", true, [](MssgBuf* b, uint8_t v) { b->m_vlan_word = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_vlan_word; }},
        {"m_service_level", true, [](MssgBuf* b, uint8_t v) { b->m_service_level = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_service_level; }},
        {"m_mux_key", true, [](MssgBuf* b, uint8_t v) { b->m_mux_key = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_mux_key; }},
        {"m_sequence", true, [](MssgBuf* b, uint8_t v) { b->m_sequence = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_sequence; }},
        {"m_priority", true, [](MssgBuf* b, uint8_t v) { b->m_priority = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_priority; }},
        {"m_context", true,
         [](MssgBuf* b, uint8_t v) { b->m_context = reinterpret_cast<void*>(uintptr_t{v}); },
         [](const MssgBuf* b) -> uint64_t { return reinterpret_cast<uintptr_t>(b->m_context); }},
        {"m_next_hop_mac", false, [](MssgBuf* b, uint8_t v) { memset(b->m_next_hop_mac, v, 6); },
         [](const MssgBuf* b) -> uint64_t { return b->m_next_hop_mac[5]; }},
        {"m_next_hop", true, [](MssgBuf* b, uint8_t v) { memset(b->m_next_hop.m_bytes, v, 4); },
         [](const MssgBuf* b) -> uint64_t { return b->m_next_hop.m_bytes[3]; }},
        {"m_meta_b", true, [](MssgBuf* b, uint8_t v) { b->m_meta_b = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_meta_b; }},
        {"m_meta_c", true, [](MssgBuf* b, uint8_t v) { b->m_meta_c = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_meta_c; }},
        {"m_meta_d", true, [](MssgBuf* b, uint8_t v) { b->m_meta_d = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_meta_d; }},
        {"m_rx_time", false, [](MssgBuf* b, uint8_t v) { b->m_rx_time = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_rx_time; }},
        {"m_meta_e", true, [](MssgBuf* b, uint8_t v) { b->m_meta_e = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_meta_e; }},
        {"m_sat_mac_id", true, [](MssgBuf* b, uint8_t v) { b->m_sat_mac_id = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_sat_mac_id; }},
        {"m_l2_mark", true, [](MssgBuf* b, uint8_t v) { b->m_l2_mark = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_l2_mark; }},
        {"m_ingress_kind", true, [](MssgBuf* b, uint8_t v) { b->m_ingress_kind = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_ingress_kind; }},
        {"m_packet_id", false, [](MssgBuf* b, uint8_t v) { b->m_packet_id = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_packet_id; }},
        {"m_spoof_word", true, [](MssgBuf* b, uint8_t v) { b->m_spoof_word = v; },
         [](const MssgBuf* b) -> uint64_t { return b->m_spoof_word; }},
    };
    MssgBuf* source = Alloc("meta-src");
    MssgBuf* target = Alloc("meta-dst");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // The source gets 1 and the target 2 before each copy, so the target reads 1 for a copied
    // field and still 2 for any other. Values from earlier rounds do no harm, as each round writes
    // and reads its own field only.
    for (const Case& c : cases) {
        c.set(source, 1);
        c.set(target, 2);
        MssgBuf::CopyMeta(target, source);
        EXPECT_EQ(c.get(target), c.copied ? 1u : 2u) << c.field;
        // The source must keep its 1; a copy in the wrong direction would leave 2 here.
        EXPECT_EQ(c.get(source), 1u) << c.field;
    }
    EXPECT_STREQ(target->m_owner, "meta-dst");
}

// ---- moves ----

TEST_F(MssgBufTest, MoveFromNeedsRoomBelowTheEndOfTheDataArea) {
    MssgBuf* target = Alloc("move-dst", 128);
    MssgBuf* source = Alloc("move-src", 128);
    ASSERT_NE(target, nullptr);
    ASSERT_NE(source, nullptr);
    // Append without bytes only moves the length. The target's payload now ends at 128 + 1600 =
    // 1728, 28 bytes before the end of the area.
    ASSERT_TRUE(target->Append(1600));
    uint8_t pattern[100];
    // The bytes run from 1 to 100, all different and none 0, so a move that starts at the wrong
    // place is seen.
    for (int i = 0; i < 100; ++i) pattern[i] = static_cast<uint8_t>(i + 1);
    ASSERT_TRUE(source->Append(100, pattern));

    // The sum has to stay below 1756, so a move that would fill the area exactly is refused,
    // although Append accepts the same fill.
    EXPECT_FALSE(MssgBuf::MoveFrom(target, source, 28));  // 128 + 1600 + 28 is 1756
    EXPECT_EQ(target->m_length, 1600u);
    EXPECT_EQ(source->m_headroom, 128u);
    EXPECT_EQ(source->m_length, 100u);

    // 1728 + 27 = 1755 is the largest sum allowed. The source gives up the bytes at its front:
    // headroom 128 + 27 = 155, length 100 - 27 = 73.
    EXPECT_TRUE(MssgBuf::MoveFrom(target, source, 27));
    EXPECT_EQ(target->m_length, 1627u);
    EXPECT_EQ(memcmp(target->Data() + 1600, pattern, 27), 0);
    EXPECT_EQ(source->m_headroom, 155u);
    EXPECT_EQ(source->m_length, 73u);
    EXPECT_EQ(source->Data()[0], pattern[27]);

    MssgBuf* small = Alloc("move-small", 0);
    ASSERT_NE(small, nullptr);
    EXPECT_FALSE(MssgBuf::MoveFrom(small, source, 74));  // the source holds 73
    EXPECT_EQ(source->m_length, 73u);
    // Taking all that is left is allowed and leaves a source of length 0. The bytes are
    // pattern[27] onwards, since the first 27 went to the other buffer.
    EXPECT_TRUE(MssgBuf::MoveFrom(small, source, 73));
    EXPECT_EQ(source->m_length, 0u);
    EXPECT_EQ(memcmp(small->Data(), pattern + 27, 73), 0);
    // A null target is refused even when there is nothing to move.
    EXPECT_FALSE(MssgBuf::MoveFrom(nullptr, source, 0));
}

TEST_F(MssgBufTest, HeadroomMovesKeepThePayload) {
    // The moves only ever go down. A headroom at or below the wanted one stays, as in "normalise
    // at 64" and "reduce 100 to 150".
    struct Case {
        const char* name;
        uint32_t headroom;
        int reduce_to;  // -1: NormaliseHeadroom
        uint32_t expected;
    };
    const Case cases[] = {
        {"normalise from 200", 200, -1, 128}, {"normalise at 64", 64, -1, 64},
        {"normalise at 128", 128, -1, 128},   {"reduce 100 to 40", 100, 40, 40},
        {"reduce 100 to 150", 100, 150, 100}, {"reduce 1700 to 0", 1700, 0, 0},
    };
    for (const Case& c : cases) {
        MssgBuf* buffer = Alloc("headroom", c.headroom);
        ASSERT_NE(buffer, nullptr) << c.name;
        ASSERT_TRUE(buffer->Append(3, "abc")) << c.name;
        if (c.reduce_to < 0) {
            MssgBuf::NormaliseHeadroom(buffer);
        } else {
            MssgBuf::ReduceHeadroom(buffer, static_cast<uint32_t>(c.reduce_to));
        }
        EXPECT_EQ(buffer->m_headroom, c.expected) << c.name;
        EXPECT_EQ(buffer->m_length, 3u) << c.name;
        // Looks at the expected offset in the data area itself and not through Data(), so the
        // bytes are checked independently of m_headroom.
        EXPECT_EQ(memcmp(buffer->m_data + c.expected, "abc", 3), 0) << c.name;
        Drop(buffer);
    }
}

TEST_F(MssgBufTest, AddCountersAddsEachOfTheTenWords) {
    MssgBuf* source = Alloc("counters");
    ASSERT_NE(source, nullptr);
    uint32_t counters[MssgBuf::kCounterCount];
    for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) {
        // Each slot has its own sum, for example 3000 + 4 = 3004 for slot 3, so counters added
        // into the wrong slot would not match.
        counters[i] = 1000 * i;
        source->m_counters[i] = i + 1;
    }
    MssgBuf::AddCounters(counters, source);
    for (uint32_t i = 0; i < MssgBuf::kCounterCount; ++i) EXPECT_EQ(counters[i], 1000 * i + i + 1);
}

TEST_F(MssgBufTest, FrontAndBackOperationsStayInsideTheDataArea) {
    MssgBuf* buffer = Alloc("edges", 10);
    ASSERT_NE(buffer, nullptr);
    // The headroom is 10, so 11 is refused and 10 is the most that fits. Each refusal in this test
    // must change nothing, because the next step counts from the earlier numbers.
    EXPECT_FALSE(buffer->Prepend(11));
    EXPECT_TRUE(buffer->Prepend(10));
    EXPECT_EQ(buffer->m_headroom, 0u);
    EXPECT_EQ(buffer->m_length, 10u);
    EXPECT_FALSE(buffer->StripFront(11));
    // Stripping moves the start forward: headroom 4, length 6, so the payload still ends at offset
    // 10.
    EXPECT_TRUE(buffer->StripFront(4));
    EXPECT_EQ(buffer->m_headroom, 4u);
    EXPECT_EQ(buffer->m_length, 6u);
    // With the payload ending at 10 there are 1756 - 10 = 1746 bytes left. This asks for 1747 and
    // the next line for 1746.
    EXPECT_FALSE(buffer->Append(MssgBuf::kDataSize - 9));
    EXPECT_TRUE(buffer->Append(MssgBuf::kDataSize - 10, nullptr));  // exactly to the end
    EXPECT_EQ(buffer->m_headroom + buffer->m_length, MssgBuf::kDataSize);
    EXPECT_FALSE(buffer->Append(1, "x"));
    EXPECT_FALSE(buffer->Shorten(buffer->m_length + 1));
    // Shortening cuts at the back, so the payload still starts at offset 4.
    EXPECT_TRUE(buffer->Shorten(2));
    EXPECT_EQ(buffer->m_length, 2u);
    EXPECT_EQ(buffer->Data(), buffer->m_data + 4);
}

// ---- IP length ----

TEST_F(MssgBufTest, CheckIpLengthReadsTheTotalLengthBigEndian) {
    struct Case {
        uint8_t high, low;
        uint32_t length;
        bool ok;
        const char* trace;
    };
    // Rows come in pairs around the limit: 0x0010 is 16 and needs a length of 16 + 4 = 20, and
    // 0x0102 is 258 and needs 262. Read in the wrong byte order, 0x0102 would be 513 and the third
    // row would fail. In the last row 2 - 4 has to come out as -2; as an unsigned number it would
    // be huge and let the packet pass.
    const Case cases[] = {
        {0x00, 0x10, 20, true, nullptr},
        {0x00, 0x10, 19, false, "the  total length is: 16, the ip length is: 15\n"},
        {0x01, 0x02, 262, true, nullptr},
        {0x01, 0x02, 261, false, "the  total length is: 258, the ip length is: 257\n"},
        {0x00, 0x00, 2, false, "the  total length is: 0, the ip length is: -2\n"},
    };
    MssgBuf* buffer = Alloc("ip", 128);
    ASSERT_NE(buffer, nullptr);
    for (const Case& c : cases) {
        m_capture.ClearLines();
        memset(buffer->Data(), 0, 8);
        // The IP header starts 4 bytes into the payload, and its total length field takes the
        // header's bytes 2 and 3.
        buffer->Data()[4 + 2] = c.high;
        buffer->Data()[4 + 3] = c.low;
        // Set directly, as only the length matters here and the bytes behind it are not looked at.
        buffer->m_length = c.length;
        EXPECT_EQ(MssgBuf::CheckIpLength(buffer, buffer->Data() + 4), c.ok) << c.length;
        if (c.trace) {
            const std::string line =
                std::string("ip_header total length large than packet length, ") + c.trace;
            // The text is matched to the letter, including the two blanks after "the". A packet
            // that passes must leave no trace at all.
            EXPECT_EQ(m_capture.lines(), (std::vector<TraceLine>{{0, line}}));
        } else {
            EXPECT_TRUE(m_capture.lines().empty());
        }
    }
    EXPECT_FALSE(MssgBuf::CheckIpLength(buffer, nullptr));
}

// ---- pool growth ----

TEST_F(MssgBufTest, ClimbingMessageOnlyWhenGrowthCrossesATenThousand) {
    // A held buffer with an owner of its own, so that the usage report logged with the message has
    // one line known in advance.
    MssgBuf* marker = Alloc("climb-marker");
    ASSERT_NE(marker, nullptr);
    uint32_t total = MssgBuf::Total();
    // Finds the first multiple of 10000 that lies more than 100 above the total. From 5200 that is
    // 10000, and from 9950 it is 20000, since 10000 is too near to stop 100 short of it.
    uint32_t boundary = ((total + 100) / 10000 + 1) * 10000;
    if (boundary - 100 > total) {
        // Brings the total to 100 below the boundary. This step may itself cross a multiple of
        // 10000 and log, which is why the log is cleared before the growth under test.
        ASSERT_TRUE(MssgBuf::grow(boundary - 100 - total));
    }
    ASSERT_EQ(MssgBuf::Total(), boundary - 100);

    m_capture.ClearSyslog();
    ASSERT_TRUE(MssgBuf::grow(200));
    ASSERT_FALSE(m_capture.syslog().empty());
    EXPECT_EQ(m_capture.syslog()[0],
              Format("talvor MssgBufs climbing to %u from %u\n", boundary + 100, boundary - 100));
    // The usage report follows, one line each.
    const std::string marker_line = ReportKey("climb-marker", "<no queue>") + " 1\n";
    // Counted and not looked up at a fixed position, because buffers held elsewhere can add lines
    // around it.
    int marker_lines = 0;
    const std::vector<std::string> logged = m_capture.syslog();
    for (size_t i = 1; i < logged.size(); ++i) marker_lines += logged[i] == marker_line;
    EXPECT_EQ(marker_lines, 1);

    m_capture.ClearSyslog();
    // Goes from boundary + 100 to boundary + 300 without meeting another multiple of 10000, so
    // nothing may be logged, however large the pool already is.
    ASSERT_TRUE(MssgBuf::grow(200));
    EXPECT_TRUE(m_capture.syslog().empty());
    EXPECT_EQ(MssgBuf::Total(), boundary + 300);
}

TEST_F(MssgBufTest, TheLimitIsCheckedBeforeGrowth) {
    EnsureFree();
    // Growth is refused only when the total is already above the limit. Standing exactly at it,
    // the pool may still grow, and ends 200 beyond it.
    SetMaxMssgBufs(MssgBuf::Total());  // at the limit, not above it
    uint32_t total = MssgBuf::Total();
    EXPECT_TRUE(MssgBuf::grow(200));
    EXPECT_EQ(MssgBuf::Total(), total + 200);
}

// Sends system log text to stderr, the stream on which a death test looks for its message.
void StderrVlog(int, const char* fmt, va_list args) { vfprintf(stderr, fmt, args); }

using MssgBufDeathTest = MssgBufTest;

// The statement runs in a child process, so neither the new log hooks nor the lowered limit
// reaches the other tests. The pool is grown first if it is still empty, because a total of 0 less
// 1 would wrap to the largest limit there is. The code exit(-1) arrives as 255, since only its low
// 8 bits are kept.
TEST_F(MssgBufDeathTest, GrowingWithTheTotalAboveTheLimitEndsTheProcess) {
    EXPECT_EXIT(
        {
            Morvane::SetSyslogOps({nullptr, StderrVlog, nullptr});
            if (MssgBuf::Total() == 0) MssgBuf::grow(200);
            SetMaxMssgBufs(MssgBuf::Total() - 1);
            MssgBuf::grow(1);
        },
        ::testing::ExitedWithCode(255), "exiting because of high message buffer usage\n");
}

// ---- reports ----

TEST_F(MssgBufTest, UsageReportCountsHeldBuffersByOwnerAndQueue) {
    // Buffers held outside this test appear in the report too, so the expectation starts from the
    // present state and adds to it.
    Recorder before;
    MssgBuf::UsageReport(before);
    std::map<std::string, int> expected = ParseReport(before.m_text);

    MssgQueue queue("ARP Pending Queue");
    ASSERT_NE(Alloc("arp"), nullptr);
    ASSERT_NE(Alloc("arp"), nullptr);
    MssgBuf* queued = Alloc("arp");
    ASSERT_NE(queued, nullptr);
    queue.PushBack(queued);
    MssgBuf* anonymous = Alloc("usage-anon");
    ASSERT_NE(anonymous, nullptr);
    // Allocate refuses a null owner, so the case can only be made by clearing the field
    // afterwards.
    anonymous->m_owner = nullptr;
    Drop(Alloc("usage-released"));  // back in the pool: not listed

    // Adding to a key the map does not have starts from 0, so this works whether or not an "arp"
    // line was there before.
    expected[ReportKey("arp", "<no queue>")] += 2;
    expected[ReportKey("arp", "ARP Pending Queue")] += 1;
    expected[ReportKey("<NULL ALLOCATOR>", "<no queue>")] += 1;

    Recorder after;
    MssgBuf::UsageReport(after);
    // Compares the whole text, so order, padding and the absence of further lines are checked
    // together.
    EXPECT_EQ(after.m_text, ReportText(expected));
    EXPECT_EQ(after.m_text.find("usage-released"), std::string::npos);

    anonymous->m_owner = "usage-anon";
    queue.Remove(queued);
}

TEST_F(MssgBufTest, MemCommandPrintsCountsReportsAndSwitchesTracking) {
    // Takes the words as the console would pass them, with the command itself as argv[0], and
    // checks the return value of 0 on each call. Each run has its own recorder, so the text
    // returned is from that call alone.
    auto run = [](std::initializer_list<const char*> words) {
        std::vector<const char*> argv(words);
        Recorder session;
        EXPECT_EQ(MemCommand(nullptr, &session, static_cast<int>(argv.size()), argv.data()), 0);
        return session.m_text;
    };
    EnsureFree();
    // Taken just before the command runs and with no allocation in between. The casts match the
    // %lu and %ld of the format.
    std::string counts = Format("MssgBuf's Remaining: %lu out of %ld\n\n",
                                static_cast<unsigned long>(MssgBuf::FreeCount()),
                                static_cast<long>(MssgBuf::Total()));
    EXPECT_EQ(run({"mem"}), counts);

    ASSERT_NE(Alloc("mem-dump"), nullptr);
    Recorder usage;
    MssgBuf::UsageReport(usage);
    EXPECT_EQ(run({"mem", "dump"}), usage.m_text);

    const std::string off = "MssgBuf debug has not been turned on\r\n";
    EXPECT_EQ(run({"mem", "report"}), off);
    EXPECT_EQ(run({"mem", "report", "on"}), "");
    // An empty answer means tracking is on with nothing to show; while it is off the command
    // answers with the text above.
    EXPECT_EQ(run({"mem", "report"}), "");  // tracking, nothing allocated since
    MssgBuf* tracked = Alloc("mem-tracked");
    ASSERT_NE(tracked, nullptr);
    // The buffer's address is printed as a decimal number.
    const std::string line = "MssgBuf<" + std::to_string(reinterpret_cast<uintptr_t>(tracked)) +
                             "> allocated by <mem-tracked>\n";
    EXPECT_EQ(run({"mem", "report"}), line);
    // An unknown word after "report" prints nothing and leaves the switch as it was, unlike an
    // unknown first word, which brings the usage line at the end of this test.
    EXPECT_EQ(run({"mem", "report", "sideways"}), "");
    EXPECT_EQ(run({"mem", "report"}), line);  // still tracking
    Drop(tracked);
    // A released buffer leaves the tracking list, so the report is empty again although tracking
    // is still on.
    EXPECT_EQ(run({"mem", "report"}), "");
    EXPECT_EQ(run({"mem", "report", "off"}), "");
    EXPECT_EQ(run({"mem", "report"}), off);

    EXPECT_EQ(run({"mem", "bogus"}), "mem [ dump | report [on|off] ]\n");
}

// ---- queues ----

// Walks the queue both ways, checking count and each buffer's queue, and names
// the buffers by their index in `all`.
std::string Contents(const MssgQueue& queue, const std::vector<MssgBuf*>& all) {
    // Index 0 becomes 'a', 1 becomes 'b' and so on, which lets a test state the expected order as
    // a short string. A buffer that is not in the list shows as '?'.
    auto name = [&all](const MssgBuf* buffer) {
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i] == buffer) return static_cast<char>('a' + i);
        }
        return '?';
    };
    std::string forward;
    for (MssgBuf* b = queue.First(); b; b = queue.Next(b)) {
        EXPECT_EQ(b->m_queue, &queue);
        forward += name(b);
    }
    std::string backward;
    // The links form a ring, so there is no null to stop at: the walk starts at the last buffer
    // and ends when it is back there. Each name is put in front, which turns the backward walk
    // into forward order, and the two strings differ if a next and a prev link disagree.
    if (MssgBuf* last = queue.Last()) {
        MssgBuf* b = last;
        do {
            backward.insert(backward.begin(), name(b));
            b = b->m_prev;
        } while (b != last);
    }
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(queue.Count(), forward.size());
    return forward;
}

TEST_F(MssgBufTest, QueueKeepsItsCountAndEachBufferKnowsItsQueue) {
    std::vector<MssgBuf*> all;
    for (int i = 0; i < 6; ++i) {
        all.push_back(Alloc("queue"));
        ASSERT_NE(all.back(), nullptr);
    }
    MssgBuf *a = all[0], *b = all[1], *c = all[2], *d = all[3], *e = all[4], *f = all[5];
    MssgQueue queue("LL Unacked Queue");
    EXPECT_STREQ(queue.GetName().c_str(), "LL Unacked Queue");
    EXPECT_EQ(queue.First(), nullptr);

    // In an empty queue even PushFront has to set last, since First is found through it.
    EXPECT_EQ(queue.PushFront(a), a);  // the only one: first and last
    EXPECT_EQ(queue.Last(), a);
    EXPECT_EQ(queue.PushBack(b), b);
    EXPECT_EQ(queue.PushBack(c), c);
    EXPECT_EQ(Contents(queue, all), "abc");
    // The buffer goes into the same gap between last and first that PushBack uses. Only last
    // staying at c makes it the first one.
    EXPECT_EQ(queue.PushFront(d), d);
    EXPECT_EQ(Contents(queue, all), "dabc");
    EXPECT_EQ(queue.Last(), c);
    EXPECT_EQ(queue.InsertAfter(e, c), e);  // after the last: becomes last
    EXPECT_EQ(queue.Last(), e);
    // Inserting in the middle moves neither end: f lands between a and b, and e stays last.
    EXPECT_EQ(queue.InsertAfter(f, a), f);
    EXPECT_EQ(Contents(queue, all), "dafbce");

    EXPECT_EQ(queue.Remove(f), f);
    // Remove clears the queue and both links, which makes the buffer free to enter a queue again.
    EXPECT_EQ(f->m_queue, nullptr);
    EXPECT_EQ(f->m_next, nullptr);
    EXPECT_EQ(f->m_prev, nullptr);
    EXPECT_EQ(queue.Remove(e), e);  // the last: last moves back
    EXPECT_EQ(queue.Last(), c);
    EXPECT_EQ(queue.Remove(d), d);
    EXPECT_EQ(Contents(queue, all), "abc");
    queue.Remove(a);
    queue.Remove(b);
    EXPECT_EQ(queue.Remove(c), c);
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.Last(), nullptr);
    EXPECT_EQ(Contents(queue, all), "");
}

TEST_F(MssgBufTest, QueueRefusesBuffersOfOtherQueuesAndUnlinksWhenDestroyed) {
    std::vector<MssgBuf*> all;
    for (int i = 0; i < 3; ++i) all.push_back(Alloc("queue"));
    MssgQueue one("one");
    MssgQueue two("two");
    one.PushBack(all[0]);
    one.PushBack(all[1]);
    // A buffer has one pair of links, so it can sit in one queue only. A second push is refused by
    // another queue and, below, by its own.
    EXPECT_EQ(two.PushBack(all[0]), nullptr);
    EXPECT_EQ(two.PushFront(all[0]), nullptr);
    EXPECT_EQ(one.PushBack(all[0]), nullptr);
    EXPECT_EQ(two.Remove(all[1]), nullptr);
    // all[2] is in no queue, so the refusal is due to the reference alone.
    EXPECT_EQ(two.InsertAfter(all[2], all[0]), nullptr);  // the reference is not in two
    EXPECT_EQ(one.PushBack(nullptr), nullptr);
    // None of the refused calls may have touched the links or the counts, which Contents checks in
    // both directions.
    EXPECT_EQ(Contents(one, all), "ab");
    EXPECT_EQ(Contents(two, all), "");

    {
        MssgQueue doomed("doomed");
        doomed.PushBack(all[2]);
    }
    // The queue went out of scope with the buffer still in it. The destructor must clear this
    // pointer, because Release and the teardown would otherwise follow it to a queue that is gone.
    EXPECT_EQ(all[2]->m_queue, nullptr);
    Drop(all[2]);
    // A release of a buffer still marked as queued would have been reported; the empty log shows
    // that it was properly unlinked.
    EXPECT_TRUE(m_capture.syslog().empty());
    one.Remove(all[0]);
    one.Remove(all[1]);
}

// ---- mends ----

TEST_F(MssgBufTest, HeadroomBeyondTheDataAreaIsRefused) {
    EnsureFree();
    uint32_t free_count = MssgBuf::FreeCount();
    // One more than the 1756 bytes of the area. The refusal comes before a buffer is taken, so the
    // free count stays.
    EXPECT_EQ(MssgBuf::Allocate("big", 1757), nullptr);
    EXPECT_EQ(m_capture.syslog(),
              std::vector<std::string>{"MssgBuf::Allocate: headroom 1757 exceeds the "
                                       "1756-byte data area, refused for big\n"});
    EXPECT_EQ(MssgBuf::FreeCount(), free_count);

    m_capture.ClearSyslog();
    // A headroom of exactly the whole area is accepted, but it leaves no room for even one byte of
    // payload.
    MssgBuf* edge = Alloc("edge", 1756);
    ASSERT_NE(edge, nullptr);
    EXPECT_FALSE(edge->Append(1));
    EXPECT_TRUE(m_capture.syslog().empty());
}

TEST_F(MssgBufTest, ABufferWithHeadroomAndLengthBeyondTheAreaIsNeverMoved) {
    MssgBuf* bad = Alloc("corrupt", 128);
    MssgBuf* good = Alloc("sound", 128);
    ASSERT_NE(bad, nullptr);
    ASSERT_NE(good, nullptr);
    ASSERT_TRUE(good->Append(10));
    // Written directly, because the buffer's own operations would refuse to get here: 1700 + 100 =
    // 1800 is beyond 1756.
    bad->m_headroom = 1700;
    bad->m_length = 100;

    EXPECT_EQ(MssgBuf::Clone(bad, "cloner"), nullptr);
    MssgBuf::NormaliseHeadroom(bad);
    MssgBuf::ReduceHeadroom(bad, 0);
    // The bad buffer is tried as the source and then as the target, so MoveFrom appears twice in
    // the log below. Its 1 byte would be a fair request by itself.
    EXPECT_FALSE(MssgBuf::MoveFrom(good, bad, 1));
    EXPECT_FALSE(MssgBuf::MoveFrom(bad, good, 1));
    EXPECT_FALSE(MssgBuf::CheckIpLength(bad, bad->m_data + 4));
    EXPECT_EQ(m_capture.syslog(),
              (std::vector<std::string>{
                  CorruptLine("MssgBuf::Clone", "corrupt", 1700, 100),
                  CorruptLine("MssgBuf::NormaliseHeadroom", "corrupt", 1700, 100),
                  CorruptLine("MssgBuf::ReduceHeadroom", "corrupt", 1700, 100),
                  CorruptLine("MssgBuf::MoveFrom", "corrupt", 1700, 100),
                  CorruptLine("MssgBuf::MoveFrom", "corrupt", 1700, 100),
                  CorruptLine("MssgBuf::CheckIpLength", "corrupt", 1700, 100),
              }));
    EXPECT_EQ(bad->m_headroom, 1700u);
    EXPECT_EQ(good->m_length, 10u);
    // Taken alone, each request is within its limit: the headroom is at least 1, the length is at
    // least 1, and Append asks for nothing. They are refused because the buffer is already out of
    // bounds.
    EXPECT_FALSE(bad->Prepend(1));
    EXPECT_FALSE(bad->StripFront(1));
    EXPECT_FALSE(bad->Append(0));

    m_capture.ClearSyslog();
    // The header would start at offset 1753 with 3 bytes left, while the total length field ends
    // with the header's fourth byte.
    EXPECT_FALSE(MssgBuf::CheckIpLength(good, good->m_data + MssgBuf::kDataSize - 3));
    EXPECT_EQ(m_capture.syslog(),
              std::vector<std::string>{"MssgBuf::CheckIpLength: IP header outside the "
                                       "data area of a buffer alloc'd by sound\n"});
    // Puts the buffer back within its bounds before TearDown hands it to the pool.
    bad->m_headroom = 128;
    bad->m_length = 0;
}

TEST_F(MssgBufTest, ReleaseOfAQueuedBufferTakesItOutOfItsQueueFirst) {
    std::vector<MssgBuf*> all;
    for (int i = 0; i < 3; ++i) {
        all.push_back(Alloc("mend-b"));
        ASSERT_NE(all.back(), nullptr);
    }
    MssgQueue queue("LL Unacked Queue");
    for (MssgBuf* b : all) queue.PushBack(b);
    uint32_t free_count = MssgBuf::FreeCount();

    // The middle one of three, so both neighbours have to be joined to each other when it leaves.
    Drop(all[1], "ll");
    EXPECT_EQ(m_capture.syslog(),
              std::vector<std::string>{"ll released buffer alloc'd by mend-b while still "
                                       "in queue LL Unacked Queue\n"});
    EXPECT_EQ(Contents(queue, all), "ac");
    EXPECT_EQ(all[1]->m_free, 1);
    // One more than before: the buffer went into the pool exactly once.
    EXPECT_EQ(MssgBuf::FreeCount(), free_count + 1);

    // The free list stayed whole: draining it hands the buffer out again and
    // leaves the queue alone.
    Drain();
    // The drain reached this buffer and gave it out like any other, under the new owner's name.
    EXPECT_EQ(all[1]->m_free, 0);
    EXPECT_STREQ(all[1]->m_owner, "drain");
    EXPECT_EQ(Contents(queue, all), "ac");
    queue.Remove(all[0]);
    queue.Remove(all[2]);
}

}  // namespace

namespace {

// The handle stands before the data in network order and leads back to the
// buffer only while the buffer is out of the pool and its data is where the
// handle was written.
TEST(MssgBufHandleTest, HandleBeforeDataIsBigEndianAndLeadsBack) {
    // These tests use no fixture, so they keep their own capture and release each buffer
    // themselves.
    TraceCapture capture{TraceCapture::kTrace | TraceCapture::kSyslog};
    MssgBuf* buffer = MssgBuf::Allocate("handle-test", 64);
    ASSERT_NE(buffer, nullptr);
    const uint32_t handle = buffer->GetHandle();
    // 0 is kept free to mean that no buffer is named.
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(MssgBuf::FromHandle(handle), buffer);

    ASSERT_TRUE(buffer->StoreHandleBeforeData());
    const uint8_t* data = buffer->Data();
    // Highest byte first: the handle 0x00001389 would be stored as 00 00 13 89.
    const uint8_t expected[4] = {static_cast<uint8_t>(handle >> 24),
                                 static_cast<uint8_t>(handle >> 16),
                                 static_cast<uint8_t>(handle >> 8), static_cast<uint8_t>(handle)};
    EXPECT_EQ(memcmp(data - 4, expected, 4), 0);
    // With a headroom of 64 the payload starts at offset 64, so the handle takes bytes 60 to 63 of
    // the headroom.
    EXPECT_EQ(buffer->m_data[60], expected[0]);
    EXPECT_EQ(buffer->m_data[63], expected[3]);
    EXPECT_EQ(MssgBuf::FromHandleBeforeData(data), buffer);
    EXPECT_TRUE(capture.syslog().empty());

    // Another buffer's handle is distinct and round-trips too.
    MssgBuf* other = MssgBuf::Allocate("handle-test", 4);
    // A headroom of 4 is the least that holds a handle; the 3 tried below is one byte short.
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->GetHandle(), handle);
    ASSERT_TRUE(other->StoreHandleBeforeData());
    EXPECT_EQ(MssgBuf::FromHandleBeforeData(other->Data()), other);

    // Too little headroom for the 4 bytes.
    MssgBuf* tight = MssgBuf::Allocate("handle-test", 3);
    ASSERT_NE(tight, nullptr);
    EXPECT_FALSE(tight->StoreHandleBeforeData());

    // The data moved since the handle was written: refused.
    memcpy(buffer->Data() + 2, expected, 4);
    // The 4 bytes before this pointer are a true handle of a buffer that is out of the pool, yet
    // the pointer is 6 bytes past its Data(). A matching handle alone is not enough.
    EXPECT_EQ(MssgBuf::FromHandleBeforeData(buffer->Data() + 6), nullptr);
    ASSERT_EQ(capture.syslog().size(), 1u);
    EXPECT_NE(capture.syslog()[0].find("handle-test whose data lies elsewhere"), std::string::npos);

    MssgBuf::Release(tight, "handle-test");
    MssgBuf::Release(other, "handle-test");
    MssgBuf::Release(buffer, "handle-test");
}

TEST(MssgBufHandleTest, ForgedAndStaleHandlesAreRefusedWithALogLine) {
    TraceCapture capture{TraceCapture::kTrace | TraceCapture::kSyslog};
    MssgBuf* buffer = MssgBuf::Allocate("handle-test", 64);
    ASSERT_NE(buffer, nullptr);
    const uint32_t handle = buffer->GetHandle();
    ASSERT_TRUE(buffer->StoreHandleBeforeData());
    // The handle and its bytes in the headroom outlive the release, since the pool keeps both the
    // memory and the number. Only the buffer's state tells that the handle is no longer valid.
    MssgBuf::Release(buffer, "stale-test");
    capture.ClearSyslog();

    struct Case {
        uint32_t handle;
        const char* log;
    };
    // Handles count up from 1 with each buffer made, so Total() + 1 is the first one not yet given
    // out. The last row names a real buffer that is back in the pool, and its message says who
    // released it.
    const Case cases[] = {
        {0, "handle 0x00000000 names no buffer"},
        {MssgBuf::Total() + 1, "names no buffer"},  // never issued
        {0xFFFFFFFFu, "handle 0xffffffff names no buffer"},
        {handle, "names a free buffer, released by stale-test"},
    };
    for (const Case& c : cases) {
        // Adds the handle to any failure message, as the rows share the same checks.
        SCOPED_TRACE(c.handle);
        capture.ClearSyslog();
        EXPECT_EQ(MssgBuf::FromHandle(c.handle), nullptr);
        ASSERT_EQ(capture.syslog().size(), 1u);
        EXPECT_NE(capture.syslog()[0].find(c.log), std::string::npos) << capture.syslog()[0];
    }

    // The same through the bytes before a data pointer: a stale frame and a
    // forged one.
    capture.ClearSyslog();
    EXPECT_EQ(MssgBuf::FromHandleBeforeData(buffer->Data()), nullptr);
    // Reads as the handle 0x7FFFFFFF, far above any issued here. The pointer passed is 4 bytes in,
    // so that the bytes before it belong to the array.
    uint8_t forged[8] = {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(MssgBuf::FromHandleBeforeData(forged + 4), nullptr);
    EXPECT_EQ(MssgBuf::FromHandleBeforeData(nullptr), nullptr);
    // One line for each of the three refusals, the null pointer included.
    EXPECT_EQ(capture.syslog().size(), 3u);
}

}  // namespace
