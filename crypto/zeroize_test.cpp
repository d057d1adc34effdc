#include "crypto/zeroize.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"

namespace {

using namespace Morvane::Testing;

struct Recorder {
    std::string order;
    std::unique_ptr<ZeroizeEntry> victim;
    void A() { order += "a"; }
    void B() {
        order += "b";
        victim.reset();  // an action removing a later entry mid-run
    }
    void C() { order += "c"; }
};

// Zeroize also erases the device secret: under a root of the test's own.
class Zeroize : public ::testing::Test {
  protected:
    void SetUp() override {
        m_root.emplace("mrv_zeroize");
        m_dir = m_root->Dir();
        ASSERT_FALSE(m_dir.empty());
    }
    void TearDown() override { m_root.reset(); }
    std::optional<Morvane::Testing::TempSysRoot> m_root;
    std::string m_dir;
};

TEST_F(Zeroize, RunsInRegistrationOrderAndSkipsRemoved) {
    Recorder r;
    ZeroizeEntry a("alpha", MakeCallback(&r, &Recorder::A));
    auto b = std::make_unique<ZeroizeEntry>("beta", MakeCallback(&r, &Recorder::B));
    r.victim = std::make_unique<ZeroizeEntry>("gamma", MakeCallback(&r, &Recorder::C));
    ZeroizeEntry d("delta", MakeCallback(&r, &Recorder::A));
    RecordingWritable out;
    EXPECT_EQ(ZeroizeCommand(nullptr, &out, 1, nullptr), 0);
    EXPECT_EQ(r.order, "aba");
    EXPECT_EQ(out.m_text, "zeroizing alpha\nzeroizing beta\nzeroizing delta\nzeroize done\n");

    b.reset();
    r.order.clear();
    ZeroizeAll(nullptr);
    EXPECT_EQ(r.order, "aa");
}

TEST_F(Zeroize, CommandRefusesArguments) {
    Recorder r;
    ZeroizeEntry a("alpha", MakeCallback(&r, &Recorder::A));
    RecordingWritable out;
    const char* argv[] = {"zeroize", "now"};
    EXPECT_EQ(ZeroizeCommand(nullptr, &out, 2, argv), -1);
    EXPECT_EQ(out.m_text, "Usage: zeroize\n");
    EXPECT_EQ(r.order, "");
}

}  // namespace
