#include "foundation/options/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Morvane::string;

// Each test starts from a text that was never built and leaves none behind.
class VersionTest : public ::testing::Test {
  protected:
    void SetUp() override { Morvane::ReleaseSoftwareVersion(); }
    void TearDown() override { Morvane::ReleaseSoftwareVersion(); }
};

TEST_F(VersionTest, Numbers) {
    EXPECT_EQ(Morvane::GetVersionNumberCount(), 4);
    EXPECT_EQ(Morvane::GetVersionNumber(0), 21);
    EXPECT_EQ(Morvane::GetVersionNumber(1), 0);
    EXPECT_EQ(Morvane::GetVersionNumber(2), 1);
    EXPECT_EQ(Morvane::GetVersionNumber(3), 3);
    EXPECT_EQ(Morvane::GetVersionNumber(4), -1);
    EXPECT_EQ(Morvane::GetVersionNumber(-1), -1);
}

TEST_F(VersionTest, TextIsSharedOnceBuilt) {
    string before("stale");
    Morvane::GetSoftwareVersion(before);
    EXPECT_STREQ(before.c_str(), "");

    ASSERT_TRUE(Morvane::BuildSoftwareVersion());
    string a;
    string b;
    Morvane::GetSoftwareVersion(a);
    Morvane::GetSoftwareVersion(b);
    EXPECT_STREQ(a.c_str(), "21.0.1.3");
    EXPECT_EQ(a.Length(), 8u);
    const void* rep_a = nullptr;
    const void* rep_b = nullptr;
    uint32_t refs = 0;
    uint32_t capacity = 0;
    a.Inspect(&rep_a, &capacity, nullptr, nullptr, nullptr, &refs, nullptr);
    b.Inspect(&rep_b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(rep_a, rep_b);
    EXPECT_EQ(refs, 3u);  // the shared text, a and b
    EXPECT_EQ(capacity, 18u);

    // Building again must not disturb holders of the old text.
    ASSERT_TRUE(Morvane::BuildSoftwareVersion());
    EXPECT_STREQ(a.c_str(), "21.0.1.3");
}

TEST_F(VersionTest, IsSameVersion) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"21.0.1.3", true},   {"21.0.1.9", true},  {"21.0.2.3", false}, {"21.0.1", false},
        {"0x15.0.1.3", true}, {"22.0.1.3", false}, {"21.1.1.3", false}, {"abc", false},
        {"", false},          {nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Morvane::IsSameVersion(c.text), c.expected) << (c.text ? c.text : "(null)");
    }
}

}  // namespace

namespace {

TEST_F(VersionTest, BuildTextsFollowTheVersionNumbers) {
    ASSERT_TRUE(Morvane::BuildSoftwareVersion());
    string version;
    Morvane::GetSoftwareVersion(version);
    std::string label = version.c_str();
    for (char& c : label)
        if (c == '.') c = '_';
    EXPECT_EQ(label, Morvane::GetBuildLabel());
    EXPECT_STREQ(Morvane::GetBuildType(), "Final_Build");
    EXPECT_EQ(std::string(Morvane::GetBuildBanner()),
              std::string("talvor ") + version.c_str() + " Final_Build");
    EXPECT_NE(std::string(Morvane::GetBuildComment()).find("Final_Build"), std::string::npos);
}

}  // namespace
