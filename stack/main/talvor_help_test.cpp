// The console's "help" on the running remote: for every command the program
// registers, "help <command>" prints the command's help and runs nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "stack/main/process_support.h"
#include "stack/main/talvor_test_support.h"

namespace {

using Morvane::Testing::ExitCode;
using Morvane::Testing::kAcquireBoundMs;
using Morvane::Testing::kRemotePrompt;
using Morvane::Testing::RemoteAdmin;
using Morvane::Testing::Root;
using Morvane::Testing::Talvor;
using Morvane::Testing::TelnetClient;

struct Listed {
    std::string m_path;
    std::string m_help;
};

// The rows of "dump_all": path, mask, debug flag, help.
std::vector<Listed> Commands(const std::string& dump) {
    std::vector<Listed> commands;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 50 || line.compare(33, 2, "0x") != 0) continue;
        std::string path = line.substr(0, 32);
        path.erase(path.find_last_not_of(' ') + 1);
        commands.push_back({path, line.substr(50)});
    }
    return commands;
}

// Every command's help, asked twice: it shows the command's help text,
// and the second answer is the first, so the first changed nothing that the
// command shows. After them all, the state that the commands which act would
// have changed is as it was: "rmtstat" still turns the printing on, and the
// transmitter was not sent offline.
TEST(TalvorHelp, HelpOfEveryRegisteredCommandPrintsItsHelpAndRunsNothing) {
    // A command that ends the program must fail the test, not end it.
    signal(SIGPIPE, SIG_IGN);
    Root root;
    ASSERT_TRUE(root.CreateProfile("normal"));
    Talvor talvor(root, {"debug"});
    ASSERT_TRUE(talvor.WaitFor("In network state change \n", kAcquireBoundMs))
        << talvor.Out() << talvor.Err();
    const std::unique_ptr<TelnetClient> admin = RemoteAdmin(root, talvor);
    ASSERT_TRUE(admin);
    // Debug-only commands too.
    admin->Run("debugmode on", kRemotePrompt);
    const std::vector<Listed> commands = Commands(admin->Run("dump_all", kRemotePrompt));
    ASSERT_GT(commands.size(), 100u);

    for (const Listed& command : commands) {
        const std::string line = "help " + command.m_path;
        const std::string first = admin->Run(line, kRemotePrompt);
        const std::string second = admin->Run(line, kRemotePrompt);
        EXPECT_NE(first.find(command.m_help + "\n"), std::string::npos) << line << "\n" << first;
        EXPECT_EQ(first, second) << line;
    }
    EXPECT_NE(admin->Run("rmtstat", kRemotePrompt).find("Printing Remote Status messages is ON\n"),
              std::string::npos);
    EXPECT_EQ(admin->Run("txstate", kRemotePrompt).find("Offline Command"), std::string::npos);
    EXPECT_FALSE(talvor.Seen("OFFLINE: initiated from console"));

    talvor.Signal(SIGTERM);
    EXPECT_EQ(ExitCode(talvor.Wait()), 0) << talvor.Err();
}

}  // namespace
