/*
 * Runs the mesh IP layer between two recording neighbours that can take, refuse or be absent. A
 * table drives one packet per case through a fresh layer and checks the answer, who was offered
 * the buffer, the counters and who owns the buffer afterwards. A second test pins the console's
 * text for a fixed run of commands, so the state one command leaves shows in the next.
 */
#include "net/mesh/mesh_ip_layer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::MeshIPLayer;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Outstanding;
using Recorder = Morvane::Testing::RecordingProtocol;

enum Neighbour { kNone, kTakes, kRefuses };

struct Case {
    const char* name;
    uint32_t mode;
    Neighbour upper, lower;
    bool taken;
    // Picks the expected neighbour in the refused cases too, where it tells which side had to be
    // asked.
    bool to_upper;                  // the buffer went up (else down) when taken
    std::vector<int32_t> counters;  // num_tx, num_tx_fail, num_rx, num_rx_fail
};

TEST(MeshIPLayer, PassesUpOrTurnsDownAndCountsTheNeighboursAnswer) {
    const Case cases[] = {
        {"mode 0 up", 0, kTakes, kTakes, true, true, {0, 0, 1, 0}},
        {"mode 0 refused", 0, kRefuses, kTakes, false, true, {0, 0, 0, 1}},
        {"mode 0 without upper", 0, kNone, kTakes, false, true, {0, 0, 0, 1}},
        {"mode 2 passes up like 0", 2, kTakes, kTakes, true, true, {0, 0, 1, 0}},
        {"mode 0xFFFFFFFF passes up", 0xFFFFFFFFu, kTakes, kNone, true, true, {0, 0, 1, 0}},
        {"mode 1 down", 1, kTakes, kTakes, true, false, {1, 0, 0, 0}},
        {"mode 1 refused", 1, kTakes, kRefuses, false, false, {0, 1, 0, 0}},
        {"mode 1 without lower", 1, kTakes, kNone, false, false, {0, 1, 0, 0}},
    };
    // Taken before the first case and compared after the last, when the recorders of each pass are
    // gone with the buffers they kept.
    const uint32_t outstanding = Outstanding();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshIPLayer layer(c.mode);
        Recorder upper("Router-Layer"), lower("DeAggronator");
        upper.m_refuse = c.upper == kRefuses;
        lower.m_refuse = c.lower == kRefuses;
        // An absent neighbour still has its recorder, just not wired, so the checks below can read
        // it in all cases.
        if (c.upper != kNone) layer.SetUpper(&upper);
        if (c.lower != kNone) layer.SetLower(&lower);
        MssgBuf* buffer = BufferOf({0x00, 0x01, 0x08, 0x00, 0x45});
        ASSERT_NE(buffer, nullptr);

        EXPECT_EQ(layer.PushUp(buffer), c.taken);
        Recorder& target = c.to_upper ? upper : lower;
        Recorder& other = c.to_upper ? lower : upper;
        // One offer even when refused, none when the expected side is not wired: "mode 1 without
        // lower" expects 0 on lower. The other side must never be tried as a fallback.
        EXPECT_EQ(target.m_offered, (c.to_upper ? c.upper : c.lower) == kNone ? 0 : 1);
        EXPECT_EQ(other.m_offered, 0);
        EXPECT_EQ(target.m_taken,
                  c.taken ? std::vector<MssgBuf*>{buffer} : std::vector<MssgBuf*>{});
        std::vector<int32_t> counters;
        for (int i = 0; i < MeshIPLayer::kStatCount; ++i)
            counters.push_back(layer.Stats().GetInt(i));
        EXPECT_EQ(counters, c.counters);
        // A refused buffer is still the caller's, not back in the pool.
        if (!c.taken) {
            EXPECT_EQ(buffer->m_free, 0);
            MssgBuf::Release(buffer, "test");
        }
    }
    EXPECT_EQ(Outstanding(), outstanding);

    // A null buffer gives false like a refusal but leaves the counter at 0.
    MeshIPLayer layer(0);
    EXPECT_FALSE(layer.PushUp(nullptr));
    EXPECT_EQ(layer.Stats().GetInt(MeshIPLayer::kNumRxFail), 0);
}

TEST(MeshIPLayer, ConsoleTranscript) {
    MeshIPLayer layer(0);
    Recorder upper("Router-Layer");
    layer.SetUpper(&upper);
    MssgBuf* buffer = BufferOf({0x45});
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(layer.PushUp(buffer));

    Morvane::Testing::RecordingWritable out;
    auto run = [&](std::vector<const char*> words) {
        MeshIPLayer::Command(&layer, &out, static_cast<int>(words.size()), words.data());
    };
    run({"meship"});
    // The layer has no parameters, so this word falls to the usage text.
    run({"meship", "params"});
    run({"meship", "stats"});
    run({"meship", "stats", "show", "num_rx"});
    run({"meship", "stats", "set", "num_tx_fail", "3"});
    run({"meship", "stats", "reset"});
    // A negative count with no words must reach neither argv nor the counters; it adds the last
    // usage text below.
    EXPECT_EQ(MeshIPLayer::Command(&layer, &out, -1, nullptr), 0);
    EXPECT_EQ(MeshIPLayer::Command(nullptr, &out, 1, nullptr), 0);
    EXPECT_EQ(out.m_text,
              "Usage:\tstats"
              "Usage:\tstats"
              "num_tx = 0\n"
              "num_tx_fail = 0\n"
              "num_rx = 1\n"
              "num_rx_fail = 0\n"
              "num_rx = 1\n"
              "num_tx_fail = 3\n"
              "num_tx = 0\n"
              "num_tx_fail = 0\n"
              "num_rx = 0\n"
              "num_rx_fail = 0\n"
              "Usage:\tstats");
    // The name is fixed, whatever the console did.
    EXPECT_STREQ(layer.GetName().c_str(), "MeshIPLayer");
}

}  // namespace
