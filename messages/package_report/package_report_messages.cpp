#include "messages/package_report/package_report_messages.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/core/sys_path.h"
#include "foundation/core/trace.h"
#include "messages/xdr/compressed_text.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

namespace {

constexpr const char kXmlMssgPrefix[] = "XmlMssg -- ";
constexpr const char kTreeOptionsPrefix[] = "TreeOptionsMessage::XdrProc -- ";

constexpr const char kPackageRoot[] = "/pkg";
constexpr const char kRootName[] = "install_manifest";
constexpr const char kPackageName[] = "package";

// The longest line the package files are read in; a line of the package list
// that is longer ends the list.
constexpr size_t kMaxLineLength = 254;

enum class LineEnd { kNewline, kEndOfFile, kTooLong };

// Reads one line as a bounded getline does: the line end is consumed and not
// stored; after kMaxLineLength characters the line counts as too long unless
// the end of the line or of the file follows.
LineEnd ReadLine(FILE* file, std::string* line) {
    line->clear();
    for (;;) {
        const int c = getc(file);
        if (c == EOF) return LineEnd::kEndOfFile;
        if (c == '\n') return LineEnd::kNewline;
        if (line->size() == kMaxLineLength) return LineEnd::kTooLong;
        line->push_back(static_cast<char>(c));
    }
}

// Whether a name from the package list names one folder directly under the
// package root; any other name must not steer the version path elsewhere.
bool IsPackageFolderName(const std::string& name) {
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

string ReadVersion(const string& root, const std::string& name) {
    string version;
    if (!IsPackageFolderName(name)) return version;
    const string path = string::ConcatList(root.c_str(), "/", name.c_str(), "/version", nullptr);
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) return version;
    std::string line;
    for (;;) {
        // The read that meets the end of the file counts as a line too, so a
        // final line end adds two more spaces.
        const LineEnd end = ReadLine(file, &line);
        version.Append(line.c_str());
        version.Append("  ");
        if (end != LineEnd::kNewline) break;
    }
    fclose(file);
    return version;
}

}  // namespace

// ---------------------------------------------------------------- XmlMssg

XmlMssg::XmlMssg() : Message(kType, kVersion) {}

bool XmlMssg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) return false;
    CompressedText block;
    if (xdr->IsEncoding() && !block.Compress(m_text.c_str())) {
        m_error = string::Format("%s Fail to compress config str: %s", kXmlMssgPrefix,
                                 block.GetError().c_str());
        return false;
    }
    if (!block.XdrProc(xdr)) {
        m_error = string::Format("%s Fail to xdr compressed str: %s", kXmlMssgPrefix,
                                 block.GetError().c_str());
        return false;
    }
    if (xdr->IsDecoding()) {
        string text;
        if (!block.Decompress(&text)) {
            m_error = string::Format("%s Fail to decompress config str: %s", kXmlMssgPrefix,
                                     block.GetError().c_str());
            return false;
        }
        m_text = text;
    }
    return true;
}

// ---------------------------------------------------------------- TreeOptionsMessage

void TreeOptionsMessage::Tree::ChildDone(ParseControlContext*, SAXReaderIf* child) {
    if (const auto* node = dynamic_cast<const TreeOptions*>(child))
        m_parsedChildren.push_back(node);
}

TreeOptionsMessage::TreeOptionsMessage() = default;

TreeOptionsMessage::TreeOptionsMessage(const void* data, uint32_t length) {
    DecodeReceived(data, length);
}

bool TreeOptionsMessage::XdrProc(CXDR* xdr) {
    if (xdr->IsEncoding()) m_text = m_tree.ToXml(0);
    if (!XmlMssg::XdrProc(xdr)) return false;
    if (xdr->IsDecoding()) {
        // A parse adds to the tree it is given: start from an empty one, so a
        // second decode does not keep the first one's nodes.
        m_tree.RemoveChildren();
        m_tree.SetValue("");
        m_tree.m_parsedChildren.clear();
        string error;
        if (!SAXReaderIf::ParseString(&m_tree, m_text.c_str(), error)) {
            m_tree.m_parsedChildren.clear();
            m_error = string::Format("%s Fail to decompress config str: %s", kTreeOptionsPrefix,
                                     error.c_str());
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- InstalledPackageReportMessage

bool InstalledPackageReportMessage::NameLess::operator()(const string& a, const string& b) const {
    return strcmp(a.c_str(), b.c_str()) < 0;
}

InstalledPackageReportMessage::InstalledPackageReportMessage() = default;

InstalledPackageReportMessage::InstalledPackageReportMessage(const void* data, uint32_t length) {
    DecodeReceived(data, length);
}

bool InstalledPackageReportMessage::XdrProc(CXDR* xdr) {
    if (xdr->IsEncoding()) BuildTree();
    if (!TreeOptionsMessage::XdrProc(xdr)) return false;
    if (xdr->IsDecoding()) ReadTree();
    return true;
}

void InstalledPackageReportMessage::BuildTree() {
    m_tree.RemoveChildren();
    m_tree.SetValue("");
    if (m_tree.GetParent() == nullptr) m_tree.SetName(kRootName);
    for (const auto& [name, version] : m_packages) {
        TreeOptions* package = m_tree.AddChild(kPackageName);
        package->AddChild("name", name.c_str());
        package->AddChild("version", version.c_str());
    }
}

void InstalledPackageReportMessage::ReadTree() {
    m_packages.clear();
    // The packages in the order of the document, which is the order of the
    // root's "package" children; looking up the n-th one afresh would walk
    // past the n before it each time.
    for (const TreeOptions* package : m_tree.m_parsedChildren) {
        if (strcmp(package->GetName().c_str(), kPackageName) != 0) continue;
        const string name = package->GetValueAt("name");
        if (!name.IsEmpty()) m_packages[name] = package->GetValueAt("version");
    }
    m_tree.m_parsedChildren.clear();
}

string InstalledPackageReportMessage::ToXml() {
    BuildTree();
    return m_tree.ToXml(0);
}

string InstalledPackageReportMessage::ToText() const {
    string text;
    for (const auto& [name, version] : m_packages) {
        text.AppendFormat("%-40s %20s\n", name.c_str(), version.c_str());
    }
    return text;
}

void InstalledPackageReportMessage::ScanInstalledPackageInformation() {
    m_packages.clear();
    const string root = SysPath(kPackageRoot);
    const string listPath = string::Concat(root.c_str(), "/pkgList");
    FILE* list = fopen(listPath.c_str(), "re");
    if (list == nullptr) {
        TracePrintf("%s:%d read meta file (%s) failed\n", "ScanInstalledPackageInformation", 96,
                    kPackageRoot);
        return;
    }
    std::string name;
    for (;;) {
        const LineEnd end = ReadLine(list, &name);
        if (end == LineEnd::kTooLong) break;
        // A name holding a NUL byte is taken up to it, as every C text is.
        const string key(name.c_str());
        if (!key.IsEmpty()) m_packages[key] = ReadVersion(root, key.c_str());
        if (end == LineEnd::kEndOfFile) break;
    }
    fclose(list);
}

// ---------------------------------------------------------------- InstalledPackageQueryMessage

InstalledPackageQueryMessage::InstalledPackageQueryMessage() : Message(kType, kVersion) {}

bool InstalledPackageQueryMessage::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr); }

bool InstalledPackageQueryMessage::IsQuery(const void* data, uint32_t length) {
    if (data == nullptr || length < 4) return false;
    return LoadBe32(static_cast<const uint8_t*>(data)) ==
           (static_cast<uint32_t>(kVersion) << 16 | kType);
}

}  // namespace Morvane
