#include "mgmt/console_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace {

using Console::Caller;
using Console::CommandTree;
using Morvane::Testing::RecordingWritable;

// Records each call as "context:argc:argv..." in the writable it is handed.
int Record(void* context, Writable* out, int argc, const char* const argv[]) {
    std::string line = static_cast<const char*>(context);
    line += ":" + std::to_string(argc);
    for (int i = 0; i < (argc < 0 ? 1 : argc); ++i) line += std::string(":") + argv[i];
    out->Printf("%s\n", line.c_str());
    return 7;
}

Console::Command Cmd(const char* tag, uint32_t access = 0, bool debug_only = false,
                     const char* help = "") {
    Console::Command command;
    command.m_handler = &Record;
    command.m_context = const_cast<char*>(tag);
    command.m_access = access;
    command.m_debug_only = debug_only;
    command.m_help = help;
    return command;
}

class TreeTest : public ::testing::Test {
  protected:
    std::string Run(const std::string& line, uint32_t level = Console::kLevelAdmin,
                    bool debug = false) {
        Caller caller;
        caller.m_out = &m_out;
        caller.m_level = level;
        caller.m_debug = debug;
        m_tree.Execute(CommandTree::SplitWords(line), caller);
        return m_out.Take();
    }
    std::string Help(const std::string& line, uint32_t level = Console::kLevelAdmin,
                     bool debug = false) {
        Caller caller;
        caller.m_out = &m_out;
        caller.m_level = level;
        caller.m_debug = debug;
        m_tree.Help(CommandTree::SplitWords(line), caller);
        return m_out.Take();
    }

    CommandTree m_tree;
    RecordingWritable m_out;
};

TEST_F(TreeTest, PathsAreSplitTrimmedAndCheckedForEmptyElements) {
    struct Case {
        const char* path;
        bool ok;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"tx", true, {"tx"}},
        {"tx/cli", true, {"tx", "cli"}},
        {"tx/powermode\t", true, {"tx", "powermode"}},
        {" tx \t/ cli ", true, {"tx", "cli"}},
        {"", false, {}},
        {"/tx", false, {}},
        {"tx/", false, {}},
        {"tx//cli", false, {}},
        {"tx/ \t/cli", false, {}},
        {nullptr, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> elements;
        EXPECT_EQ(CommandTree::SplitPath(c.path, elements), c.ok) << (c.path ? c.path : "null");
        if (c.ok) {
            EXPECT_EQ(elements, c.elements) << c.path;
        }
        EXPECT_EQ(m_tree.Register(c.path, Cmd("x")), c.ok) << (c.path ? c.path : "null");
    }
    Console::Command none;
    EXPECT_FALSE(m_tree.Register("nohandler", none));
}

TEST_F(TreeTest, WordsOrSlashesReachTheCommandWithItsLastWordFirst) {
    ASSERT_TRUE(m_tree.Register("tx/cli", Cmd("cli")));
    ASSERT_TRUE(m_tree.Register("tx", Cmd("tx")));
    ASSERT_TRUE(m_tree.Register("tx/powermode\t", Cmd("pm")));
    EXPECT_EQ(Run("tx cli 3"), "cli:2:cli:3\n");
    EXPECT_EQ(Run("tx/cli 3"), "cli:2:cli:3\n");
    EXPECT_EQ(Run("  tx\tcli\t 3  4 "), "cli:3:cli:3:4\n");
    EXPECT_EQ(Run("tx powermode"), "pm:1:powermode\n");
    // A word that names no child goes to the node's own command.
    EXPECT_EQ(Run("tx other"), "tx:2:tx:other\n");
    EXPECT_EQ(Run("tx"), "tx:1:tx\n");
    EXPECT_EQ(Run("Tx cli"), "% Unknown command: Tx cli\n");
    EXPECT_EQ(Run("tx//cli"), "% Unknown command: tx//cli\n");
    EXPECT_EQ(Run(""), "");
}

TEST_F(TreeTest, ANodeWithoutCommandListsItsChildren) {
    ASSERT_TRUE(m_tree.Register("rx/b", Cmd("b", 0, false, "second")));
    ASSERT_TRUE(m_tree.Register("rx/a", Cmd("a", 0, false, "first")));
    EXPECT_EQ(Run("rx"), "  a                first\n  b                second\n");
    EXPECT_EQ(Run("rx c"), "% Unknown command: rx c\n");
}

TEST_F(TreeTest, RegisteringAgainReplaces) {
    ASSERT_TRUE(m_tree.Register("sn", Cmd("old")));
    ASSERT_TRUE(m_tree.Register(" sn ", Cmd("new")));
    EXPECT_EQ(Run("sn"), "new:1:sn\n");
}

TEST_F(TreeTest, MasksMeetLevels) {
    struct Case {
        uint32_t mask;
        uint32_t level;
        bool runs;
    };
    const Case cases[] = {
        {0, Console::kLevelUser, true},  // "no access flags" is the default mask
        {0, Console::kLevelDiagnostic, true},
        {0, Console::kLevelUnknown, false},
        {Console::kAccessDefault, Console::kLevelCrypto, true},
        {Console::kLevelAdmin, Console::kLevelUser, false},
        {Console::kLevelAdmin, Console::kLevelAdmin, true},
        {Console::kLevelNobody, Console::kLevelAdmin, false},
        {0x10000004, Console::kLevelAdmin, true},
        {0x10000004, Console::kLevelCrypto, false},
        {0x80000004, Console::kLevelDiagnostic, true},
        {0x80000004, Console::kLevelUser, false},
        {Console::kAccessAll, Console::kLevelUser, true},
    };
    for (const Case& c : cases) {
        m_tree.Clear();
        ASSERT_TRUE(m_tree.Register("cmd", Cmd("c", c.mask)));
        const std::string out = Run("cmd", c.level);
        EXPECT_EQ(out, c.runs ? "c:1:cmd\n" : "% Unknown command: cmd\n")
            << std::hex << c.mask << " " << c.level;
        // Help lists exactly what runs.
        EXPECT_EQ(Help("", c.level).find("cmd") != std::string::npos, c.runs);
    }
}

TEST_F(TreeTest, DebugOnlyCommandsExistOnlyInDebugMode) {
    ASSERT_TRUE(m_tree.Register("dbg/x", Cmd("x", 0, true, "hidden")));
    EXPECT_EQ(Run("dbg x"), "% Unknown command: dbg x\n");
    EXPECT_EQ(Run("dbg"), "% Unknown command: dbg\n");
    EXPECT_EQ(Help("").find("dbg"), std::string::npos);
    EXPECT_EQ(Run("dbg x", Console::kLevelAdmin, true), "x:1:x\n");
    EXPECT_NE(Help("", Console::kLevelAdmin, true).find("dbg"), std::string::npos);
}

TEST_F(TreeTest, HelpListsAPathThenAsksTheHandlerForItsHelp) {
    ASSERT_TRUE(m_tree.Register("tx/cli", Cmd("cli", 0, false, "Transmit CLI")));
    ASSERT_TRUE(m_tree.Register("sn", Cmd("sn", 4, false, "Show modem serial number")));
    EXPECT_EQ(Help(""),
              "  sn               Show modem serial number\n"
              "  tx               \n"
              "  exit             Close this session\n"
              "  help             List commands, or show the help of one\n");
    EXPECT_EQ(Help("tx"), "  cli              Transmit CLI\n");
    EXPECT_EQ(Help("tx cli"), "Transmit CLI\ncli:-1:cli\n");
    EXPECT_EQ(Help("tx/cli"), "Transmit CLI\ncli:-1:cli\n");
    EXPECT_EQ(Help("nothing"), "% Unknown command: nothing\n");
    EXPECT_EQ(Help("sn", Console::kLevelUser), "% Unknown command: sn\n");
}

TEST_F(TreeTest, RemovingAPathOrAnOwnerPrunesEmptyNodes) {
    static char owner[] = "owner";
    static char other[] = "other";
    Console::Command mine = Cmd("m");
    mine.m_context = owner;
    Console::Command theirs = Cmd("t");
    theirs.m_context = other;
    ASSERT_TRUE(m_tree.Register("a/b/c", mine));
    ASSERT_TRUE(m_tree.Register("a/d", theirs));
    ASSERT_TRUE(m_tree.Register("e", mine));
    EXPECT_EQ(m_tree.RemoveContext(owner), 2u);
    EXPECT_EQ(m_tree.Root().Child("a")->Child("b"), nullptr);
    EXPECT_EQ(m_tree.Root().Child("e"), nullptr);
    EXPECT_FALSE(m_tree.Remove("a/b/c"));
    EXPECT_TRUE(m_tree.Remove("a / d"));
    EXPECT_TRUE(m_tree.IsEmpty());
}

CommandTree* g_tree = nullptr;

int ClearingHandler(void*, Writable* out, int argc, const char* const argv[]) {
    g_tree->Clear();
    // argv and the tree's strings must outlive the clearing.
    out->Printf("%d %s %s\n", argc, argv[0], argv[1]);
    return 0;
}

TEST_F(TreeTest, AHandlerMayClearTheTreeUnderItself) {
    g_tree = &m_tree;
    Console::Command command;
    command.m_handler = &ClearingHandler;
    ASSERT_TRUE(m_tree.Register("deep/clear", command));
    ASSERT_TRUE(m_tree.Register("other", Cmd("o")));
    EXPECT_EQ(Run("deep clear now"), "2 clear now\n");
    EXPECT_TRUE(m_tree.IsEmpty());
    EXPECT_EQ(Run("other"), "% Unknown command: other\n");
    g_tree = nullptr;
}

TEST_F(TreeTest, DumpAllShowsEveryCommand) {
    ASSERT_TRUE(m_tree.Register("tx/cli", Cmd("c", 4, true, "Transmit CLI")));
    ASSERT_TRUE(m_tree.Register("sn", Cmd("s", 0xFFFFFFFE, false, "Show modem serial number")));
    m_tree.DumpAll(&m_out);
    EXPECT_EQ(m_out.Take(),
              "sn                               0xFFFFFFFE -     Show modem serial number\n"
              "tx/cli                           0x00000004 debug Transmit CLI\n");
}

TEST(ConsoleRegistrationTest, GlobalFunctionsShareOneTree) {
    ConsoleClearCommands();
    static char context[] = "g";
    EXPECT_TRUE(ConsoleRegisterCommand(4, &Record, context, "a/b", "help", false));
    EXPECT_TRUE(ConsoleAddCommand(context, "c", &Record, "help", 4, false));
    EXPECT_FALSE(ConsoleAddCommand(context, "", &Record, "help", 4, false));
    EXPECT_EQ(ConsoleRemoveCommands(context), 2u);
    EXPECT_TRUE(Console::GlobalCommandTree().IsEmpty());
    EXPECT_TRUE(ConsoleRegisterCommand(4, &Record, context, "x", "help", false));
    EXPECT_TRUE(ConsoleRemoveCommand("x"));
    ConsoleClearCommands();
}

TEST(ConsoleUserTableTest, NamesAndLevels) {
    EXPECT_EQ(ConsoleUserTable::Lookup("user"), 2u);
    EXPECT_EQ(ConsoleUserTable::Lookup("admin"), 4u);
    EXPECT_EQ(ConsoleUserTable::Lookup("crypto"), 8u);
    EXPECT_EQ(ConsoleUserTable::Lookup("diagnostic"), 0x80000000u);
    EXPECT_EQ(ConsoleUserTable::Lookup("Admin"), 1u);
    EXPECT_EQ(ConsoleUserTable::Lookup(""), 1u);
    EXPECT_EQ(ConsoleUserTable::Lookup(nullptr), 1u);
    EXPECT_STREQ(ConsoleUserTable::NameOf(8), "crypto");
    EXPECT_EQ(ConsoleUserTable::NameOf(1), nullptr);
}

TEST(ConsoleReadNumberTest, HexDecimalAndRefusals) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"42", true, 42},
        {"+42", true, 42},
        {"-1", true, 0xFFFFFFFFu},
        {"-2147483648", true, 0x80000000u},
        {"-2147483649", false, 0},
        {"4294967295", true, 0xFFFFFFFFu},
        {"4294967296", false, 0},
        {"0x10", true, 16},
        {"0XfF", true, 255},
        {"0xFFFFFFFF", true, 0xFFFFFFFFu},
        {"0x100000000", false, 0},
        {"0x", false, 0},
        {"010", true, 10},  // decimal, not octal
        {"", false, 0},
        {"-", false, 0},
        {"12a", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"0x1g", false, 0},
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t out = 0xABCD;
        EXPECT_EQ(ConsoleReadNumber(c.text, out), c.ok) << (c.text ? c.text : "null");
        EXPECT_EQ(out, c.ok ? c.value : 0xABCDu) << (c.text ? c.text : "null");
    }
    int32_t signed_out = 5;
    EXPECT_TRUE(ConsoleReadNumber("-7", signed_out));
    EXPECT_EQ(signed_out, -7);
    EXPECT_FALSE(ConsoleReadNumber("x", signed_out));
    EXPECT_EQ(signed_out, -7);
}

}  // namespace
