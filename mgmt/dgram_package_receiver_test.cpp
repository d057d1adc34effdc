#include "mgmt/dgram_package_receiver.h"

#include <gtest/gtest.h>

#include "foundation/options/options.h"

namespace Morvane {
namespace {

TEST(DgramPackageReceiver, TakesOnlyIpv4FilterTexts) {
    DgramPackageReceiver receiver("package_install.sh");
    EXPECT_EQ(receiver.GetInstallScript(), "package_install.sh");
    ASSERT_TRUE(receiver.ReloadFilter("INET;10.1.2.3;9000", 77));
    EXPECT_EQ(receiver.GetFilterAddress(), "INET;10.1.2.3;9000");
    EXPECT_EQ(receiver.GetDeviceId(), 77u);
    for (const char* refused : {"INET6;::1;9000", "UNIX;/run/pkg", "INET;;9000",
                                "INET;modem.local;9000", "10.1.2.3;9000", ""}) {
        EXPECT_FALSE(receiver.ReloadFilter(refused, 5)) << refused;
        EXPECT_EQ(receiver.GetFilterAddress(), "INET;10.1.2.3;9000") << refused;
        EXPECT_EQ(receiver.GetDeviceId(), 77u) << refused;
    }
}

TEST(DgramPackageReceiver, ReloadKeepsWhatItGetsAndHoldsBothCallbacks) {
    DgramPackageReceiver receiver("package_install.sh");
    int stack = 0;
    ASSERT_TRUE(
        receiver.Reload("PACKAGE_RXER", "INET;192.168.5.1;9000", 12345, 999, false, &stack));
    EXPECT_EQ(receiver.GetGroup(), "PACKAGE_RXER");
    EXPECT_EQ(receiver.GetFilterAddress(), "INET;192.168.5.1;9000");
    EXPECT_EQ(receiver.GetDeviceId(), 12345u);
    EXPECT_EQ(receiver.GetCredentials(), 999u);
    EXPECT_FALSE(receiver.RequiresSignature());
    EXPECT_EQ(receiver.GetStackManager(), &stack);
    // A refused target changes nothing.
    EXPECT_FALSE(receiver.Reload("OTHER", "INET6;::;9000", 1, 2, true, nullptr));
    EXPECT_EQ(receiver.GetGroup(), "PACKAGE_RXER");
    EXPECT_EQ(receiver.GetCredentials(), 999u);

    int reboots = 0;
    receiver.SetRebootCallback([&] { ++reboots; });
    receiver.SetOptionsPackageCallback([](const Options&, bool& ok) { ok = true; });
    receiver.GetRebootCallback()();
    EXPECT_EQ(reboots, 1);
    Options options;
    bool ok = false;
    receiver.GetOptionsPackageCallback()(options, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(receiver.GetStats().Count(), 0u);
    EXPECT_EQ(receiver.GetParams().Count(), 0u);
}

}  // namespace
}  // namespace Morvane
