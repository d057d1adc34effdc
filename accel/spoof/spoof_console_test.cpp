#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accel/spoof/spoof_filter.h"
#include "accel/spoof/spoof_mgr.h"
#include "foundation/testing/test_support.h"

namespace Morvane {
namespace {

const std::string kUsage =
    "Usage: filter reset or help or print\n\t -r and|or|not \n\t -b   block per session "
    "trace\n\t -a   append to existing filter\n\t --sport sourceport or\n\t --saddr source "
    "address or\n\t --dport dest port] or\n\t --daddr dest addr\n\t --txcid tx session id\n\t "
    "--rxcid rx session id\n";

std::string Filter(SpoofMgr& spoof, std::vector<const char*> words) {
    Testing::RecordingWritable out;
    spoof.FilterCommand(out, static_cast<int>(words.size()), words.data());
    return out.Take();
}

TEST(SpoofFilterCommand, Transcripts) {
    SpoofMgr spoof(1);
    EXPECT_EQ(Filter(spoof, {}), "filter set is empty\n\n" + kUsage);
    EXPECT_EQ(Filter(spoof, {"print"}), "filter set is empty\n");
    EXPECT_EQ(Filter(spoof, {"help"}), kUsage);
    EXPECT_EQ(Filter(spoof, {"--txcid", "1", "--sport", "80", "--dport", "4000"}),
              "(AND, (AND, TxCid == 1, Src Port == 80), Dest Port == 4000)\n");
    EXPECT_EQ(Filter(spoof, {}), "(AND, (AND, TxCid == 1, Src Port == 80), Dest Port == 4000)\n");
    // Without -a the new terms replace the filter; with it they join it.
    EXPECT_EQ(Filter(spoof, {"-r", "or", "--saddr", "192.0.2.9"}), "Src Addr = 192.0.2.9\n");
    EXPECT_EQ(Filter(spoof, {"-a", "-r", "or", "--daddr", "10.0.0.2"}),
              "(OR, Src Addr = 192.0.2.9, Dest Addr = 10.0.0.2)\n");
    EXPECT_EQ(Filter(spoof, {"-a", "-b"}),
              "(AND, (OR, Src Addr = 192.0.2.9, Dest Addr = 10.0.0.2), None)\n");
    // "not" without a term negates what is there; with one it replaces it.
    EXPECT_EQ(Filter(spoof, {"-r", "not"}),
              "(NOT, (AND, (OR, Src Addr = 192.0.2.9, Dest Addr = 10.0.0.2), None))\n");
    EXPECT_EQ(Filter(spoof, {"-r", "not", "--sport", "80"}), "(NOT, Src Port == 80)\n");
    EXPECT_EQ(Filter(spoof, {"print"}), "(NOT, Src Port == 80)\n");
    EXPECT_EQ(Filter(spoof, {"reset"}), "");
    EXPECT_EQ(spoof.GetFilter(), nullptr);
    EXPECT_EQ(Filter(spoof, {"-r", "not"}), "Failed to create filter\n");
}

TEST(SpoofFilterCommand, ErrorsLeaveTheFilterAsItWas) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    const Case cases[] = {
        {{"-r", "not", "-a", "--sport", "80"}, "conflicting option: -a and -r not "},
        {{"-a", "-r", "not"}, "conflicting option: '-a' and '-r not' "},
        {{"--saddr", "10.1.2.300"}, "invalid ip address format 10.1.2.300"},
        {{"-r", "xor", "--sport", "80"}, ""},
        {{"-r", "and", "-r", "or", "--sport", "80"}, ""},
        {{"-r"}, ""},
        {{"--sport"}, ""},
        {{"--sport", "80", "--bogus", "1"}, ""},
        {{"-r", "not", "--sport", "80", "--dport", "1"}, ""},
    };
    for (const Case& c : cases) {
        SpoofMgr spoof(1);
        ASSERT_EQ(Filter(spoof, {"--txcid", "5"}), "TxCid == 5\n");
        const Morvane::Filter* before = spoof.GetFilter();
        std::vector<const char*> words = c.words;
        EXPECT_EQ(Filter(spoof, words), std::string("Syntax Error: ") + c.error + "\n" + kUsage)
            << c.error;
        EXPECT_EQ(spoof.GetFilter(), before) << c.error;
        EXPECT_EQ(Filter(spoof, {"print"}), "TxCid == 5\n") << c.error;
    }
}

}  // namespace
}  // namespace Morvane
