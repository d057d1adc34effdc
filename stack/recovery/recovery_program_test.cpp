// The built talvor asked for recovery on simulated boards of its own: the
// recovery entry's refusals and fallbacks as the process shows them.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "stack/main/talvor_test_support.h"

namespace Morvane {
namespace {

using namespace Testing;

// "recovery" on the command line skips the role (and these roots have no
// simulated hub): the entry's own role selection decides. A remote without a DVB-S2 product mode
// gets no modem control; a DVB-S2 one gets its modem control reloaded and the
// recovery stack built, whose first receive node no hub serves here.
TEST(TalvorRecovery, RefusedOrFailingRecoveryStacksEndInTheErrorState) {
    struct Case {
        const char* what;
        const char* product_mode;  // null: none
        std::vector<std::string> lines;
        const char* reason;
    };
    const Case cases[] = {
        {"no modem control",
         nullptr,
         {"Failed to create Remote modem control\n",
          "Recovery stack: create recovery stack failed\n"},
         "Recovery stack: create recovery stack failed"},
        {"no first receive node",
         "dvbs2",
         {"modem_control reload returns with return value of: 1\n",
          "Unable to reload layers (rx1)\n", "Recovery Stack: failed to reload stack config\n"},
         "Recovery Stack: failed to init or reload stack config"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Root root;
        ASSERT_TRUE(root.Create(133));
        root.SetOption("OPTIONS_FILE", "modem_type", "remote");
        if (c.product_mode) root.SetOption("OPTIONS_FILE", "product_mode", c.product_mode);
        root.SetOption("NMS", "tls_mnc_server_port", "0");
        root.SetOption("NMS", "NRD_server_ip", "127.0.0.1");
        root.SetOption("SAT0_1", "address", "10.9.8.7");
        root.SetOption("RX1", "device_name", "rx1");
        Talvor talvor(root, {"recovery", "debug"});
        ASSERT_TRUE(
            talvor.WaitFor(std::string("Reason to enter Error State:   ") + c.reason + "\n"))
            << talvor.Err();
        ASSERT_TRUE(talvor.WaitFor(kConsoleUp)) << talvor.Err();
        EXPECT_TRUE(talvor.Seen("Recovery Mode Enterred\n"));
        EXPECT_TRUE(talvor.Seen("InTransecMode = No\n"));
        for (const std::string& line : c.lines) EXPECT_TRUE(talvor.Seen(line)) << line;
        talvor.Signal(SIGTERM);
        EXPECT_EQ(ExitCode(talvor.Wait()), 1) << talvor.Err();
    }
}

}  // namespace
}  // namespace Morvane
