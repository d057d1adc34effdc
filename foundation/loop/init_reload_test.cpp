#include "foundation/loop/init_reload.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/trace.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::InitReload;
using Log = std::vector<std::string>;

using Morvane::Testing::TraceCapture;

// A module that logs every call it receives and answers with its m_*_ok flags.
class Module : public InitReload {
  public:
    Module(const char* name, const char* dependencies, Log* log)
        : InitReload(name, dependencies), m_log(log) {}

    bool Init(void* context) override {
        m_log->push_back(std::string("init ") + Name());
        m_context = context;
        if (m_on_init) m_on_init();
        return m_init_ok;
    }
    bool Reload(const void* first) override {
        m_log->push_back(std::string("reload ") + Name());
        m_first = first;
        return m_reload_ok;
    }
    bool ReloadConsolidated(const void* second) override {
        m_log->push_back(std::string("consolidated ") + Name());
        m_second = second;
        return m_consolidated_ok;
    }

    Log* m_log;
    bool m_init_ok = true;
    bool m_reload_ok = true;
    bool m_consolidated_ok = true;
    void* m_context = nullptr;
    const void* m_first = nullptr;
    const void* m_second = nullptr;
    std::function<void()> m_on_init;
};

// Every test starts from and leaves behind an empty registry and the default
// trace hooks.
class InitReloadTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(InitReload::First(), nullptr); }
    void TearDown() override {
        m_modules.clear();
        EXPECT_EQ(InitReload::First(), nullptr);
    }

    Module* Add(const char* name, const char* dependencies) {
        m_modules.push_back(std::make_unique<Module>(name, dependencies, &m_log));
        return m_modules.back().get();
    }

    static Log Registry() {
        Log names;
        for (InitReload* r = InitReload::First(); r != nullptr; r = r->Next()) {
            names.push_back(r->Name());
        }
        return names;
    }

    bool AllLevelZero() const {
        const auto lines = m_capture.lines();
        for (const auto& line : lines) {
            if (line.level != 0) return false;
        }
        return !lines.empty();
    }

    TraceCapture m_capture;
    Log m_log;
    std::vector<std::unique_ptr<Module>> m_modules;
};

TEST_F(InitReloadTest, OrdersByDependenciesAndKeepsTheOrderForReloads) {
    Add("A", nullptr);
    Add("B", nullptr);
    Add("C", "B");
    Add("D", "B,C");
    Add("E", "B");
    EXPECT_EQ(Registry(), (Log{"E", "D", "C", "B", "A"}));

    int context = 0;
    EXPECT_TRUE(InitReload::InitAll(&context));
    EXPECT_EQ(m_log, (Log{"init B", "init A", "init C", "init D", "init E"}));
    EXPECT_EQ(Registry(), (Log{"B", "A", "C", "D", "E"}));
    for (auto& m : m_modules) EXPECT_EQ(m->m_context, &context);

    m_log.clear();
    const int first = 1;
    const int second = 2;
    EXPECT_TRUE(InitReload::ReloadAll(&first, &second));
    EXPECT_EQ(m_log,
              (Log{"reload B", "reload A", "reload C", "reload D", "reload E", "consolidated B",
                   "consolidated A", "consolidated C", "consolidated D", "consolidated E"}));
    for (auto& m : m_modules) {
        EXPECT_EQ(m->m_first, &first);
        EXPECT_EQ(m->m_second, &second);
    }
    EXPECT_EQ(m_capture.text(), "");
}

TEST_F(InitReloadTest, EmptyRegistrySucceeds) {
    EXPECT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_TRUE(InitReload::ReloadAll(nullptr, nullptr));
    EXPECT_EQ(m_capture.text(), "");
}

TEST_F(InitReloadTest, DependencyPlacedEarlierInTheSamePassIsPlacedInThatPass) {
    // Registry A, B, C: B relies on A, placed just before it in the first pass.
    // Were B held back to a second pass, it would start after C.
    Add("C", nullptr);
    Add("B", "A");
    Add("A", nullptr);
    EXPECT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_EQ(m_log, (Log{"init A", "init B", "init C"}));
}

TEST_F(InitReloadTest, CircularDependenciesAreReportedAndNothingIsInitialised) {
    const std::string header =
        "FATAL:missing or circular dependencies!\n"
        " Dependencies were successfully resolved for the following:\n";
    const std::string among = "Missing or Circular dependencies among the following:\n";

    {
        SCOPED_TRACE("self dependency");
        Add("A", nullptr);
        Add("S", "S");
        EXPECT_FALSE(InitReload::InitAll(nullptr));
        EXPECT_EQ(m_capture.text(),
                  header + "Class A Depends on :(null)\n" + among + "Class S Depends on :S\n");
        EXPECT_TRUE(AllLevelZero());
        EXPECT_EQ(Registry(), (Log{"A"}));
        EXPECT_EQ(m_modules[1]->Next(), nullptr);
        EXPECT_TRUE(m_log.empty());
        m_modules.clear();
    }
    {
        SCOPED_TRACE("mutual dependency");
        m_capture.ClearLines();
        Add("A", nullptr);
        Add("B", nullptr);
        Add("X", "Y");
        Add("Y", "X");
        EXPECT_FALSE(InitReload::InitAll(nullptr));
        // The first pass places B, then A (listed last placed first) and leaves
        // X and Y pending as Y, X.
        EXPECT_EQ(m_capture.text(), header +
                                        "Class A Depends on :(null)\nClass B Depends on :(null)\n" +
                                        among + "Class Y Depends on :X\nClass X Depends on :Y\n");
        EXPECT_TRUE(AllLevelZero());
        EXPECT_EQ(Registry(), (Log{"A", "B"}));
        EXPECT_TRUE(m_log.empty());

        // The unplaced records are gone for good: reloads reach only the placed.
        EXPECT_TRUE(InitReload::ReloadAll(nullptr, nullptr));
        EXPECT_EQ(m_log, (Log{"reload A", "reload B", "consolidated A", "consolidated B"}));
    }
}

TEST_F(InitReloadTest, DependencyNamesMatchWholeNamesExactly) {
    struct Case {
        const char* dependencies;
        bool ready;
    };
    const Case cases[] = {
        {"B,C", true}, {"C,B", true},   {"B", true},   {"B, C", false}, {" B", false},
        {"", false},   {"B,,C", false}, {"B,", false}, {",B", false},   {"b", false},
        {"BC", false}, {"B,BC", false}, {"Bx", false}, {"C,b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dependencies);
        m_capture.ClearLines();
        m_log.clear();
        Add("B", nullptr);
        Add("C", nullptr);
        Add("D", c.dependencies);
        if (c.ready) {
            EXPECT_TRUE(InitReload::InitAll(nullptr));
            EXPECT_EQ(m_log, (Log{"init C", "init B", "init D"}));
            EXPECT_EQ(m_capture.text(), "");
        } else {
            EXPECT_FALSE(InitReload::InitAll(nullptr));
            EXPECT_TRUE(m_log.empty());
            EXPECT_EQ(m_capture.text(),
                      std::string("FATAL:missing or circular dependencies!\n"
                                  " Dependencies were successfully resolved for the "
                                  "following:\n"
                                  "Class B Depends on :(null)\n"
                                  "Class C Depends on :(null)\n"
                                  "Missing or Circular dependencies among the "
                                  "following:\n"
                                  "Class D Depends on :") +
                          c.dependencies + "\n");
            EXPECT_EQ(Registry(), (Log{"B", "C"}));
        }
        m_modules.clear();
        ASSERT_EQ(InitReload::First(), nullptr);
    }
}

TEST_F(InitReloadTest, EmptyNamedRecordNeverSatisfiesAnEmptyDependency) {
    Add("", nullptr);
    Add("D", "");
    EXPECT_FALSE(InitReload::InitAll(nullptr));
    EXPECT_EQ(Registry(), (Log{""}));
}

TEST_F(InitReloadTest, FirstFailingCallStopsTheWalk) {
    Module* a = Add("A", nullptr);
    Module* b = Add("B", "A");
    Add("C", "B");

    b->m_init_ok = false;
    EXPECT_FALSE(InitReload::InitAll(nullptr));
    EXPECT_EQ(m_log, (Log{"init A", "init B"}));
    EXPECT_EQ(m_capture.text(), "Failed to initialize B");
    EXPECT_TRUE(AllLevelZero());

    m_log.clear();
    m_capture.ClearLines();
    b->m_reload_ok = false;
    EXPECT_FALSE(InitReload::ReloadAll(nullptr, nullptr));
    EXPECT_EQ(m_log, (Log{"reload A", "reload B"}));
    EXPECT_EQ(m_capture.text(), "Failed to Reload B");
    EXPECT_TRUE(AllLevelZero());

    m_log.clear();
    m_capture.ClearLines();
    b->m_reload_ok = true;
    a->m_consolidated_ok = false;
    EXPECT_FALSE(InitReload::ReloadAll(nullptr, nullptr));
    EXPECT_EQ(m_log, (Log{"reload A", "reload B", "reload C", "consolidated A"}));
    EXPECT_EQ(m_capture.text(), "Failed to Reload ConsolidatedA");
    EXPECT_TRUE(AllLevelZero());
}

TEST_F(InitReloadTest, DestroyedRecordLeavesTheRegistry) {
    Add("A", nullptr);
    Add("B", nullptr);
    Add("C", nullptr);
    Add("D", nullptr);
    EXPECT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_EQ(Registry(), (Log{"D", "C", "B", "A"}));

    m_modules[3].reset();  // the front
    m_modules[1].reset();  // the middle
    m_modules[0].reset();  // the back
    EXPECT_EQ(Registry(), (Log{"C"}));
    m_log.clear();
    EXPECT_TRUE(InitReload::ReloadAll(nullptr, nullptr));
    EXPECT_EQ(m_log, (Log{"reload C", "consolidated C"}));

    // A record created later joins at the front of the ordered registry.
    Add("E", nullptr);
    EXPECT_EQ(Registry(), (Log{"E", "C"}));
}

TEST_F(InitReloadTest, InitMayDestroyAnotherRecord) {
    Module* a = Add("A", nullptr);
    Add("B", "A");
    Add("C", "B");
    a->m_on_init = [this] { m_modules[1].reset(); };
    EXPECT_TRUE(InitReload::InitAll(nullptr));
    EXPECT_EQ(m_log, (Log{"init A", "init C"}));
    EXPECT_EQ(Registry(), (Log{"A", "C"}));
}

}  // namespace
