// An XML document carried compressed inside a message, and the two uses made
// of it: an XML option tree, and the report of the installed software
// packages that the modem sends in answer to a UDP package query.
//
//   Morvane::XmlMssg                         the text, as a compressed block
//     Morvane::TreeOptionsMessage            + the tree the text is made from
//       Morvane::InstalledPackageReportMessage  + the packages the tree is made from
//   Morvane::InstalledPackageQueryMessage    the query, a header alone
//
// Each derived class builds the layer below from its own data before
// encoding and rebuilds its own data from the layer below after decoding.
// A coding failure leaves its text in GetError(); nothing is logged.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/core/string.h"
#include "foundation/options/tree_options.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

namespace Morvane {

class XmlMssg : public Message {
  public:
    static constexpr uint16_t kType = 914;
    static constexpr uint16_t kVersion = 0;

    XmlMssg();
    MRV_RECEIVED_CONSTRUCTOR(XmlMssg, Message(kType, kVersion))

    // Header, then the text as a compressed block: method, stored length,
    // text length, the stored bytes without padding.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    const string& GetText() const { return m_text; }
    void SetText(const string& text) { m_text = text; }
    // The last coding failure; never coded.
    const string& GetError() const { return m_error; }

  protected:
    string m_text;
    string m_error;
};

class TreeOptionsMessage : public XmlMssg {
  public:
    TreeOptionsMessage();
    TreeOptionsMessage(const void* data, uint32_t length);

    // Encoding writes the tree as the text; decoding parses the text into
    // the tree, which holds nothing else afterwards.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    TreeOptions& GetTree() { return m_tree; }
    const TreeOptions& GetTree() const { return m_tree; }

  protected:
    // The tree, noting the root's children in document order as a parse
    // completes them, so that a reader of a large document need not look up
    // each child from the first one again.
    class Tree : public TreeOptions {
      public:
        Tree() = default;
        // A copy notes nothing: the notes point into the original.
        Tree(const Tree& other) : TreeOptions(other) {}
        Tree& operator=(const Tree& other) {
            TreeOptions::operator=(other);
            m_parsedChildren.clear();
            return *this;
        }

        void ChildDone(ParseControlContext* context, SAXReaderIf* child) override;

        // Filled by the last parse; valid until the tree changes.
        std::vector<const TreeOptions*> m_parsedChildren;
    };

    Tree m_tree;
};

class InstalledPackageReportMessage : public TreeOptionsMessage {
  public:
    // The most the report may take as one UDP datagram; a report that does
    // not fit is not sent.
    static constexpr uint32_t kMaxDatagramLength = 2000;

    struct NameLess {
        bool operator()(const string& a, const string& b) const;
    };
    // Package name to version text, ordered by name (strcmp).
    using PackageMap = std::map<string, string, NameLess>;

    InstalledPackageReportMessage();
    InstalledPackageReportMessage(const void* data, uint32_t length);

    // Encoding builds the tree from the packages; decoding reads the packages
    // back from the tree (a package without a name is skipped, a repeated
    // name takes the later version).
    bool XdrProc(CXDR* xdr) override;

    // Replaces the packages by those listed in "/pkg/pkgList", each with the
    // text of its "/pkg/<name>/version" file (every line followed by two
    // spaces). Without the list the report is empty and one line is logged.
    void ScanInstalledPackageInformation();
    // Builds the tree from the packages, as encoding does, and returns its XML.
    string ToXml();
    // One "%-40s %20s\n" line of name and version per package, in name order.
    string ToText() const;

    const PackageMap& GetPackages() const { return m_packages; }
    void SetPackage(const string& name, const string& version) { m_packages[name] = version; }
    void ClearPackages() { m_packages.clear(); }

  private:
    void BuildTree();
    void ReadTree();

    PackageMap m_packages;
};

class InstalledPackageQueryMessage : public Message {
  public:
    static constexpr uint16_t kType = 915;
    static constexpr uint16_t kVersion = 0;

    InstalledPackageQueryMessage();
    MRV_RECEIVED_CONSTRUCTOR(InstalledPackageQueryMessage, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // Whether a datagram is a package query: its first word is exactly the
    // header of version 0, type 915.
    static bool IsQuery(const void* data, uint32_t length);
};

}  // namespace Morvane
