// The placeholders that the stack managers drive: each bool operation answers
// !m_fail and counts its calls, so a manager's failure paths can be tested.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "pki/ca/ca_handler.h"

namespace {

using namespace Morvane;

// Runs the operation once with the failure switch in the given state and
// answers (result, calls counted).
using Operation = std::function<std::pair<bool, int>(bool fail)>;

TEST(ServicePlaceholdersTest, FailureSwitchDecidesTheResultAndCallsAreCounted) {
    struct Case {
        const char* name;
        Operation op;
    };
    const Case cases[] = {
        {"CaHandler::Init",
         [&](bool fail) {
             CaHandler handler;
             handler.m_fail = fail;
             bool result = handler.Init(2, nullptr);
             EXPECT_EQ(handler.m_mode, 2);
             return std::make_pair(result, handler.m_inits);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(false), std::make_pair(true, 1));
        EXPECT_EQ(c.op(true), std::make_pair(false, 1));
    }
}

TEST(ServicePlaceholdersTest, CertificateAuthorityHandlerStartsIdle) {
    CaHandler& handler = GetCaHandler();
    EXPECT_EQ(&handler, &GetCaHandler());
    EXPECT_STREQ(handler.CertDirectory(), "/etc/morvane/certs_sha512");
    EXPECT_FALSE(handler.KeyGenerationStarted());
    EXPECT_FALSE(handler.KeyGenerationRunning());
    EXPECT_EQ(handler.KeyGenerationPid(), 0);
}

int g_action_calls = 0;
pid_t g_action_pid = 0;
pid_t FakeKeyGeneration(CaHandler&, void* context) {
    ++g_action_calls;
    EXPECT_EQ(context, &g_action_pid);
    return g_action_pid;
}

TEST(ServicePlaceholdersTest, KeyGenerationStartsOnlyThroughItsActionAndOnceAtATime) {
    CaHandler handler;
    g_action_calls = 0;
    EXPECT_FALSE(handler.StartKeyGeneration());  // no action yet

    handler.SetKeyGenerationAction(&FakeKeyGeneration, &g_action_pid);
    g_action_pid = -1;  // the fork failed
    EXPECT_FALSE(handler.StartKeyGeneration());
    EXPECT_FALSE(handler.KeyGenerationStarted());
    EXPECT_FALSE(handler.KeyGenerationRunning());

    g_action_pid = 777;
    EXPECT_TRUE(handler.StartKeyGeneration());
    EXPECT_TRUE(handler.KeyGenerationRunning());
    EXPECT_EQ(handler.KeyGenerationPid(), 777);
    EXPECT_FALSE(handler.StartKeyGeneration());
    EXPECT_EQ(g_action_calls, 2);

    handler.KeyGenerationEnded();
    EXPECT_FALSE(handler.KeyGenerationRunning());
    EXPECT_TRUE(handler.KeyGenerationStarted());
    g_action_pid = 778;
    EXPECT_TRUE(handler.StartKeyGeneration());
    EXPECT_EQ(handler.KeyGenerationPid(), 778);
    EXPECT_EQ(g_action_calls, 3);
}

}  // namespace
