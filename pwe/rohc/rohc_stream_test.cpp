/*
 * Drives the debug stream, the session stream and the global stream pointer with sessions that
 * record what they receive. Take returns the text gathered since the last call, so each check sees
 * only the newest output. The enable flag and the global pointer are process-wide, so tests that
 * change them put them back.
 */
#include "pwe/rohc/rohc_stream.h"

#include <gtest/gtest.h>

#include "foundation/testing/test_support.h"

namespace rohc {
namespace {

using Morvane::Testing::RecordingWritable;

void Command(rohc_stream& stream, Writable& session, std::initializer_list<const char*> words) {
    // Copied into a vector to get the argument array that command expects; it lives until the call
    // returns.
    std::vector<const char*> argv(words);
    stream.command(session, static_cast<int>(argv.size()), argv.data());
}

class RohcDebugStreamTest : public ::testing::Test {
  protected:
    void TearDown() override { debug_enabled() = false; }
    rohc_debug_stream m_stream;
};

TEST_F(RohcDebugStreamTest, WritesNothingWithoutASession) {
    EXPECT_FALSE(debug_enabled());
    EXPECT_EQ(m_stream.printf("%d\n", 1), 0);
    debug_enabled() = true;
    // Still 0 with the flag on: having a member decides, not the flag.
    EXPECT_EQ(m_stream.printf("%d\n", 1), 0);
    EXPECT_TRUE(m_stream.channel().IsEmpty());
}

TEST_F(RohcDebugStreamTest, DebugOnAndOffAcrossTwoSessions) {
    RecordingWritable first;
    RecordingWritable second;
    Command(m_stream, first, {"debug", "on"});
    Command(m_stream, second, {"debug", "on"});
    EXPECT_EQ(first.Take(), "Enabling rohc stream debug output (DebugLevel:9)\n");
    EXPECT_EQ(second.Take(), "Enabling rohc stream debug output (DebugLevel:9)\n");
    EXPECT_TRUE(debug_enabled());
    EXPECT_EQ(m_stream.channel().GetLevel(&first), 9);

    EXPECT_EQ(m_stream.printf("cid %i\n", 4), 1);
    EXPECT_EQ(first.Take(), "cid 4\n");
    EXPECT_EQ(second.Take(), "cid 4\n");

    Command(m_stream, first, {"debug", "off"});
    EXPECT_EQ(first.Take(), "Disabling rohc stream debug output\n");
    // The byte is process-wide: off from one session stops the engine's text
    // for both, while the other session stays a member.
    EXPECT_FALSE(debug_enabled());
    EXPECT_EQ(m_stream.channel().FindMember(&first), nullptr);
    EXPECT_EQ(m_stream.channel().FindMember(&second), &second);
    // Returns 1 although the flag is off, because the second session is still a member. Callers
    // have to check the flag themselves.
    EXPECT_EQ(m_stream.printf("x\n"), 1);
    EXPECT_EQ(first.Take(), "");
    EXPECT_EQ(second.Take(), "x\n");
}

TEST_F(RohcDebugStreamTest, OtherWordsGetTheUsage) {
    RecordingWritable session;
    // The first two have fewer than two words, which command checks before it reads them. "Debug"
    // fails because the comparison is case-sensitive.
    const std::vector<std::vector<const char*>> cases = {
        {}, {"debug"}, {"debug", "maybe"}, {"on"}, {"Debug", "on"}};
    for (const auto& words : cases) {
        m_stream.command(session, static_cast<int>(words.size()), words.data());
        EXPECT_EQ(session.Take(), "Usage: debug on|off\n") << words.size();
    }
    EXPECT_FALSE(debug_enabled());
    EXPECT_TRUE(m_stream.channel().IsEmpty());
}

TEST(MyRohcStreamTest, WritesToItsSessionAndIgnoresCommands) {
    RecordingWritable session;
    my_rohc_stream stream(session);
    // Unlike the debug stream, this returns the character count: 4 for "[ 3]", a space and 10 for
    // "[Ethernet]".
    EXPECT_EQ(stream.printf("[%2i] [%s]", 3, "Ethernet"), 15);
    Command(stream, session, {"debug", "on"});
    EXPECT_EQ(session.Take(), "[ 3] [Ethernet]");
    EXPECT_FALSE(debug_enabled());
}

TEST(GlobalRohcStreamTest, IsTheDebugStreamUnlessReplaced) {
    EXPECT_EQ(&global_stream(), &global_debug_stream());
    RecordingWritable session;
    my_rohc_stream mine(session);
    set_global_stream(&mine);
    global_stream().printf("here");
    // The global pointer does not own the stream, so it has to be cleared before the local one is
    // destroyed.
    set_global_stream(nullptr);
    EXPECT_EQ(&global_stream(), &global_debug_stream());
    EXPECT_EQ(session.Take(), "here");
}

}  // namespace
}  // namespace rohc
