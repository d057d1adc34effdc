#include "stack/startup/talvor_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Morvane::CommandLine;
using Morvane::CommandLineAction;

struct Parsed {
    CommandLineAction action;
    CommandLine line;
};

Parsed Parse(std::vector<std::string> words) {
    std::vector<const char*> argv{"talvor"};
    for (const std::string& w : words) argv.push_back(w.c_str());
    Parsed p;
    p.action = Morvane::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &p.line);
    return p;
}

TEST(ParseCommandLine, WordsAreReadInOrderWithoutRegardToCase) {
    const std::string path127 = "/" + std::string(126, 'a');
    struct Case {
        std::vector<std::string> words;
        CommandLineAction action;
        bool debug, recovery, realtime;
        std::string path;
    };
    const std::string kMain = "/etc/morvane/talvor/talvor.opt";
    const Case cases[] = {
        {{}, CommandLineAction::kRun, false, false, false, kMain},
        {{"DEBUG", "Recovery", "realTime"}, CommandLineAction::kRun, true, true, true, kMain},
        {{"-CFG", "/x.opt", "debug"}, CommandLineAction::kRun, true, false, false, "/x.opt"},
        {{"debug", "-cfg", "/a", "-cfg", "/b"}, CommandLineAction::kRun, true, false, false, "/b"},
        // The path is taken as it is, whatever it looks like.
        {{"-cfg", "debug"}, CommandLineAction::kRun, false, false, false, "debug"},
        {{"-cfg", path127}, CommandLineAction::kRun, false, false, false, path127},
        {{"-cfg", path127 + "b"}, CommandLineAction::kUsage, false, false, false, ""},
        {{"debug", "-cfg"}, CommandLineAction::kUsage, true, false, false, ""},
        {{"--help"}, CommandLineAction::kUsage, false, false, false, ""},
        {{"debugx"}, CommandLineAction::kUsage, false, false, false, ""},
        {{"--VERSION", "junk"}, CommandLineAction::kVersion, false, false, false, ""},
        {{"junk", "--version"}, CommandLineAction::kUsage, false, false, false, ""},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const std::string& w : c.words) name += w + " ";
        Parsed p = Parse(c.words);
        EXPECT_EQ(p.action, c.action) << name;
        if (p.action != CommandLineAction::kRun) continue;
        EXPECT_EQ(p.line.m_debug, c.debug) << name;
        EXPECT_EQ(p.line.m_recovery, c.recovery) << name;
        EXPECT_EQ(p.line.m_realtime, c.realtime) << name;
        EXPECT_EQ(std::string(p.line.m_config_path), c.path) << name;
    }
}

}  // namespace
