// Arbitrary bytes as an XML document, parsed whole and through the 1000-byte
// stream reads; whatever tree comes of it is written out, and that text must
// parse again into a tree of the same shape. The parsed tree is then read the
// way its users read it: every element a reader of its own saw is found again
// by name and occurrence, with the same text, and the tree is copied, assigned
// (also from a node of its own subtree) and has children renamed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/core/text_helpers.h"
#include "foundation/options/tree_options.h"

namespace {

using Morvane::SAXReaderIf;
using Morvane::TreeOptions;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Enough to reach every shape of tree; more would only slow each run.
constexpr size_t kMaxRecorded = 64;

// One element as the document gives it: the names below the root, with the
// occurrence of each name among its siblings, and its text as the tree keeps it.
struct Element {
    std::vector<Morvane::string> names;
    std::vector<uint32_t> occurrences;
    Morvane::string value;
};

// A reader that stays on top of the stack and records the elements in
// document order, as a user of the SAX interface without a tree would.
class Recorder : public SAXReaderIf {
  public:
    void StartElement(ParseControlContext*, const char* name, const char**) override {
        Open open;
        if (!m_open.empty()) {
            open.name = Morvane::string(name);
            open.occurrence = m_open.back().seen[name]++;
        }
        m_open.push_back(std::move(open));
        if (m_elements.size() >= kMaxRecorded) return;
        // Only a recorded element pays for its path.
        m_open.back().index = m_elements.size();
        Element element;
        for (size_t i = 1; i < m_open.size(); ++i) {
            element.names.push_back(m_open[i].name);
            element.occurrences.push_back(m_open[i].occurrence);
        }
        m_elements.push_back(std::move(element));
    }
    void EndElement(ParseControlContext*, const char*) override { m_open.pop_back(); }
    void CharacterData(ParseControlContext*, const char* text, int length) override {
        if (m_open.empty() || m_open.back().index == SIZE_MAX || length <= 0) return;
        m_elements[m_open.back().index].value.Append(
            TrimWhitespace(Morvane::string(text, static_cast<uint32_t>(length))));
    }
    std::vector<Element> m_elements;

  private:
    struct Open {
        Morvane::string name;  // empty for the root
        uint32_t occurrence = 0;
        std::map<std::string, uint32_t> seen;
        size_t index = SIZE_MAX;
    };
    std::vector<Open> m_open;
};

bool Same(const Morvane::string& a, const Morvane::string& b) {
    return strcmp(a.c_str(), b.c_str()) == 0;
}

const TreeOptions* Find(const TreeOptions& root, const Element& element) {
    const TreeOptions* node = &root;
    for (size_t i = 0; i < element.names.size() && node; ++i) {
        const char* name = element.names[i].c_str();
        node = node->FindChildNConst(name, element.occurrences[i]);
        if (node) Check(Same(node->GetName(), element.names[i]));
    }
    return node;
}

Morvane::string PathOf(const Element& element) {
    Morvane::string path;
    for (size_t i = 0; i < element.names.size(); ++i) {
        if (i > 0) path.AppendChar('/');
        path.Append(element.names[i]);
    }
    return path;
}

bool AllFirst(const Element& element) {
    for (uint32_t n : element.occurrences)
        if (n != 0) return false;
    return true;
}

void ReadAsUsers(const TreeOptions& tree, const std::vector<Element>& elements) {
    for (const Element& element : elements) {
        const TreeOptions* node = Find(tree, element);
        Check(node != nullptr);
        Check(Same(node->GetValue(), element.value));
        if (!element.names.empty()) {
            const TreeOptions* parent = node->GetParent();
            Check(parent != nullptr);
            const char* name = element.names.back().c_str();
            Check(parent->CountChildren(name) > element.occurrences.back());
            Check(parent->FindChildNConst(name, parent->CountChildren(name)) == nullptr);
        }
        // A path of names follows the first of each name.
        if (AllFirst(element) && !element.names.empty())
            Check(Same(tree.GetValueAt(PathOf(element).c_str()), element.value));
    }
}

void CopyAndChange(const TreeOptions& tree, const std::vector<Element>& elements) {
    const Morvane::string xml = tree.ToXml(0);
    TreeOptions copy(tree);
    Check(copy.GetParent() == nullptr && Same(copy.ToXml(0), xml));
    ReadAsUsers(copy, elements);

    // Assignment keeps the target's name; from a node of the target's own
    // subtree it must copy before it lets go of its old children.
    const Element& last = elements.back();
    const TreeOptions* node = Find(tree, last);
    TreeOptions expected(tree.GetName().c_str());
    expected = *node;
    Check(Same(expected.GetName(), tree.GetName()));
    TreeOptions* inner = const_cast<TreeOptions*>(Find(copy, last));
    copy = *inner;
    Check(Same(copy.ToXml(0), expected.ToXml(0)));

    // Renaming moves a child among its siblings; the names stay in order.
    TreeOptions renamed(tree);
    TreeOptions* child = const_cast<TreeOptions*>(Find(renamed, last));
    if (child->GetParent()) {
        TreeOptions* parent = child->GetParent();
        const Morvane::string old_name = child->GetName();
        const bool same = Same(old_name, "renamed");
        const uint32_t before = parent->CountChildren(old_name.c_str());
        const uint32_t others = parent->CountChildren("renamed") - (same ? 1 : 0);
        child->SetName("renamed");
        Check(parent->CountChildren(old_name.c_str()) == (same ? before : before - 1));
        Check(parent->FindChildNConst("renamed", others) == child);
        parent->AddChildCopy(*child)->SetValue("added");
        Check(parent->CountChildren("renamed") == others + 2);
        Check(Same(parent->FindChildNConst("renamed", others + 1)->GetValue(), "added"));
        renamed.FixParents();
        Check(child->GetParent() == parent);
        parent->RemoveChildren();
        Check(parent->GetChildCount() == 0 && parent->FindChild("renamed") == nullptr);
    }
}

// The tags of our own output, values left out: values never hold '<' or '>'
// once written, so this is the tree's shape in name order.
std::string Tags(const Morvane::string& xml) {
    std::string tags;
    for (const char* p = strchr(xml.c_str(), '<'); p; p = strchr(p, '<')) {
        const char* end = strchr(p, '>');
        if (!end) {
            tags.append(p);
            break;
        }
        tags.append(p, end + 1);
        p = end + 1;
    }
    return tags;
}

// The text written, which is all the checks depend on: a tree that writes
// the same text as one already checked needs no second round.
Morvane::string WriteAndReparse(const TreeOptions& tree, const Morvane::string* checked) {
    // Without a root element the tree has no name to write.
    if (tree.GetName().IsEmpty()) return Morvane::string();
    Morvane::string xml = tree.ToXml(0);
    if (checked && Same(xml, *checked)) return xml;
    TreeOptions again;
    Morvane::string error;
    Check(SAXReaderIf::ParseString(&again, xml.c_str(), error));
    Morvane::string second = again.ToXml(0);
    Check(Tags(xml) == Tags(second));
    // Values may lose blanks once, beside references; after that the text is
    // a fixed point (a text that came back the same already is one).
    if (!Same(second, xml)) {
        TreeOptions third;
        Check(SAXReaderIf::ParseString(&third, second.c_str(), error));
        Check(strcmp(third.ToXml(0).c_str(), second.c_str()) == 0);
    }
    return xml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    bool has_nul = memchr(data, 0, size) != nullptr;

    TreeOptions whole;
    Morvane::string error;
    bool whole_ok = SAXReaderIf::ParseString(&whole, text.data(), error);
    Check(whole_ok || !error.IsEmpty());
    const Morvane::string whole_xml = WriteAndReparse(whole, nullptr);
    if (whole_ok) {
        Recorder recorder;
        Check(SAXReaderIf::ParseString(&recorder, text.data(), error));
        Check(!recorder.m_elements.empty());
        ReadAsUsers(whole, recorder.m_elements);
        CopyAndChange(whole, recorder.m_elements);
    }

    if (size == 0) return 0;
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (!stream) return 0;
    TreeOptions streamed;
    Morvane::string stream_error;
    bool stream_ok = SAXReaderIf::ParseStream(&streamed, stream, stream_error);
    fclose(stream);
    Check(stream_ok || !stream_error.IsEmpty());
    // Where both readings see the same bytes, buffer borders change values only.
    if (!has_nul) {
        Check(stream_ok == whole_ok);
        if (whole_ok)
            Check(strcmp(Tags(whole_xml.IsEmpty() ? whole.ToXml(0) : whole_xml).c_str(),
                         Tags(streamed.ToXml(0)).c_str()) == 0);
    }
    WriteAndReparse(streamed, whole.GetName().IsEmpty() ? nullptr : &whole_xml);
    return 0;
}
