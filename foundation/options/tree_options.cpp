/*
 * Reads XML through expat into a tree of named nodes with values, and writes such a tree back as
 * indented XML. ParseControlContext owns the parser and a stack of borrowed readers; expat's
 * callbacks reach it through the user pointer, and it hands events to the reader on top. A
 * TreeOptions node is itself a reader: a nested start tag adds a child and pushes it, and the
 * matching end tag pops it. Once the context has failed, later events are dropped and the first
 * message stands. Nodes own their children and point back to their parent.
 */
#include "foundation/options/tree_options.h"

#include <expat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/core/text_helpers.h"

namespace {

constexpr int kReadBufferSize = 1000;

void XMLCALL OnStartElement(void* user, const XML_Char* name, const XML_Char** attributes) {
    static_cast<ParseControlContext*>(user)->StartElement(name, attributes);
}

void XMLCALL OnEndElement(void* user, const XML_Char* name) {
    static_cast<ParseControlContext*>(user)->EndElement(name);
}

void XMLCALL OnCharacterData(void* user, const XML_Char* text, int length) {
    static_cast<ParseControlContext*>(user)->HandleContent(text, length);
}

// In runs: each line of a tree nested hundreds deep carries as many tabs.
void AppendTabs(Morvane::string& out, uint32_t count) {
    static constexpr uint32_t kRun = 64;
    static const std::string tabs(kRun, '\t');
    // With count 130 this appends 64 tabs twice and leaves 2.
    for (; count > kRun; count -= kRun) out.Append(tabs.c_str());
    // Pointing into the tail of the run gives exactly count tabs: for 2 it starts at index 62, for
    // 0 at the terminator, which appends nothing.
    out.Append(tabs.c_str() + (kRun - count));
}

// A tag of the name as it stands, without a format to scan.
void AppendTag(Morvane::string& out, const char* open, const char* name, const char* close) {
    out.Append(open);
    out.Append(name);
    out.Append(close);
}

// The five characters that would end or confuse markup, as predefined
// entities; every other byte is copied in runs.
void AppendEscaped(Morvane::string& out, const char* text) {
    // Start of the bytes not yet copied. For "a<b" the run "a" goes out at '<', then the entity,
    // and "b" goes out when the terminator is reached.
    const char* run = text;
    for (const char* p = text;; ++p) {
        const char* entity = nullptr;
        switch (*p) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            case '\'':
                entity = "&apos;";
                break;
            case '\0':
                break;
            default:
                // Goes on with the for loop, not the switch, so an ordinary byte just lengthens
                // the run.
                continue;
        }
        if (p > run) out.Append(run, static_cast<uint32_t>(p - run));
        // No entity here means the terminator was reached, and the last run is already out.
        if (!entity) return;
        out.Append(entity);
        run = p + 1;
    }
}

}  // namespace

namespace Morvane {

// ---------------------------------------------------------------------------
// SAXReaderIf

void SAXReaderIf::StartElement(ParseControlContext*, const char*, const char**) {}
// The defaults ignore their events. Popping is left to the reader, so one that keeps this
// EndElement stays on top of the stack through nested elements.
void SAXReaderIf::EndElement(ParseControlContext*, const char*) {}
void SAXReaderIf::CharacterData(ParseControlContext*, const char*, int) {}
void SAXReaderIf::ChildDone(ParseControlContext*, SAXReaderIf*) {}

// Each of these three calls uses a context of its own, so no stack or failure carries over from an
// earlier parse. The error is written only when the parse fails; on success it keeps what it held.
bool SAXReaderIf::ParseString(SAXReaderIf* reader, const char* text, string& error) {
    ParseControlContext context;
    if (context.ParseText(reader, text)) return true;
    error = context.GetError();
    return false;
}

bool SAXReaderIf::ParseFile(SAXReaderIf* reader, const char* path, string& error) {
    ParseControlContext context;
    if (context.ParseFile(reader, path)) return true;
    error = context.GetError();
    return false;
}

bool SAXReaderIf::ParseStream(SAXReaderIf* reader, FILE* stream, string& error) {
    ParseControlContext context;
    if (context.ParseStream(reader, stream)) return true;
    error = context.GetError();
    return false;
}

// ---------------------------------------------------------------------------
// TreeOptions

bool TreeOptions::NameLess::operator()(const string& a, const string& b) const {
    // Plain byte order, so case matters: "B" sorts before "a", and "a" and "A" are different
    // names.
    return strcmp(a.c_str(), b.c_str()) < 0;
}

TreeOptions::TreeOptions() : m_child_count(0), m_parent(nullptr) {}

TreeOptions::TreeOptions(const char* name) : m_name(name), m_child_count(0), m_parent(nullptr) {}

// Copies the whole subtree, since each child is copied through this same constructor. The copy
// starts without a parent, whatever the parent of other; whoever inserts it sets that.
TreeOptions::TreeOptions(const TreeOptions& other)
    : SAXReaderIf(other),
      m_value(other.m_value),
      m_name(other.m_name),
      m_child_count(0),
      m_parent(nullptr) {
    CopyChildrenFrom(other, m_children);
    m_child_count = static_cast<uint32_t>(m_children.size());
    AdoptChildren();
}

// Takes over the value and children but keeps its own name and parent, so the key under which the
// parent holds this node still fits.
TreeOptions& TreeOptions::operator=(const TreeOptions& other) {
    if (this == &other) return *this;
    // Copy first: other may be a node of this very subtree.
    Children copied;
    CopyChildrenFrom(other, copied);
    string value = other.m_value;
    // The old children now live in copied until the return, so other stays valid even when it is
    // one of them.
    m_children.swap(copied);
    m_child_count = static_cast<uint32_t>(m_children.size());
    m_value = value;
    AdoptChildren();
    return *this;
}

TreeOptions::~TreeOptions() = default;

void TreeOptions::CopyChildrenFrom(const TreeOptions& other, Children& into) const {
    // The source is walked in key order, so each new entry belongs at the end and the hint spares
    // a search. The copies have no parent until AdoptChildren runs.
    for (const auto& [key, child] : other.m_children)
        into.emplace_hint(into.end(), key, std::make_unique<TreeOptions>(*child));
}

// Both ways of adding a child end here, where the parent link, the key and m_child_count are set
// together. The key is taken from the child's name, so the name must be final by now. The returned
// pointer is borrowed; this node owns the child.
TreeOptions* TreeOptions::Insert(std::unique_ptr<TreeOptions> child) {
    child->m_parent = this;
    TreeOptions* added = child.get();
    m_children.emplace(added->m_name, std::move(child));
    m_child_count = static_cast<uint32_t>(m_children.size());
    return added;
}

TreeOptions* TreeOptions::AddChild(const char* name) {
    // One copy of the trimmed name, shared by the node and its key.
    const char* begin = name ? name : "";
    const char* end = begin + strlen(begin);
    TrimBlanks(&begin, &end);
    auto child = std::make_unique<TreeOptions>();
    child->m_name = string(begin, static_cast<uint32_t>(end - begin));
    return Insert(std::move(child));
}

TreeOptions* TreeOptions::AddChild(const char* name, const char* value) {
    TreeOptions* child = AddChild(name);
    child->m_value = string(value);
    return child;
}

// The copy is complete before the insert begins, so node may be this node or one of its ancestors.
TreeOptions* TreeOptions::AddChildCopy(const TreeOptions& node) {
    return Insert(std::make_unique<TreeOptions>(node));
}

TreeOptions* TreeOptions::FindChild(const char* name) {
    return const_cast<TreeOptions*>(FindChildConst(name));
}

const TreeOptions* TreeOptions::FindChildConst(const char* name) const {
    return FindChildNConst(name, 0);
}

TreeOptions* TreeOptions::FindChildN(const char* name, uint32_t n) {
    return const_cast<TreeOptions*>(FindChildNConst(name, n));
}

// Counts from 0 among the children of the same name. With two of them, n = 1 gives the second and
// n = 2 runs off the range and returns null. A null name is looked up as the empty one.
const TreeOptions* TreeOptions::FindChildNConst(const char* name, uint32_t n) const {
    auto [it, end] = m_children.equal_range(string::Borrow(name ? name : ""));
    for (; it != end; ++it, --n) {
        if (n == 0) return it->second.get();
    }
    return nullptr;
}

uint32_t TreeOptions::CountChildren(const char* name) const {
    return static_cast<uint32_t>(m_children.count(string::Borrow(name ? name : "")));
}

// Walks one child name per step, taking the first match each time: "a/b" finds a under this node,
// then b under a. A missing step gives an empty string, which can't be told from a node whose
// value is empty. An empty step, as after a trailing slash, looks for a child with an empty name.
string TreeOptions::GetValueAt(const char* path) const {
    if (!path) return string();
    const TreeOptions* node = this;
    const char* step = path;
    for (;;) {
        const char* slash = strchr(step, '/');
        uint32_t length = static_cast<uint32_t>(slash ? slash - step : strlen(step));
        node = node->FindChildConst(string(step, length).c_str());
        if (!node) return string();
        if (!slash) return node->m_value;
        step = slash + 1;
    }
}

string TreeOptions::ToXml(uint32_t depth) const {
    string out;
    AppendXml(out, depth);
    return out;
}

// A leaf stays on one line, while a node with children puts its value on a line of its own, one
// level deeper. Node a with value x and a child b of value 1 gives, at depth 0, the lines <a>, tab
// x, tab <b>1</b> and </a>. It calls itself once per level of the tree.
void TreeOptions::AppendXml(string& out, uint32_t depth) const {
    bool has_children = !m_children.empty();
    AppendTabs(out, depth);
    AppendTag(out, "<", m_name.c_str(), ">");
    if (has_children) out.AppendChar('\n');
    if (!m_value.IsEmpty()) {
        if (has_children) AppendTabs(out, depth + 1);
        AppendEscaped(out, m_value.c_str());
        if (has_children) out.AppendChar('\n');
    }
    for (const auto& entry : m_children) entry.second->AppendXml(out, depth + 1);
    if (has_children) AppendTabs(out, depth);
    AppendTag(out, "</", m_name.c_str(), ">\n");
}

// Each copied child has fixed its own subtree already.
void TreeOptions::AdoptChildren() {
    for (auto& entry : m_children) entry.second->m_parent = this;
}

// Resets the links of the whole subtree, where AdoptChildren does only the direct children.
void TreeOptions::FixParents() {
    for (auto& entry : m_children) {
        entry.second->m_parent = this;
        entry.second->FixParents();
    }
}

void TreeOptions::SetName(const char* name) {
    // Stored as given, without the trimming that AddChild does.
    string renamed(name);
    if (m_parent) {
        Children& siblings = m_parent->m_children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            // Searched by address, since siblings may share the name.
            if (it->second.get() != this) continue;
            // A key can't change inside the map, so the entry is taken out, given its new key and
            // put back. The node itself doesn't move, and pointers to it stay valid. Changing
            // m_name alone would leave the parent finding it under the old name.
            auto handle = siblings.extract(it);
            handle.key() = renamed;
            siblings.insert(std::move(handle));
            break;
        }
    }
    m_name = renamed;
}

void TreeOptions::SetValue(const char* value) { m_value = string(value); }

// Destroys the subtrees below, so pointers got earlier from AddChild or the Find calls into them
// are no longer valid.
void TreeOptions::RemoveChildren() {
    m_children.clear();
    m_child_count = 0;
}

// For <a><b>x</b></a>, a names the tree already on the stack, b becomes a pushed child, x goes to
// b, the end of b pops it and the end of a empties the stack.
void TreeOptions::StartElement(ParseControlContext* context, const char* name, const char**) {
    if (!context->IsRootSeen()) {
        // The root element fills the tree handed to the parse.
        m_name = string(name);
        context->SetRootSeen();
        return;
    }
    context->Push(AddChild(name));
}

void TreeOptions::EndElement(ParseControlContext* context, const char*) {
    SAXReaderIf* done = context->Pop();
    // After the root's end tag nothing is left below, so nobody is told.
    if (SAXReaderIf* below = context->Top()) below->ChildDone(context, done);
}

// The text comes with a length and no terminator, and expat may split one stretch of text over
// several calls, so each piece is appended to the value rather than replacing it.
void TreeOptions::CharacterData(ParseControlContext*, const char* text, int length) {
    if (length <= 0) return;
    // Trimmed where expat holds it: a document's text comes line by line.
    const char* end = static_cast<const char*>(memchr(text, '\0', static_cast<size_t>(length)));
    if (!end) end = text + length;
    TrimBlanks(&text, &end);
    m_value.Append(text, static_cast<uint32_t>(end - text));
}

}  // namespace Morvane

// ---------------------------------------------------------------------------
// ParseControlContext

ParseControlContext::ParseControlContext()
    : m_parser(nullptr), m_failed(0), m_root_seen(0), m_depth(0) {}

ParseControlContext::~ParseControlContext() {
    if (m_parser) XML_ParserFree(m_parser);
}

// Makes a new parser for each parse, as an expat parser that has finished a document can't take
// another without a reset. The flags are cleared only once the parser exists; a failure to create
// it stays recorded.
bool ParseControlContext::Init() {
    if (m_parser) {
        XML_ParserFree(m_parser);
        m_parser = nullptr;
    }
    m_parser = XML_ParserCreate("UTF-8");
    if (!m_parser) {
        Fail("failed to create parser");
        return false;
    }
    // The callbacks cast this pointer back to the context, so it must stay at its address while
    // the parse runs.
    XML_SetUserData(m_parser, this);
    XML_SetElementHandler(m_parser, OnStartElement, OnEndElement);
    XML_SetCharacterDataHandler(m_parser, OnCharacterData);
    m_failed = 0;
    m_root_seen = 0;
    m_depth = 0;
    return true;
}

bool ParseControlContext::ParseFile(Morvane::SAXReaderIf* reader, const char* path) {
    // Cleared before the first check, because Fail ignores a second failure: a flag left from an
    // earlier parse would swallow the message below.
    m_failed = 0;
    if (!path || !*path) {
        Fail("empty arg for path");
        return false;
    }
    if (!Init()) return false;
    FILE* file = fopen(path, "re");
    if (!file) {
        Fail(Morvane::string::Format("Failed to open\"%s\": %s", path, strerror(errno)));
        return false;
    }
    // With a null reader the stack gains nothing, and on an empty stack the first element fails
    // the parse.
    if (reader) Push(reader);
    ReadLoop(file);
    fclose(file);
    return !IsFailed();
}

// The stream stays open and belongs to the caller, unlike the file that ParseFile opens and closes
// itself.
bool ParseControlContext::ParseStream(Morvane::SAXReaderIf* reader, FILE* stream) {
    m_failed = 0;
    if (!stream) {
        Fail("empty arg for stream");
        return false;
    }
    if (!Init()) return false;
    if (reader) Push(reader);
    ReadLoop(stream);
    return !IsFailed();
}

// Feeds expat until a read returns nothing, and that empty read is passed on as the final piece. A
// file of 2500 bytes takes four rounds: 1000, 1000, 500 and 0. Without the last one expat would
// not report a document that breaks off early.
bool ParseControlContext::ReadLoop(FILE* stream) {
    size_t offset = 0;
    for (;;) {
        void* buffer = XML_GetBuffer(m_parser, kReadBufferSize);
        if (!buffer) {
            Fail("failed to XML_GetBuffer");
            break;
        }
        size_t got = fread(buffer, 1, kReadBufferSize, stream);
        if (got < static_cast<size_t>(kReadBufferSize) && ferror(stream)) {
            // What was read may be cut anywhere; parsing it would only add a
            // second, misleading failure.
            Fail(Morvane::string::Format("Failed to read from file: %s", strerror(errno)));
            break;
        }
        // Expat takes a document that starts 00 3C, 3C 00 or with a UTF-16
        // mark for UTF-16 whatever encoding it is given, and would accept
        // names that our UTF-8 writer cannot give back. UTF-16 markup always
        // holds a NUL byte and UTF-8 XML never does, so a NUL refuses both.
        if (const void* nul = memchr(buffer, 0, got)) {
            // The offset counts from the first byte read, not from the buffer: index 5 in the
            // second full buffer is reported as 1005.
            size_t at = offset + static_cast<size_t>(static_cast<const char*>(nul) -
                                                     static_cast<const char*>(buffer));
            Fail(Morvane::string::Format("NUL byte at offset %zu: the document is not UTF-8 text",
                                         at));
            break;
        }
        offset += got;
        if (XML_ParseBuffer(m_parser, static_cast<int>(got), got == 0) == XML_STATUS_ERROR)
            FailParse("XML_ParseBuffer");
        if (IsFailed() || got == 0) break;
    }
    return !IsFailed();
}

bool ParseControlContext::ParseText(Morvane::SAXReaderIf* reader, const char* text) {
    m_failed = 0;
    if (!Init()) return false;
    if (reader) Push(reader);
    // A null text is parsed as an empty document, which expat rejects for having no root element.
    if (!text) text = "";
    size_t length = strlen(text);
    // XML_Parse takes its length as an int, so a longer text must be refused before the cast.
    if (length > INT32_MAX) {
        Fail("text too long to parse");
        return false;
    }
    if (XML_Parse(m_parser, text, static_cast<int>(length), 1) == XML_STATUS_ERROR)
        FailParse("XML_Parse");
    return !IsFailed();
}

// When a callback has already failed the context, expat reports an abort and this is still called,
// but Fail keeps the earlier and more telling message.
void ParseControlContext::FailParse(const char* call) {
    Fail(Morvane::string::Format("failed to %s at line %d: %s", call, CurrentLine(),
                                 XML_ErrorString(XML_GetErrorCode(m_parser))));
}

void ParseControlContext::StartElement(const char* name, const char** attributes) {
    if (IsFailed()) return;
    // The check comes before the count, so kMaxDepth nested elements pass and the next one fails.
    // For a parsed tree this also bounds the recursion in copying, writing and destroying it.
    if (m_depth >= kMaxDepth) {
        Fail(Morvane::string::Format("elements nested deeper than %u levels at line %d",
                                     static_cast<unsigned>(kMaxDepth), CurrentLine()));
        return;
    }
    ++m_depth;
    Morvane::SAXReaderIf* reader = Top();
    if (!reader) {
        Fail("current parse context has gone empty [ParseControlContext::StartElement]");
        return;
    }
    reader->StartElement(this, name, attributes);
}

void ParseControlContext::EndElement(const char* name) {
    // Expat may still deliver an event after it is stopped, such as the end of an empty element
    // whose start failed, so the handlers test the flag themselves.
    if (IsFailed()) return;
    if (m_depth > 0) --m_depth;
    Morvane::SAXReaderIf* reader = Top();
    if (!reader) {
        Fail("current parse context has gone empty [ParseControlContext::EndElement]");
        return;
    }
    reader->EndElement(this, name);
}

void ParseControlContext::HandleContent(const char* text, int length) {
    if (IsFailed()) return;
    Morvane::SAXReaderIf* reader = Top();
    if (!reader) {
        Fail("current parse context has gone empty [ParseControlContext::HandleContent]");
        return;
    }
    reader->CharacterData(this, text, length);
}

void ParseControlContext::Push(Morvane::SAXReaderIf* reader) {
    m_readers.PushFront(new Dlist<Morvane::SAXReaderIf*>::Node(reader));
}

Morvane::SAXReaderIf* ParseControlContext::Pop() {
    Dlist<Morvane::SAXReaderIf*>::Node* top = m_readers.First();
    if (!top) return nullptr;
    // The reader is read out before its list node is deleted. Only the node goes; the reader
    // belongs to someone else, for a child to its parent node.
    Morvane::SAXReaderIf* reader = top->m_value;
    delete top;  // unlinks itself
    return reader;
}

Morvane::SAXReaderIf* ParseControlContext::Top() const {
    Dlist<Morvane::SAXReaderIf*>::Node* top = m_readers.First();
    return top ? top->m_value : nullptr;
}

// The flag is set before the parser is stopped, and from then on the handlers ignore what still
// arrives. The parser may be null here, as when Init could not create one.
void ParseControlContext::Fail(const Morvane::string& text) {
    if (IsFailed()) return;
    m_failed = 1;
    m_error = text;
    // The events still queued in the current buffer would be dropped anyway.
    if (m_parser) XML_StopParser(m_parser, XML_FALSE);
}

int ParseControlContext::CurrentLine() const {
    return m_parser ? static_cast<int>(XML_GetCurrentLineNumber(m_parser)) : 0;
}
