// The console's command tree and the registration every subsystem uses.
//
// Commands sit at '/'-separated paths ("tx/cli"); registering creates the
// missing nodes, trims blanks and tabs around each element, refuses empty
// elements and replaces a command already at the path. An operator types a
// path as words ("tx cli 3") or with '/' ("tx/cli 3"); the handler receives
// the words from the command's own one on, argv[0] being the last path word.
//
// A command runs for a session when its access mask shares a bit with the
// session's level (mask 0 counts as kAccessDefault); a debug-only command
// exists only for a session in debug mode. Commands a session may not run are
// hidden from it: they answer as unknown and help does not list them.
//
// The tree may be cleared or changed from inside a running handler: dispatch
// copies what it needs before the call and touches no node after it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/command_hook.h"

class Writable;

namespace Console {

class Session;

// Access levels of sessions, one bit each, and the masks built from them.
inline constexpr uint32_t kLevelUnknown = 0x1;  // a name the user table does not hold
inline constexpr uint32_t kLevelUser = 0x2;
inline constexpr uint32_t kLevelAdmin = 0x4;
inline constexpr uint32_t kLevelCrypto = 0x8;
inline constexpr uint32_t kLevelNobody = 0x10000000;  // no user has it
inline constexpr uint32_t kLevelDiagnostic = 0x80000000;
inline constexpr uint32_t kAccessDefault = 0xEFFFFFFE;  // every level but bits 0 and 28
inline constexpr uint32_t kAccessAll = 0xFFFFFFFE;

// The mask a command is checked with: 0 ("no access flags") is the default.
inline constexpr uint32_t EffectiveMask(uint32_t mask) { return mask ? mask : kAccessDefault; }

}  // namespace Console

// Handlers: the foundation's take any Writable, the console's own the session.
// argc < 0 asks the handler for its help.
using ConsoleHandler = CommandHandler;
using ConsoleSessionHandler = int (*)(void* context, Console::Session* session, int argc,
                                      const char* const argv[]);

namespace Console {

struct Command {
    ConsoleHandler m_handler = nullptr;
    ConsoleSessionHandler m_session_handler = nullptr;
    void* m_context = nullptr;
    std::string m_help;
    uint32_t m_access = 0;
    bool m_debug_only = false;
};

class CommandNode {
  public:
    explicit CommandNode(std::string name) : m_name(std::move(name)) {}

    const std::string& Name() const { return m_name; }
    bool HasCommand() const { return m_has_command; }
    const Command& GetCommand() const { return m_command; }
    const std::map<std::string, std::unique_ptr<CommandNode>>& Children() const {
        return m_children;
    }
    CommandNode* Child(const std::string& name) const;
    // Whether this command may run for the level and mode.
    bool Runs(uint32_t level, bool debug) const;
    // Whether the node or a node below it runs for the level and mode.
    bool Visible(uint32_t level, bool debug) const;

  private:
    friend class CommandTree;
    std::string m_name;
    bool m_has_command = false;
    Command m_command;
    // By name, so listings come out sorted.
    std::map<std::string, std::unique_ptr<CommandNode>> m_children;
};

// Who runs a command: where its output goes, and with what rights.
struct Caller {
    Writable* m_out = nullptr;
    Session* m_session = nullptr;  // null for callers without a session (tests)
    uint32_t m_level = 0;
    bool m_debug = false;
};

class CommandTree {
  public:
    CommandTree() : m_root("") {}

    // Splits a path into trimmed elements; false for a null path or an empty
    // element.
    static bool SplitPath(const char* path, std::vector<std::string>& out);
    // Splits a typed line into words at blanks and tabs.
    static std::vector<std::string> SplitWords(const std::string& line);

    bool Register(const char* path, const Command& command);
    // Removes the command at the path and the nodes it leaves empty; false
    // when there is none.
    bool Remove(const char* path);
    // Removes every command registered with the context; how many.
    uint32_t RemoveContext(const void* context);
    void Clear();
    bool IsEmpty() const { return m_root.m_children.empty(); }
    // Counts the clearings, so a registrar can tell its commands are gone.
    uint32_t Generation() const { return m_generation; }

    // The node the words name (first word may hold '/'), visible to the
    // caller, and how many words its path took; null when none.
    CommandNode* Resolve(const std::vector<std::string>& words, const Caller& caller,
                         size_t* consumed) const;
    // Runs the typed words: the command, a node's child listing, or the
    // unknown-command answer. Returns the handler's result, else 0.
    int Execute(const std::vector<std::string>& words, const Caller& caller);
    // "help" with its arguments: the caller's top level, a node's children,
    // or a command's help followed by its handler with argc -1.
    void Help(const std::vector<std::string>& args, const Caller& caller);
    // Every command with its path, mask, debug flag and help.
    void DumpAll(Writable* out) const;
    // Every command path with its command, depth first.
    void ForEach(void (*fn)(const std::string& path, const Command& command, void* arg),
                 void* arg) const;

    const CommandNode& Root() const { return m_root; }

  private:
    void ListChildren(const CommandNode& node, const Caller& caller) const;
    static int Call(const Command& command, const std::string& word,
                    const std::vector<std::string>& args, int argc, const Caller& caller);

    CommandNode m_root;
    uint32_t m_generation = 0;
};

// The console's one tree (Console::Manager's).
CommandTree& GlobalCommandTree();

}  // namespace Console

// Registration in the program's tree; false for a bad path or no handler.
bool ConsoleRegisterCommand(uint32_t access, ConsoleHandler handler, void* context,
                            const char* path, const char* help, bool debug_only);
bool ConsoleRegisterCommand(uint32_t access, ConsoleSessionHandler handler, void* context,
                            const char* path, const char* help, bool debug_only);
bool ConsoleAddCommand(void* context, const char* path, ConsoleHandler handler, const char* help,
                       uint32_t access, bool debug_only);
bool ConsoleAddCommand(void* context, const char* path, ConsoleSessionHandler handler,
                       const char* help, uint32_t access, bool debug_only);
// For an owner that goes away before the console.
bool ConsoleRemoveCommand(const char* path);
uint32_t ConsoleRemoveCommands(const void* context);
// Empties the tree; safe from inside a handler. "exit" and "help" stay: they
// live outside the tree.
void ConsoleClearCommands();

// The user names and their levels.
class ConsoleUserTable {
  public:
    // The level of the name, or Console::kLevelUnknown.
    static uint32_t Lookup(const char* name);
    // The name of a level, or null.
    static const char* NameOf(uint32_t level);
};

// "0x" followed by hexadecimal digits, or decimal with an optional sign; false
// (out unchanged) for null, empty, trailing characters or a value beyond 32
// bits. A negative decimal is stored as its 32-bit pattern in the unsigned form.
bool ConsoleReadNumber(const char* text, int32_t& out);
bool ConsoleReadNumber(const char* text, uint32_t& out);
