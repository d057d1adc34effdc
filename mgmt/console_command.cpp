/*
 * Keeps console commands in a tree whose nodes are the elements of slash-separated paths, and runs
 * them from a line split into words. Register creates the nodes a path lacks, while Resolve walks
 * down the same nodes but passes only through those visible to the caller. Execute and Help both
 * build on Resolve and Call, and the free functions for registering and removing work on one
 * global tree. A node belongs to its parent's map, so a pointer to it is good only until the node
 * is removed or the tree cleared. User names and number parsing at the end do not touch the tree.
 */
#include "mgmt/console_command.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/core/trace.h"
#include "mgmt/console_texts.h"

namespace Console {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The range is half open, so a text of blanks alone ends with first equal to last and gives an
// empty string.
std::string Trim(const std::string& text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// Puts one space between words, so the spacing of the typed line is not restored.
std::string Join(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += word;
    }
    return line;
}

}  // namespace

CommandNode* CommandNode::Child(const std::string& name) const {
    auto at = m_children.find(name);
    return at == m_children.end() ? nullptr : at->second.get();
}

// One bit shared between the access mask and the caller's level is enough. A debug-only command
// needs the debug state as well.
bool CommandNode::Runs(uint32_t level, bool debug) const {
    if (!m_has_command) return false;
    if (m_command.m_debug_only && !debug) return false;
    return (EffectiveMask(m_command.m_access) & level) != 0;
}

// A node without a command of its own still shows when something below it can run, since it is the
// way there. Where nothing below can run, Resolve treats the node as if it did not exist.
bool CommandNode::Visible(uint32_t level, bool debug) const {
    if (Runs(level, debug)) return true;
    for (const auto& [name, child] : m_children)
        if (child->Visible(level, debug)) return true;
    return false;
}

// " a / b " gives "a" and "b". An empty element is refused, so "", "/a", "a/" and "a//b" all fail;
// out may then still hold the elements before the bad one.
bool CommandTree::SplitPath(const char* path, std::vector<std::string>& out) {
    out.clear();
    if (path == nullptr) return false;
    std::string rest(path);
    size_t start = 0;
    while (true) {
        const size_t slash = rest.find('/', start);
        std::string element = Trim(
            rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (element.empty()) return false;
        out.push_back(std::move(element));
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// There is no quoting: a quote mark is an ordinary character, and an argument cannot contain a
// blank.
std::vector<std::string> CommandTree::SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at])) ++at;
        const size_t start = at;
        while (at < line.size() && !IsBlank(line[at])) ++at;
        // Blanks at the end of the line would otherwise add an empty word.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

// Registering a path again replaces its command and leaves the nodes below it in place. The path
// is split in full before the tree is touched, so a bad one leaves no partial branch.
bool CommandTree::Register(const char* path, const Command& command) {
    if (command.m_handler == nullptr && command.m_session_handler == nullptr) return false;
    std::vector<std::string> elements;
    if (!SplitPath(path, elements)) {
        TraceLevelPrintf(0, "ConsoleRegisterCommand: bad path \"%s\"\n", path ? path : "(null)");
        return false;
    }
    CommandNode* node = &m_root;
    for (const std::string& element : elements) {
        // operator[] adds an empty slot for a new name, and the next line fills it before anyone
        // can meet a null child.
        std::unique_ptr<CommandNode>& child = node->m_children[element];
        if (!child) child = std::make_unique<CommandNode>(element);
        node = child.get();
    }
    node->m_has_command = true;
    node->m_command = command;
    return true;
}

bool CommandTree::Remove(const char* path) {
    std::vector<std::string> elements;
    if (!SplitPath(path, elements)) return false;
    // Remembers the way down, because pruning needs the parent of each node.
    std::vector<CommandNode*> chain{&m_root};
    for (const std::string& element : elements) {
        CommandNode* child = chain.back()->Child(element);
        if (!child) return false;
        chain.push_back(child);
    }
    CommandNode* node = chain.back();
    if (!node->m_has_command) return false;
    node->m_has_command = false;
    node->m_command = Command();
    // Prune the nodes that now hold nothing, from the bottom up.
    for (size_t i = chain.size() - 1; i > 0; --i) {
        // With "a/b/c" alone in the tree, removing it erases c, b and a. If "a/x" exists too, the
        // loop stops at a, which still has a child. Index 0 is the root, which is never erased.
        CommandNode* at = chain[i];
        if (at->m_has_command || !at->m_children.empty()) break;
        chain[i - 1]->m_children.erase(at->m_name);
    }
    return true;
}

uint32_t CommandTree::RemoveContext(const void* context) {
    // Depth first: clear matching commands, then drop the nodes left empty.
    struct Walk {
        static uint32_t Run(CommandNode& node, const void* context) {
            uint32_t count = 0;
            for (auto at = node.m_children.begin(); at != node.m_children.end();) {
                CommandNode& child = *at->second;
                // Children go first, so a node that loses its last child here can be dropped in
                // the same pass.
                count += Run(child, context);
                // Compares addresses only, so a null context removes the commands that were
                // registered with null.
                if (child.m_has_command && child.m_command.m_context == context) {
                    child.m_has_command = false;
                    child.m_command = Command();
                    ++count;
                }
                if (!child.m_has_command && child.m_children.empty())
                    at = node.m_children.erase(at);
                else
                    ++at;
            }
            return count;
        }
    };
    return Walk::Run(m_root, context);
}

void CommandTree::Clear() {
    // Moved out first: a destructor of the old tree never sees a half-empty one.
    std::map<std::string, std::unique_ptr<CommandNode>> old;
    old.swap(m_root.m_children);
    // Goes up before old is destroyed at the end of the function. Register and Remove leave this
    // count alone.
    ++m_generation;
}

// The first word may be a whole path, and all its elements must be found. Each later word goes one
// level down until one is no visible child; from there on the words are arguments. With
// "net/show/if" registered, "net/show if 3" consumes 2 words and leaves "3". An argument spelled
// like a visible child is therefore taken as that child. On failure consumed is not written.
CommandNode* CommandTree::Resolve(const std::vector<std::string>& words, const Caller& caller,
                                  size_t* consumed) const {
    if (words.empty()) return nullptr;
    std::vector<std::string> elements;
    if (!SplitPath(words[0].c_str(), elements)) return nullptr;
    const CommandNode* node = &m_root;
    for (const std::string& element : elements) {
        const CommandNode* child = node->Child(element);
        if (!child || !child->Visible(caller.m_level, caller.m_debug)) return nullptr;
        node = child;
    }
    size_t used = 1;
    while (used < words.size()) {
        const CommandNode* child = node->Child(words[used]);
        if (!child || !child->Visible(caller.m_level, caller.m_debug)) break;
        node = child;
        ++used;
    }
    if (consumed) *consumed = used;
    return const_cast<CommandNode*>(node);
}

int CommandTree::Call(const Command& command, const std::string& word,
                      const std::vector<std::string>& args, int argc, const Caller& caller) {
    // Copies: the handler may clear the tree or reuse the caller's words.
    const Command copy = command;
    const std::string first = word;
    std::vector<std::string> rest = args;
    std::vector<const char*> argv;
    // The pointers lead into first and rest, so neither may change until the handler returns. The
    // closing null is not counted in argc.
    argv.push_back(first.c_str());
    for (const std::string& arg : rest) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    // The session handler wins if a command has both.
    if (copy.m_session_handler) {
        return copy.m_session_handler(copy.m_context, caller.m_session, argc, argv.data());
    }
    return copy.m_handler(copy.m_context, caller.m_out, argc, argv.data());
}

// Returns the handler's result, but also 0 for an empty line, an unknown command or a listing, so
// 0 does not prove that a handler ran.
int CommandTree::Execute(const std::vector<std::string>& words, const Caller& caller) {
    if (words.empty()) return 0;
    size_t consumed = 0;
    const CommandNode* node = Resolve(words, caller, &consumed);
    if (!node) {
        if (caller.m_out) caller.m_out->Printf(Texts::kUnknownCommand, Join(words).c_str());
        return 0;
    }
    if (!node->Runs(caller.m_level, caller.m_debug)) {
        // Words left over after a node that cannot run mean a mistyped command; with none left,
        // the caller named a group and gets its list.
        if (consumed < words.size()) {
            if (caller.m_out) caller.m_out->Printf(Texts::kUnknownCommand, Join(words).c_str());
        } else {
            ListChildren(*node, caller);
        }
        return 0;
    }
    const std::vector<std::string> args(words.begin() + long(consumed), words.end());
    // argc counts the command's own name, so a command without arguments gets 1.
    return Call(node->GetCommand(), node->Name(), args, int(args.size() + 1), caller);
}

void CommandTree::ListChildren(const CommandNode& node, const Caller& caller) const {
    if (!caller.m_out) return;
    for (const auto& [name, child] : node.Children()) {
        if (!child->Visible(caller.m_level, caller.m_debug)) continue;
        // A child that is visible just for what lies below it is listed with an empty help text,
        // so its own command is not described to a caller who may not run it.
        const char* help =
            child->Runs(caller.m_level, caller.m_debug) ? child->GetCommand().m_help.c_str() : "";
        caller.m_out->Printf(Texts::kHelpLine, name.c_str(), help);
    }
}

void CommandTree::Help(const std::vector<std::string>& args, const Caller& caller) {
    if (args.empty()) {
        ListChildren(m_root, caller);
        // These two words are printed from fixed texts, after the entries of the tree and without
        // a check of the level.
        if (caller.m_out) {
            caller.m_out->Printf(Texts::kHelpLine, Texts::kExitWord, Texts::kExitHelp);
            caller.m_out->Printf(Texts::kHelpLine, Texts::kHelpWord, Texts::kHelpHelp);
        }
        return;
    }
    size_t consumed = 0;
    const CommandNode* node = Resolve(args, caller, &consumed);
    // Stricter than Execute: help takes no arguments, so each word must name a node.
    if (!node || consumed < args.size()) {
        if (caller.m_out) caller.m_out->Printf(Texts::kUnknownCommand, Join(args).c_str());
        return;
    }
    if (!node->Runs(caller.m_level, caller.m_debug)) {
        ListChildren(*node, caller);
        return;
    }
    if (caller.m_out) caller.m_out->Printf("%s\n", node->GetCommand().m_help.c_str());
    // The handler is called as well, with argc -1 and just its name in argv, so that it can print
    // more. Every handler must therefore check argc before it acts.
    Call(node->GetCommand(), node->Name(), {}, -1, caller);
}

// Visits a parent before its children and siblings in the sorted order of the map, without regard
// to access. The maps are walked live, so fn must not add or remove commands.
void CommandTree::ForEach(void (*fn)(const std::string&, const Command&, void*), void* arg) const {
    struct Walk {
        static void Run(const CommandNode& node, const std::string& prefix,
                        void (*fn)(const std::string&, const Command&, void*), void* arg) {
            for (const auto& [name, child] : node.Children()) {
                // Built without a leading slash, so the path can be passed back to Remove.
                const std::string path = prefix.empty() ? name : prefix + "/" + name;
                if (child->HasCommand()) fn(path, child->GetCommand(), arg);
                Run(*child, path, fn, arg);
            }
        }
    };
    Walk::Run(m_root, "", fn, arg);
}

void CommandTree::DumpAll(Writable* out) const {
    if (!out) return;
    // A lambda without captures converts to the plain function pointer ForEach takes, which is why
    // out travels through arg.
    ForEach(
        [](const std::string& path, const Command& command, void* arg) {
            static_cast<Writable*>(arg)->Printf(Texts::kDumpAllLine, path.c_str(), command.m_access,
                                                command.m_debug_only ? "debug" : "-",
                                                command.m_help.c_str());
        },
        out);
}

CommandTree& GlobalCommandTree() {
    // Created on first use, so commands can be registered even while other static objects are
    // being constructed.
    static CommandTree tree;
    return tree;
}

}  // namespace Console

namespace {

bool Add(uint32_t access, ConsoleHandler handler, ConsoleSessionHandler session_handler,
         void* context, const char* path, const char* help, bool debug_only) {
    Console::Command command;
    command.m_handler = handler;
    command.m_session_handler = session_handler;
    command.m_context = context;
    // A std::string must not be built from a null pointer, so missing help becomes an empty text.
    command.m_help = help ? help : "";
    command.m_access = access;
    command.m_debug_only = debug_only;
    return Console::GlobalCommandTree().Register(path, command);
}

}  // namespace

bool ConsoleRegisterCommand(uint32_t access, ConsoleHandler handler, void* context,
                            const char* path, const char* help, bool debug_only) {
    return Add(access, handler, nullptr, context, path, help, debug_only);
}

bool ConsoleRegisterCommand(uint32_t access, ConsoleSessionHandler handler, void* context,
                            const char* path, const char* help, bool debug_only) {
    return Add(access, nullptr, handler, context, path, help, debug_only);
}

// Does the same as ConsoleRegisterCommand with the parameters in another order.
bool ConsoleAddCommand(void* context, const char* path, ConsoleHandler handler, const char* help,
                       uint32_t access, bool debug_only) {
    return Add(access, handler, nullptr, context, path, help, debug_only);
}

bool ConsoleAddCommand(void* context, const char* path, ConsoleSessionHandler handler,
                       const char* help, uint32_t access, bool debug_only) {
    return Add(access, nullptr, handler, context, path, help, debug_only);
}

bool ConsoleRemoveCommand(const char* path) { return Console::GlobalCommandTree().Remove(path); }

uint32_t ConsoleRemoveCommands(const void* context) {
    return Console::GlobalCommandTree().RemoveContext(context);
}

void ConsoleClearCommands() { Console::GlobalCommandTree().Clear(); }

namespace {

struct UserEntry {
    const char* m_name;
    uint32_t m_level;
};

constexpr UserEntry kUsers[] = {
    {"user", Console::kLevelUser},
    {"admin", Console::kLevelAdmin},
    {"crypto", Console::kLevelCrypto},
    {"diagnostic", Console::kLevelDiagnostic},
};

}  // namespace

// The name must match exactly, including case.
uint32_t ConsoleUserTable::Lookup(const char* name) {
    if (name == nullptr) return Console::kLevelUnknown;
    for (const UserEntry& entry : kUsers)
        if (std::strcmp(entry.m_name, name) == 0) return entry.m_level;
    return Console::kLevelUnknown;
}

// Compares the whole value and not single bits, so a mix of levels that is no entry itself gives
// null.
const char* ConsoleUserTable::NameOf(uint32_t level) {
    for (const UserEntry& entry : kUsers)
        if (entry.m_level == level) return entry.m_name;
    return nullptr;
}

namespace {

// The value as 64 bits, within [-2^31, 2^32 - 1]; false otherwise.
bool ReadNumber(const char* text, int64_t& out) {
    if (text == nullptr || *text == '\0') return false;
    const char* at = text;
    int64_t value = 0;
    // A sign cannot precede the prefix: "-0x10" goes down the decimal path and fails at the x. A
    // leading zero alone does not mean octal, so "010" is 10.
    if (at[0] == '0' && (at[1] == 'x' || at[1] == 'X')) {
        at += 2;
        if (*at == '\0') return false;
        for (; *at; ++at) {
            int digit;
            if (*at >= '0' && *at <= '9')
                digit = *at - '0';
            else if (*at >= 'a' && *at <= 'f')
                digit = *at - 'a' + 10;
            else if (*at >= 'A' && *at <= 'F')
                digit = *at - 'A' + 10;
            else
                return false;
            value = value * 16 + digit;
            // Tested after every digit, so value never gets far past 32 bits and the 64-bit sum
            // cannot overflow however long the text is.
            if (value > 0xFFFFFFFFll) return false;
        }
        out = value;
        return true;
    }
    bool negative = false;
    if (*at == '+' || *at == '-') {
        negative = *at == '-';
        ++at;
    }
    if (*at == '\0') return false;
    for (; *at; ++at) {
        if (*at < '0' || *at > '9') return false;
        value = value * 10 + (*at - '0');
        if (value > 0xFFFFFFFFll) return false;
    }
    if (negative) {
        // The negative side goes one further than the positive side of an int32_t: "-2147483648"
        // passes and "-2147483649" does not.
        if (value > 0x80000000ll) return false;
        value = -value;
    }
    out = value;
    return true;
}

}  // namespace

// Accepts the upper half of the unsigned range too and keeps the bits, so "0xFFFFFFFF" gives -1.
// On failure out is left as it was.
bool ConsoleReadNumber(const char* text, int32_t& out) {
    int64_t value;
    if (!ReadNumber(text, value)) return false;
    out = int32_t(uint32_t(value));
    return true;
}

// Negative input wraps, so "-1" gives 0xFFFFFFFF.
bool ConsoleReadNumber(const char* text, uint32_t& out) {
    int64_t value;
    if (!ReadNumber(text, value)) return false;
    out = uint32_t(value);
    return true;
}
