#include "foundation/core/protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"

namespace {

class Recorder : public Writable {
  public:
    int Write(const char* buf, uint32_t len) override {
        m_text.append(buf, len);
        ++m_writes;
        return static_cast<int>(len);
    }
    std::string m_text;
    int m_writes = 0;
};

std::string Ptr(const void* p) {
    char text[32];
    snprintf(text, sizeof text, "%p", p);
    return text;
}

// Consumes everything it is handed, releasing under its own constant name.
class SinkLayer : public Protocol {
  public:
    static constexpr const char* kName = "Null";
    SinkLayer() : Protocol(kName) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    int m_taken = 0;

  private:
    bool Take(MssgBuf* buffer) {
        ++m_taken;
        MssgBuf::Release(buffer, kName);
        return true;
    }
};

// The far end of the pull, signal and room questions: answers from a table of
// its own and records what reached it.
class EndLayer : public Protocol {
  public:
    explicit EndLayer(const char* name) : Protocol(name) {}
    MssgBuf* PullUp(void* context) override {
        m_context = context;
        return m_pulled;
    }
    MssgBuf* PullDown(void* context) override {
        m_context = context;
        return m_pulled;
    }
    uintptr_t SignalUp(uintptr_t first, uintptr_t second) override {
        m_signal = {first, second};
        return first + second;
    }
    uintptr_t SignalDown(uintptr_t first, uintptr_t second) override {
        m_signal = {first, second};
        return first ^ second;
    }
    bool CanPushDown(MssgBuf* buffer) override {
        m_asked = buffer;
        return buffer && buffer->m_length <= 100;
    }
    MssgBuf* m_pulled = nullptr;
    void* m_context = nullptr;
    std::vector<uintptr_t> m_signal;
    MssgBuf* m_asked = nullptr;
};

void Wire(Protocol& upper, Protocol& lower) {
    upper.SetLower(&lower);
    lower.SetUpper(&upper);
}

class ProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (MssgBuf::FreeCount() == 0) {
            ASSERT_TRUE(MssgBuf::grow(MssgBuf::kGrowStep));
        }
        m_buffer = MssgBuf::Allocate("protocol-test", 128);
        ASSERT_NE(m_buffer, nullptr);
    }
    void TearDown() override {
        if (m_buffer->m_free == 0) MssgBuf::Release(m_buffer, "protocol-test");
    }
    MssgBuf* m_buffer = nullptr;
};

TEST_F(ProtocolTest, BuffersPassAlongTheChainToTheSinkAtEitherEnd) {
    SinkLayer top;
    Protocol upper("upper");
    Protocol lower("lower");
    SinkLayer bottom;
    Wire(top, upper);
    Wire(upper, lower);
    Wire(lower, bottom);

    EXPECT_TRUE(upper.PushDown(m_buffer));
    EXPECT_EQ(bottom.m_taken, 1);
    EXPECT_EQ(m_buffer->m_free, 1);
    EXPECT_STREQ(m_buffer->m_releaser, "Null");

    m_buffer = MssgBuf::Allocate("protocol-test", 128);
    ASSERT_NE(m_buffer, nullptr);
    EXPECT_TRUE(lower.PushUp(m_buffer));
    EXPECT_EQ(top.m_taken, 1);
    EXPECT_EQ(bottom.m_taken, 1);
    EXPECT_STREQ(m_buffer->m_releaser, "Null");
}

TEST_F(ProtocolTest, WithoutANeighbourEveryDefaultAnswersNoAndTheCallerKeepsTheBuffer) {
    Protocol lone("lone");
    int context = 0;
    EXPECT_FALSE(lone.PushUp(m_buffer));
    EXPECT_FALSE(lone.PushDown(m_buffer));
    EXPECT_EQ(lone.PullUp(&context), nullptr);
    EXPECT_EQ(lone.PullDown(&context), nullptr);
    EXPECT_EQ(lone.SignalUp(1, 2), 0u);
    EXPECT_EQ(lone.SignalDown(1, 2), 0u);
    EXPECT_FALSE(lone.CanPushDown(m_buffer));
    EXPECT_EQ(lone.Query(), -1);
    EXPECT_EQ(m_buffer->m_free, 0);

    // At the end of a longer chain the answer comes back through every layer.
    Protocol upper("upper");
    Protocol lower("lower");
    Wire(upper, lower);
    EXPECT_FALSE(lower.PushUp(m_buffer));
    EXPECT_FALSE(upper.PushDown(m_buffer));
    EXPECT_EQ(m_buffer->m_free, 0);
    EXPECT_EQ(lower.Query(), -1);
}

TEST_F(ProtocolTest, PullsSignalsAndRoomQuestionsReachTheFarEnd) {
    EndLayer top("top");
    Protocol upper("upper");
    Protocol lower("lower");
    EndLayer bottom("bottom");
    Wire(top, upper);
    Wire(upper, lower);
    Wire(lower, bottom);
    int request = 0;

    top.m_pulled = m_buffer;
    EXPECT_EQ(lower.PullDown(&request), m_buffer);  // asks upward for the next to send
    EXPECT_EQ(top.m_context, &request);
    bottom.m_pulled = m_buffer;
    EXPECT_EQ(upper.PullUp(&request), m_buffer);
    EXPECT_EQ(bottom.m_context, &request);

    uintptr_t word = reinterpret_cast<uintptr_t>(&request);
    EXPECT_EQ(lower.SignalUp(word, 5), word + 5);
    EXPECT_EQ(top.m_signal, (std::vector<uintptr_t>{word, 5}));
    EXPECT_EQ(upper.SignalDown(word, 5), word ^ 5);
    EXPECT_EQ(bottom.m_signal, (std::vector<uintptr_t>{word, 5}));

    m_buffer->m_length = 100;
    EXPECT_TRUE(upper.CanPushDown(m_buffer));
    EXPECT_EQ(bottom.m_asked, m_buffer);
    m_buffer->m_length = 101;
    EXPECT_FALSE(upper.CanPushDown(m_buffer));
    m_buffer->m_length = 0;
}

TEST(Protocol, NeighboursAndNameAreReadable) {
    Protocol upper("upper");
    Protocol lower("lower");
    Wire(upper, lower);
    EXPECT_EQ(upper.GetLower(), &lower);
    EXPECT_EQ(upper.GetUpper(), nullptr);
    EXPECT_EQ(lower.GetUpper(), &upper);
    EXPECT_STREQ(lower.GetName().c_str(), "lower");
    upper.SetLower(nullptr);
    EXPECT_EQ(upper.GetLower(), nullptr);
}

TEST(Protocol, AnEmptyNameBecomesTheUnnamedText) {
    Protocol from_empty_text("");
    Protocol from_null_handle{Morvane::string()};
    Protocol from_leading_nul{Morvane::string("\0x", 2)};
    for (const Protocol* layer : {&from_empty_text, &from_null_handle, &from_leading_nul}) {
        EXPECT_EQ(std::string(layer->GetName().c_str()),
                  "unnamed protocol object allocted at " + Ptr(layer));
    }
}

TEST(Protocol, TraceLinksDescribesTheChainAroundTheLayer) {
    Protocol top("TOP");
    Protocol mid("MID");
    Protocol low("LOW");

    Recorder lone;
    mid.TraceLinks(lone);
    EXPECT_EQ(lone.m_text, "MID(0x" + Ptr(&mid) + ")");

    Wire(top, mid);
    Wire(mid, low);
    const std::string chain =
        "TOP(0x" + Ptr(&top) + ")<=MID(0x" + Ptr(&mid) + ")=>LOW(0x" + Ptr(&low) + ")";
    Recorder middle;
    mid.TraceLinks(middle);
    EXPECT_EQ(middle.m_text, chain);
    EXPECT_EQ(middle.m_writes, 1);

    Recorder from_top;
    top.TraceLinks(from_top);
    EXPECT_EQ(from_top.m_text,
              "TOP(0x" + Ptr(&top) + ")=>MID(0x" + Ptr(&mid) + ")=>LOW(0x" + Ptr(&low) + ")");
}

TEST(Protocol, TraceLinksStopsWhereAMiswiredChainLoops) {
    Protocol a("A");
    Protocol b("B");
    a.SetUpper(&b);
    b.SetUpper(&a);
    a.SetLower(&b);
    b.SetLower(&a);
    Recorder out;
    a.TraceLinks(out);
    EXPECT_EQ(out.m_text, "B(0x" + Ptr(&b) + ")<=A(0x" + Ptr(&a) + ")");
}

}  // namespace
