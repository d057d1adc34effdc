// XML option trees: board calibration tables, package manifests and the
// installed-package report are kept as small XML documents.
//
// Morvane::SAXReaderIf is the callback side of a SAX parse through expat; a
// ParseControlContext drives one parse and keeps a stack of readers, so each
// element's events reach the reader responsible for it. Morvane::TreeOptions
// is the reader that builds a tree of named nodes with text values and writes
// it back as indented XML.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"

struct XML_ParserStruct;
class ParseControlContext;

namespace Morvane {

class SAXReaderIf {
  public:
    virtual ~SAXReaderIf() = default;

    // The base versions ignore the events. A reader that cannot go on calls
    // context->Fail(); no further event reaches any reader after that.
    virtual void StartElement(ParseControlContext* context, const char* name,
                              const char** attributes);
    virtual void EndElement(ParseControlContext* context, const char* name);
    // text is not NUL-terminated; expat may split one text into several calls.
    virtual void CharacterData(ParseControlContext* context, const char* text, int length);
    virtual void ChildDone(ParseControlContext* context, SAXReaderIf* child);

    // Each runs a fresh parse with reader at the bottom of the stack (a null
    // reader fails at the first element). True on success; on failure error
    // receives the parse's failure text and is otherwise left alone. The path
    // is opened as given: board paths go through Morvane::SysPath first, at
    // the caller. The stream is read to its end and not closed.
    static bool ParseString(SAXReaderIf* reader, const char* text, string& error);
    static bool ParseFile(SAXReaderIf* reader, const char* path, string& error);
    static bool ParseStream(SAXReaderIf* reader, FILE* stream, string& error);
};

// A node of an XML document: its element name, its text (each chunk of
// character data trimmed of tab, space, CR and LF before it is appended) and
// its children, kept ordered by name (strcmp) with children of one name in
// the order they were added. A node owns its children; each child's parent
// pointer names its holder.
class TreeOptions : public SAXReaderIf {
  public:
    TreeOptions();
    explicit TreeOptions(const char* name);
    // Copies name, value and children; the copy has no parent.
    TreeOptions(const TreeOptions& other);
    // Copies value and children; this node keeps its own name and parent.
    TreeOptions& operator=(const TreeOptions& other);
    ~TreeOptions() override;

    // The name is trimmed; the value is taken as it is.
    TreeOptions* AddChild(const char* name);
    TreeOptions* AddChild(const char* name, const char* value);
    // A child with the node's name, value and a copy of its children.
    TreeOptions* AddChildCopy(const TreeOptions& node);

    // Exact (case-sensitive) name; null when there is none.
    TreeOptions* FindChild(const char* name);
    const TreeOptions* FindChildConst(const char* name) const;
    // The n-th (from 0) child of that name; null when there are n or fewer.
    TreeOptions* FindChildN(const char* name, uint32_t n);
    const TreeOptions* FindChildNConst(const char* name, uint32_t n) const;
    uint32_t CountChildren(const char* name) const;

    // Value of the node reached by a '/'-separated path of child names below
    // this node ("a/b" = child a, its child b); "" as soon as a step is missing.
    string GetValueAt(const char* path) const;

    // Indented XML of this node and its subtree: depth tabs before this node's
    // tags, one more per level below; a leaf on one line. Text is escaped
    // (& < > " '), so the result parses back to the same values as long as no
    // escaped character stands next to a blank (the reader trims the chunks
    // on either side of a reference). Names are written as they are: a parsed
    // name is an XML name already, and names given by code must be XML names.
    string ToXml(uint32_t depth) const;

    // Points every child of the subtree at its holder again.
    void FixParents();

    const string& GetName() const { return m_name; }
    const string& GetValue() const { return m_value; }
    // A child that is renamed moves to its new place among its siblings.
    void SetName(const char* name);
    void SetValue(const char* value);
    TreeOptions* GetParent() const { return m_parent; }
    uint32_t GetChildCount() const { return m_child_count; }
    void RemoveChildren();

    void StartElement(ParseControlContext* context, const char* name,
                      const char** attributes) override;
    void EndElement(ParseControlContext* context, const char* name) override;
    void CharacterData(ParseControlContext* context, const char* text, int length) override;

  private:
    struct NameLess {
        bool operator()(const string& a, const string& b) const;
    };
    // Keyed by a copy of the child's name; multimap inserts after equal keys.
    using Children = std::multimap<string, std::unique_ptr<TreeOptions>, NameLess>;

    TreeOptions* Insert(std::unique_ptr<TreeOptions> child);
    void AdoptChildren();
    void CopyChildrenFrom(const TreeOptions& other, Children& into) const;
    void AppendXml(string& out, uint32_t depth) const;

    string m_value;
    string m_name;
    Children m_children;
    uint32_t m_child_count;  // always m_children.size()
    TreeOptions* m_parent;   // null for a root or a free-standing copy
};

}  // namespace Morvane

// One parse: the expat parser, the reader stack and the failure state.
class ParseControlContext {
  public:
    // Elements nested deeper than this fail the parse: nothing the system
    // keeps in XML comes near it, and the tree's copy, release and writing
    // recurse once per level.
    static constexpr uint32_t kMaxDepth = 256;

    ParseControlContext();
    ~ParseControlContext();
    ParseControlContext(const ParseControlContext&) = delete;
    ParseControlContext& operator=(const ParseControlContext&) = delete;

    // A fresh parser (encoding "UTF-8") with this context's handlers.
    bool Init();
    // The file is read in 1000-byte buffers, and a NUL byte in it fails the
    // parse: every document is read as UTF-8, never as UTF-16. The text is
    // parsed in one call.
    bool ParseFile(Morvane::SAXReaderIf* reader, const char* path);
    bool ParseStream(Morvane::SAXReaderIf* reader, FILE* stream);
    bool ParseText(Morvane::SAXReaderIf* reader, const char* text);

    // The expat events, passed to the reader on top of the stack.
    void StartElement(const char* name, const char** attributes);
    void EndElement(const char* name);
    void HandleContent(const char* text, int length);

    void Push(Morvane::SAXReaderIf* reader);
    // Removes and returns the top reader; null when the stack is empty.
    Morvane::SAXReaderIf* Pop();
    Morvane::SAXReaderIf* Top() const;

    // Stops the parse; the first failure's text is the one kept.
    void Fail(const Morvane::string& text);
    bool IsFailed() const { return m_failed != 0; }
    const Morvane::string& GetError() const { return m_error; }
    bool IsRootSeen() const { return m_root_seen != 0; }
    void SetRootSeen() { m_root_seen = 1; }
    // The parser's current line, 0 without a parser.
    int CurrentLine() const;

  private:
    bool ReadLoop(FILE* stream);
    void FailParse(const char* call);

    Dlist<Morvane::SAXReaderIf*> m_readers;  // top first
    XML_ParserStruct* m_parser;
    uint8_t m_failed;
    Morvane::string m_error;
    uint8_t m_root_seen;
    uint32_t m_depth;  // elements open at the moment
};
