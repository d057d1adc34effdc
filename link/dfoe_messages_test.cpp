/*
 * Pins the wire bytes of the DFOE messages against literal arrays, so a change of field order,
 * width or byte order fails here without a peer. The list tests build feature maps, run them
 * through BuildFeaturesListBodies and compare both the bytes and the trace lines. The sizes around
 * the two cut limits are checked with maps that differ by a single feature.
 */
#include "link/dfoe_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"

namespace Morvane::Dfoe {
namespace {

using Bytes = std::vector<uint8_t>;

// Modules run from 1 to count, all at version 1, and a count of 0 gives an empty map. The count
// has to stay below 65535, since m is 16 bits wide and would wrap to 0 instead of passing it.
FeaturesMap::Entries Category(uint8_t category, uint16_t count, uint8_t state = kFeatureEnabled) {
    FeaturesMap::Entries entries;
    for (uint16_t m = 1; m <= count; ++m)
        entries.emplace(FeatureKey(category, m, 1), FeatureData(state, Morvane::string("f")));
    return entries;
}

TEST(DfoeMessagesTest, SolicitBytesAndTheDfoeFrameTest) {
    uint8_t out[kSolicitSize];
    // Each field has its own byte pattern, so swapped fields or a reversed byte order would show.
    WriteSolicit(out, {kSolicitAck, 0x01020304u, 0xA0B0C0D0u, 0xFFFFFFFEu});
    EXPECT_EQ(Bytes(out, out + kSolicitSize), (Bytes{0x01, 0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0,
                                                     0xD0, 0xFF, 0xFF, 0xFF, 0xFE}));
    const Bytes hub = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                       0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
    SolicitFields fields;
    ASSERT_TRUE(ReadSolicit(hub.data(), 13, &fields));
    EXPECT_EQ(fields.m_type, 0);
    EXPECT_EQ(fields.m_local, 0x11223344u);
    EXPECT_EQ(fields.m_peer, 0x55667788u);
    EXPECT_EQ(fields.m_options, 0x99AABBCCu);
    // One byte short of a full message is refused, although the buffer behind it holds 13.
    EXPECT_FALSE(ReadSolicit(hub.data(), 12, &fields));

    const Bytes frame = {0x80, 0x42, 0x7F, 0xDC, 0x00, 0x00, 0x00};
    EXPECT_TRUE(IsDfoeFrame(frame.data(), 7));
    EXPECT_FALSE(IsDfoeFrame(frame.data(), 6));  // the marker alone is not a message
    // Long enough, but the marker reads 0x7FDC0001: all four of its bytes count.
    const Bytes other = {0x80, 0x42, 0x7F, 0xDC, 0x00, 0x01, 0x00};
    EXPECT_FALSE(IsDfoeFrame(other.data(), 7));
}

TEST(DfoeMessagesTest, FeaturesListBodiesLeaveOutDisabledFeatures) {
    FeaturesMap::Entries entries;
    // Inserted out of key order on purpose; the expected bytes follow the map's order, category
    // first, then module.
    entries.emplace(FeatureKey(7, 4, 38), FeatureData(kFeatureEnabled, Morvane::string("a")));
    // A feature that is off is still listed; only the disabled state keeps one out.
    entries.emplace(FeatureKey(1, 3, 3), FeatureData(kFeatureOff, Morvane::string("b")));
    entries.emplace(FeatureKey(1, 2, 1), FeatureData(kFeatureDisabled, Morvane::string("c")));
    entries.emplace(FeatureKey(1, 1, 1), FeatureData(kFeatureEnabled, Morvane::string("d")));
    MemberSet trace;
    Testing::RecordingWritable lines;
    trace.AddMember(12, &lines);
    const auto bodies = BuildFeaturesListBodies(entries, &trace);
    ASSERT_EQ(bodies.size(), 1u);
    // Category 1 with two entries, (1, 1) and (3, 3), then category 7 with one, (4, 38). The
    // disabled module 2 is missing from the count as well as from the entries.
    EXPECT_EQ(bodies[0], (Bytes{0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x03,
                                0x00, 0x03, 0x00, 0x07, 0x00, 0x01, 0x00, 0x04, 0x00, 0x26}));
    // Each header and entry as it is written, at level 12 only.
    EXPECT_EQ(lines.Take(),
              "insert new category header CAT=1\nappend new feature header mod=1, ver=1\n"
              "append new feature header mod=3, ver=3\ninsert new category header CAT=7\n"
              "append new feature header mod=4, ver=38\n");
    // The same sink now listens at level 11, so the level 12 lines must not reach it.
    trace.AddMember(11, &lines);
    BuildFeaturesListBodies(entries, &trace);
    EXPECT_EQ(lines.Take(), "");

    // Nothing sendable: one body, a single zero group.
    EXPECT_EQ(BuildFeaturesListBodies({}), std::vector<Bytes>{Bytes(4, 0)});
    // Five disabled features are all skipped before a group opens, which ends like the empty map.
    EXPECT_EQ(BuildFeaturesListBodies(Category(3, 5, kFeatureDisabled)),
              std::vector<Bytes>{Bytes(4, 0)});
}

TEST(DfoeMessagesTest, FeaturesListsAreCutBeforeAnEntryPast1481AndAGroupPast1477) {
    struct Case {
        uint16_t first;   // features of category 1
        uint16_t second;  // then of category 2
        std::vector<size_t> sizes;
    } cases[] = {
        // 4 + 370 x 4 = 1484: the 371st entry opens a new list and group.
        {371, 1, {1484, 16}},
        {370, 0, {1484}},
        // 1480 bytes passed 1477: category 2 starts a new list.
        {369, 1, {1480, 8}},
        // 1476 bytes did not: category 2 still fits, to 1484.
        {368, 1, {1484}},
    };
    for (const Case& c : cases) {
        FeaturesMap::Entries entries = Category(1, c.first);
        // The categories differ, so no keys collide and merge moves every entry over, sorted
        // behind those of category 1.
        entries.merge(Category(2, c.second));
        const auto bodies = BuildFeaturesListBodies(entries);
        std::vector<size_t> sizes;
        for (const Bytes& body : bodies) sizes.push_back(body.size());
        EXPECT_EQ(sizes, c.sizes) << c.first << " " << c.second;
        // Headers and entries are 4 bytes each, so the sizes reached here stop at 1484.
        for (const Bytes& body : bodies) EXPECT_LE(body.size(), 1485u);
    }
    // The category continues in a group of its own at the start of list 1.
    FeaturesMap::Entries entries = Category(1, 371);
    entries.merge(Category(2, 1));
    MemberSet trace;
    Testing::RecordingWritable lines;
    trace.AddMember(12, &lines);
    const auto bodies = BuildFeaturesListBodies(entries, &trace);
    ASSERT_EQ(bodies.size(), 2u);
    // The continued group's header is traced as a new one.
    EXPECT_EQ(lines.Count("insert new category header CAT=1\n"), 2u);
    // 371 entries of category 1 and one of category 2: the cut neither loses nor repeats a
    // feature.
    EXPECT_EQ(lines.Count("append new feature header mod="), 372u);
    EXPECT_TRUE(lines.EndsWith(
        "append new feature header mod=370, ver=1\ninsert new category header CAT=1\n"
        "append new feature header mod=371, ver=1\ninsert new category header CAT=2\n"
        "append new feature header mod=1, ver=1\n"));
    // The count is 0x0172, so it was raised for each entry of the full body.
    EXPECT_EQ(Bytes(bodies[0].begin(), bodies[0].begin() + 8),
              (Bytes{0x00, 0x01, 0x01, 0x72, 0x00, 0x01, 0x00, 0x01}));          // 370 entries
    // The count starts again at 1 for the continued group, as it covers the entries of its own
    // body only.
    EXPECT_EQ(bodies[1], (Bytes{0x00, 0x01, 0x00, 0x01, 0x01, 0x73, 0x00, 0x01,  // module 371
                                0x00, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01}));
}

TEST(DfoeMessagesTest, RxOnlyMessageKeepsTheLow16BitsOfBaseAndBitmap) {
    // The base 0x12345 loses its top digit and goes out as 0x2345, while the bitmap fits and stays
    // whole. The device id keeps all 32 bits.
    EXPECT_EQ(BuildRxOnlyMessage(0x0A0B0C0Du, 0x12345u, 0xBEEFu),
              (Bytes{0x06, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x23, 0x45, 0xBE, 0xEF}));
}

}  // namespace
}  // namespace Morvane::Dfoe
