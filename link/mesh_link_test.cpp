/*
 * Drives the mesh and multicast layers between recording neighbours and compares the bytes that
 * come out with the frame that went in. The tests share a fixture that notes how many pool buffers
 * are in use at the start and expects the same number at the end. That count matters because the
 * layers answer true for a dropped or refused frame as well, so the return value alone would not
 * show a leak.
 */
#include "link/mesh_link.h"

#include <gtest/gtest.h>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Link::Mesh;
using Morvane::Link::Multicast;
using Morvane::Testing::BufferOf;
using Morvane::Testing::Bytes;
using Morvane::Testing::Cat;
using Morvane::Testing::DataOf;
using Morvane::Testing::RecordingProtocol;
using Morvane::Testing::TraceCapture;

// Spelled out apart from kMeshHeader, so that a change to the constant makes the tests fail.
const Bytes kMesh = {0x7F, 0xFF, 0x80, 0x00, 0xC1, 0x00, 0x00, 0x00};

// A layer above that hands out one buffer per pull.
class Source : public Protocol {
  public:
    Source() : Protocol(Morvane::string("above")) {}
    // Clears m_next as it hands it out, so a second pull gets null and the buffer has one owner.
    MssgBuf* PullDown(void*) override {
        MssgBuf* next = m_next;
        m_next = nullptr;
        return next;
    }
    MssgBuf* m_next = nullptr;
};

class LinkFraming : public ::testing::Test {
  protected:
    LinkFraming() : m_outstanding(Morvane::Testing::Outstanding()) {}
    // The recorders keep the frames they took, so they are emptied before the pool is counted.
    ~LinkFraming() override {
        m_upper.Clear();
        m_lower.Clear();
        EXPECT_EQ(Morvane::Testing::Outstanding(), m_outstanding);
    }
    uint32_t m_outstanding;
    RecordingProtocol m_upper{"above", RecordingProtocol::kUp};
    RecordingProtocol m_lower{"below", RecordingProtocol::kDown};
};

TEST_F(LinkFraming, MeshFramesLoseTheirHeaderGoingUpAndAreMarkedUnreliable) {
    Mesh mesh;
    EXPECT_STREQ(mesh.GetName().c_str(), "LL-Mesh");
    mesh.SetUpper(&m_upper);
    struct Case {
        Bytes frame;
        bool up;
    };
    const Case cases[] = {
        {Cat({kMesh, {1, 2, 3}}), true},
        {kMesh, true},  // exactly the header: an empty payload
        {Bytes(kMesh.begin(), kMesh.begin() + 7), false},
        {{}, false},
        // The header is not checked: any eight bytes go.
        {{0, 0, 0, 0, 0, 0, 0, 0, 9}, true},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        MssgBuf* buffer = BufferOf(c.frame);
        EXPECT_TRUE(mesh.PushUp(buffer));
        if (c.up) {
            ASSERT_EQ(m_upper.m_taken.size(), 1u);
            // The first eight bytes go whatever they hold: the last case leaves just {9}.
            EXPECT_EQ(DataOf(m_upper.m_taken[0]), Bytes(c.frame.begin() + 8, c.frame.end()));
            EXPECT_EQ(m_upper.m_taken[0]->m_flags & 1u, 1u);
            EXPECT_TRUE(trace.empty());
        } else {
            EXPECT_TRUE(m_upper.m_taken.empty());
            EXPECT_EQ(trace.texts(), std::vector<std::string>{"LL: Mesh: packet too small!\n"});
        }
        m_upper.Clear();
    }
    // Refused above, or nothing above: released.
    m_upper.m_refuse = true;
    // True both when refused and with no layer above; that the buffers were released shows in the
    // fixture's count.
    EXPECT_TRUE(mesh.PushUp(BufferOf(Cat({kMesh, {1}}))));
    mesh.SetUpper(nullptr);
    EXPECT_TRUE(mesh.PushUp(BufferOf(Cat({kMesh, {1}}))));
}

TEST_F(LinkFraming, MeshFramesGainTheirHeaderPushedOrPulledDown) {
    Mesh mesh;
    EXPECT_TRUE(mesh.Reload(nullptr));
    mesh.SetLower(&m_lower);
    // Headroom of 8 is exactly the header's size; the push with 7 below is one byte short.
    EXPECT_TRUE(mesh.PushDown(BufferOf({0xAB, 0xCD}, 8)));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_EQ(DataOf(m_lower.m_taken[0]), Cat({kMesh, {0xAB, 0xCD}}));
    {
        TraceCapture trace;
        EXPECT_TRUE(mesh.PushDown(BufferOf({1}, 7)));
        EXPECT_EQ(trace.texts(), std::vector<std::string>{"LL: Mesh: out of room!\n"});
    }
    // Still the one frame from the first push: the short one never reached the layer below.
    EXPECT_EQ(m_lower.m_taken.size(), 1u);
    m_lower.m_refuse = true;
    EXPECT_TRUE(mesh.PushDown(BufferOf({1}, 8))) << "taken and released when refused";

    Source source;
    mesh.SetUpper(&source);
    EXPECT_EQ(mesh.PullDown(nullptr), nullptr);
    source.m_next = BufferOf({5}, 64);
    MssgBuf* pulled = mesh.PullDown(nullptr);
    ASSERT_NE(pulled, nullptr);
    EXPECT_EQ(DataOf(pulled), Cat({kMesh, {5}}));
    // A pulled buffer belongs to the caller, so the test releases it.
    MssgBuf::Release(pulled, "test");
    TraceCapture trace;
    source.m_next = BufferOf({5}, 0);
    // Without headroom Frame releases the buffer, and the pull gives null as if nothing had been
    // waiting.
    EXPECT_EQ(mesh.PullDown(nullptr), nullptr);
    EXPECT_EQ(trace.texts(), std::vector<std::string>{"LL: Mesh: out of room!\n"});
}

TEST_F(LinkFraming, MulticastPassesUpOnlyTheUdFramesPayload) {
    Multicast multicast;
    EXPECT_STREQ(multicast.GetName().c_str(), "LL-Multicast");
    multicast.SetUpper(&m_upper);
    struct Case {
        Bytes frame;
        bool up;
    };
    const Case cases[] = {
        {{0x80, 0x00, 0xC1, 0x00, 0x00, 0x00, 7, 8}, true},
        {{0x80, 0x00, 0xC9, 0x00, 0x00, 0x00, 7}, true},  // UD with bit 3 set
        {{0x80, 0x00, 0xC1, 0x00, 0x00, 0x00}, true},
        {{0x80, 0x00, 0xC0, 0x00, 0x00, 0x00, 7}, false},  // UI
        {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 7}, false},  // I
        {{0x80, 0x00, 0xC1, 0x00, 0x00}, false},           // five bytes
        {{}, false},
    };
    // Control is the third byte: 0xC9 & 0xF7 = 0xC1 passes, while 0xC0 and 0x00 do not. The
    // five-byte frame is one short of the link header.
    for (const Case& c : cases) {
        EXPECT_TRUE(multicast.PushUp(BufferOf(c.frame)));
        if (c.up) {
            ASSERT_EQ(m_upper.m_taken.size(), 1u);
            EXPECT_EQ(DataOf(m_upper.m_taken[0]), Bytes(c.frame.begin() + 6, c.frame.end()));
        } else {
            EXPECT_TRUE(m_upper.m_taken.empty());
        }
        m_upper.Clear();
    }
    m_upper.m_refuse = true;
    EXPECT_TRUE(multicast.PushUp(BufferOf({0x80, 0x00, 0xC1, 0, 0, 0, 1})));

    // Down it adds nothing.
    multicast.SetLower(&m_lower);
    MssgBuf* down = BufferOf({3, 4});
    // Multicast does not override PushDown, so this runs the base class's and the bytes arrive
    // unchanged.
    EXPECT_TRUE(multicast.PushDown(down));
    ASSERT_EQ(m_lower.m_taken.size(), 1u);
    EXPECT_EQ(DataOf(m_lower.m_taken[0]), (Bytes{3, 4}));
}

}  // namespace
