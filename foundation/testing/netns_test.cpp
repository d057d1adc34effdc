/*
 * Runs bodies in the helper's forked child and checks, from the parent, the exit status that
 * carries each answer back.
 */
#include "foundation/testing/netns.h"

#include <gtest/gtest.h>
#include <net/if.h>

#include <string>

#include "foundation/testing/ci_skip.h"

namespace {

using Morvane::Testing::kNoNamespace;
using Morvane::Testing::RunInNetworkNamespace;

// Inside, only a loopback that is up: no host interface is in reach.
TEST(NetnsTest, TheBodySeesOnlyItsOwnLoopbackAndItsAnswerComesBack) {
    // A failed expectation would be recorded only in the child's memory, so each check returns its
    // own number instead.
    const int status = RunInNetworkNamespace([] {
        struct if_nameindex* names = if_nameindex();
        if (names == nullptr) return 1;
        int count = 0;
        bool only_lo = true;
        // The array ends with an entry whose index is 0.
        for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
            ++count;
            only_lo = only_lo && std::string(n->if_name) == "lo";
        }
        if_freenameindex(names);
        if (count != 1 || !only_lo) return 2;
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &request) != 0) return 3;
        close(fd);
        return (request.ifr_flags & IFF_UP) ? 0 : 4;
    });
    if (status == kNoNamespace) MRV_SKIP_UNLESS_CI() << "no network namespace can be had here";
    EXPECT_EQ(status, 0) << "the step that failed";

    // The 0 expected above would also pass if answers were lost; a 5 must come through waitpid
    // unchanged.
    EXPECT_EQ(RunInNetworkNamespace([] { return 5; }), 5);
}

}  // namespace
