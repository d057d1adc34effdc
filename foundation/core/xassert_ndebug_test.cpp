// Built with NDEBUG, as a release build is: the standard assert vanishes, yet
// a failed check with the default handler still prints and stops.
#define NDEBUG
#include <gtest/gtest.h>
#include <unistd.h>

#include <cassert>

#include "foundation/core/xassert.h"

namespace {

using Velquor::XAssert::AssertHandler;
using Velquor::XAssert::AssertInfo;

// The record goes to standard output; the child sends it to standard error,
// which the death test reads, so the order of both parts is checked.
void FailToStderr(const AssertInfo& info) {
    dup2(2, 1);
    Velquor::XAssert::Fail(info);
}

TEST(XAssertNdebugDeath, DefaultHandlerPrintsAndAbortsWithoutTheStandardAssert) {
    assert(false);  // gone in this translation unit
    AssertHandler::Set(nullptr);
    static const AssertInfo kBoth{"a && b", nullptr, 0, nullptr};
    EXPECT_DEATH(FailToStderr(kBoth), "'a && b' \n.*: Assertion `false' failed\\.\n");
    static const AssertInfo kEmpty{nullptr, nullptr, 0, nullptr};
    EXPECT_DEATH(FailToStderr(kEmpty), "\n.*: Assertion `false' failed\\.\n");
    static const AssertInfo kFull{"k", "ini.cpp", 12, "both keys"};
    EXPECT_DEATH(FailToStderr(kFull),
                 "ini\\.cpp\\(12\\): Assert Failure: 'k' both keys\n.*Assertion `false' failed");
}

}  // namespace
