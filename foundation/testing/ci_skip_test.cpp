#include "foundation/testing/ci_skip.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using ::testing::TestPartResult;

// Sets or clears one variable while it lives; the earlier value comes back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

int g_went_on = 0;

void LacksAWidget() {
    MRV_SKIP_UNLESS_CI() << "no widget here";
    ++g_went_on;
}

struct Case {
    const char* ci;    // null: unset
    const char* qemu;  // null: unset
    TestPartResult::Type type;
    const char* message;
};

// A skip everywhere but under CI on this CPU, where it fails with the reason.
TEST(CiSkip, SkipsOrFailsByCiAndTheEmulator) {
    const Case cases[] = {
        {nullptr, nullptr, TestPartResult::kSkip, "no widget here"},
        {"", nullptr, TestPartResult::kSkip, "no widget here"},
        {"0", nullptr, TestPartResult::kSkip, "no widget here"},
        {"False", nullptr, TestPartResult::kSkip, "no widget here"},
        {"true", "qemu-s390x", TestPartResult::kSkip, "no widget here"},
        {"1", "qemu-arm", TestPartResult::kSkip, "no widget here"},
        {"true", nullptr, TestPartResult::kFatalFailure,
         "CI is set, so this is a failure, not a skip:\nno widget here"},
        {"yes", nullptr, TestPartResult::kFatalFailure,
         "CI is set, so this is a failure, not a skip:\nno widget here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("CI=") + (c.ci ? c.ci : "(unset)") +
                     " MRV_QEMU=" + (c.qemu ? c.qemu : "(unset)"));
        ScopedVariable ci("CI", c.ci);
        ScopedVariable qemu("MRV_QEMU", c.qemu);
        ::testing::TestPartResultArray results;
        g_went_on = 0;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &results);
            LacksAWidget();
        }
        EXPECT_EQ(g_went_on, 0);
        ASSERT_EQ(results.size(), 1);
        EXPECT_EQ(results.GetTestPartResult(0).type(), c.type);
        // The scoped trace above is added to the message.
        const std::string message = results.GetTestPartResult(0).message();
        EXPECT_EQ(message.substr(0, message.find("\nGoogle Test trace:")), c.message);
        EXPECT_EQ(Morvane::Testing::UnderEmulator(), c.qemu != nullptr);
    }
}

}  // namespace
