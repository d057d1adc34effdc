#pragma once

// A skip that a CI run does not accept. Where a test lacks something of the
// machine (a network namespace, a veth pair, /dev/net/tun, a packet socket in
// its namespace, a client program that scripts/install-deps installs), it says
// so with MRV_SKIP_UNLESS_CI() in place of GTEST_SKIP():
//
//     if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace";
//
// On a developer's machine that is a skip with the reason. Under CI (the CI
// variable set) on this CPU it is a failure with the reason, since CI's machine
// provides all of it and a skip there would hide a test that never ran. Under
// qemu-user (cmake/qemu-run sets MRV_QEMU for the program and whatever it
// starts) it stays a skip: the emulator lacks some of these by nature.
//
// What is missing by design stays a plain GTEST_SKIP(): a simulated root that
// a developer set, what only a native CPU offers (test UnderEmulator()), and
// what the account that runs the tests may lack (the superuser, CAP_NET_RAW
// outside a namespace, a hard descriptor limit above 1023).

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace Morvane::Testing {

// True when the program runs under qemu-user.
inline bool UnderEmulator() { return std::getenv("MRV_QEMU") != nullptr; }

// True when CI is set to anything but "", "0" or "false".
inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 &&
           strcasecmp(ci, "false") != 0;
}

// True when a missing environment fails the test rather than skipping it.
inline bool MissingEnvironmentFails() { return UnderCi() && !UnderEmulator(); }

namespace CiSkipDetail {

inline ::testing::TestPartResult::Type Result() {
    return MissingEnvironmentFails() ? ::testing::TestPartResult::kFatalFailure
                                     : ::testing::TestPartResult::kSkip;
}

inline const char* Header() {
    return MissingEnvironmentFails() ? "CI is set, so this is a failure, not a skip:" : "";
}

}  // namespace CiSkipDetail
}  // namespace Morvane::Testing

// Returns from the test (or its SetUp) as GTEST_SKIP() does; the reason is
// streamed after it. A fatal failure under CI, so a SetUp that calls it keeps
// the body from running there too.
#define MRV_SKIP_UNLESS_CI()                                          \
    return GTEST_MESSAGE_(::Morvane::Testing::CiSkipDetail::Header(), \
                          ::Morvane::Testing::CiSkipDetail::Result())
