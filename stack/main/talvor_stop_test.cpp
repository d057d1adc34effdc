// Stopping the running program by signal: Ctrl-C (SIGINT) on a boot board
// ends it cleanly, with no line of a failing main loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "stack/main/process_support.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ExitCode;
using Morvane::Testing::kTlsPortLine;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;

TEST(TalvorStop, SigintStopsTheBootProfileWithoutAMainLoopError) {
    Root root;
    ASSERT_TRUE(root.CreateProfile("boot"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor(kTlsPortLine)) << talvor.Err();

    talvor.Signal(SIGINT);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
    EXPECT_TRUE(talvor.Seen("receive signal 2\n")) << talvor.Out();
    EXPECT_TRUE(talvor.Seen("Exiting main\n")) << talvor.Err();
    for (const std::string* text : {&talvor.Out(), &talvor.Err()})
        EXPECT_EQ(text->find("main loop error"), std::string::npos) << *text;
}

}  // namespace
