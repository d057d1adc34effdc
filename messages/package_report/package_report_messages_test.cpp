/*
 * Checks the package-report messages against byte arrays written by hand, so encoding and decoding
 * are each compared with a fixed wire form and not just with each other. The helpers build stored
 * blocks, take deflated ones apart with zlib itself, flatten a report into plain pairs and point
 * the system root at a test directory. The tests climb the class layers: compressed text first,
 * then the option tree parsed from it, then the packages read from that tree, then the scan that
 * fills the packages from files. The same arrays serve at the end as seeds for the decoder-table
 * and corpus checks. A change to the wire format or to the XML layout therefore shows in the
 * arrays and in the expected texts together.
 */
#include "messages/package_report/package_report_messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/sys_path.h"
#include "foundation/testing/test_support.h"
#include "messages/package_report/package_report_decoders.h"
#include "messages/testing/message_test_support.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace Morvane::Testing;
using Morvane::InstalledPackageQueryMessage;
using Morvane::InstalledPackageReportMessage;
using Morvane::TreeOptionsMessage;
using Morvane::XmlMssg;

// A stored block: the four words, then the text itself.
Bytes StoredXml(const std::string& text) {
    // With method 0 the stored bytes are the text, so one number fills both length words. The 23
    // characters of "<other><j>1</j></other>" give a message of 16 + 23 = 39 bytes; no terminator
    // is counted.
    const uint32_t n = static_cast<uint32_t>(text.size());
    Bytes bytes;
    PutWords(&bytes, {914, 0, n, n});  // header, method 0, stored and text lengths
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Copies the map into standard strings, which gtest can compare and print. The pairs keep the
// map's strcmp order, so an expected list has to be written in that order and not in the order of
// insertion or of the document.
std::vector<std::pair<std::string, std::string>> Packages(
    const InstalledPackageReportMessage& report) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [name, version] : report.GetPackages()) {
        out.emplace_back(name.c_str(), version.c_str());
    }
    return out;
}
using Pairs = std::vector<std::pair<std::string, std::string>>;

// MORVANE_SYSROOT pointed at a directory for one test; the previous value
// comes back afterwards. Without a directory, a fresh temporary one that is
// removed at the end.
class SysRoot {
  public:
    // The environment belongs to the whole process, so the root holds for everything that runs
    // while the object lives. Nested objects unwind correctly, because the inner one puts back the
    // value it found.
    explicit SysRoot(const std::string& dir = "") {
        if (dir.empty()) {
            // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
            // writable array and not a pointer to a literal.
            char pattern[] = "/tmp/package_report_test.XXXXXX";
            const char* made = mkdtemp(pattern);
            if (made != nullptr) m_root = made;
            m_owned = true;
        } else {
            m_root = dir;
        }
        // The old value is copied before setenv runs, since the pointer from getenv may no longer
        // be valid once the variable changes.
        if (const char* old = getenv(Morvane::kSysRootVariable)) m_old = old;
        setenv(Morvane::kSysRootVariable, m_root.c_str(), 1);
    }
    ~SysRoot() {
        // An unset variable and one set to an empty text are different states: only a variable
        // that was absent is unset here, while an empty one is restored as empty.
        if (m_old) {
            setenv(Morvane::kSysRootVariable, m_old->c_str(), 1);
        } else {
            unsetenv(Morvane::kSysRootVariable);
        }
        // The overload taking an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ignored;
        // The ownership flag keeps a directory passed in by the caller, such as the fixture board
        // in the source tree, from being deleted.
        if (m_owned) fs::remove_all(m_root, ignored);
    }
    // The call is qualified because this member hides the helper of the same name; a bare Put with
    // two strings would call itself without end. Paths are given without a leading slash, so
    // "pkg/pkgList" stands for the "/pkg/pkgList" that the scan opens.
    void Put(const std::string& relative, const std::string& content) const {
        Morvane::Testing::Put(m_root + "/" + relative, content);
    }

  private:
    std::string m_root;
    bool m_owned = false;
    std::optional<std::string> m_old;
};

// The fixture board: pkgList lists "b", "a", an empty line and "noversion";
// a/version is "1.2" and a line end, b/version "2.0.1", a line end and
// "build 7" without one; noversion has no version file.
std::string FixtureBoard() {
    // The board is found next to this source file through the path the compiler was given, so the
    // source tree must still be there when the test runs. A relative path is resolved against the
    // working directory.
    return (fs::path(__FILE__).parent_path() / "testdata" / "board").string();
}

// Checks a message that carries text deflated: header 914, method 1, the
// lengths, and data that zlib's own inflate turns into text.
void ExpectDeflatedXml(const Bytes& bytes, const std::string& text) {
    // A failing ASSERT leaves only this helper, and the calling test goes on. The size is asserted
    // and not merely expected because the four words below are read from offsets 0 to 15.
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(LoadBe32(&bytes[0]), 914u);
    EXPECT_EQ(LoadBe32(&bytes[4]), 1u);  // zlib
    const uint32_t stored = LoadBe32(&bytes[8]);
    EXPECT_EQ(LoadBe32(&bytes[12]), text.size());
    ASSERT_EQ(bytes.size(), 16u + stored);
    EXPECT_LT(stored, text.size());
    // The buffer has exactly the expected length. A longer text makes uncompress fail for lack of
    // room, and a shorter one leaves zero bytes at the end, so the comparison below fails in both
    // cases.
    std::string inflated(text.size(), '\0');
    uLongf inflatedLength = inflated.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedLength,
                         bytes.data() + 16, stored),
              Z_OK);
    EXPECT_EQ(inflated, text);
}

// ---------------------------------------------------------------- golden vectors

const uint8_t kXmlStored[] = {
    0x00, 0x00, 0x03, 0x92,  // header: version 0, type 914
    0x00, 0x00, 0x00, 0x00,  // method 0: the bytes are the text
    0x00, 0x00, 0x00, 0x08,  // stored length 8
    0x00, 0x00, 0x00, 0x08,  // text length 8
    '<',  'a',  '>',  'x',   // "<a>x</a>", no padding
    '<',  '/',  'a',  '>',   //
};

const uint8_t kXmlOdd[] = {
    0x00, 0x00, 0x03, 0x92,  // header
    0x00, 0x00, 0x00, 0x00,  // method 0
    0x00, 0x00, 0x00, 0x03,  // stored length 3
    0x00, 0x00, 0x00, 0x03,  // text length 3
    'a',  'b',  'c',         // no padding: the message ends mid-word
};

const uint8_t kXmlEmpty[] = {
    0x00, 0x00, 0x03, 0x92,  // header
    0x00, 0x00, 0x00, 0x00,  // method 0
    0x00, 0x00, 0x00, 0x00,  // stored length 0
    0x00, 0x00, 0x00, 0x00,  // text length 0, no data
};

// "<r>hand</r>" as a zlib stream holding one stored deflate block.
const uint8_t kXmlZlib[] = {
    0x00, 0x00, 0x03, 0x92,                       // header
    0x00, 0x00, 0x00, 0x01,                       // method 1: zlib
    0x00, 0x00, 0x00, 0x16,                       // stored length 22
    0x00, 0x00, 0x00, 0x0B,                       // text length 11
    0x78, 0x01,                                   // zlib header
    0x01, 0x0B, 0x00, 0xF4, 0xFF,                 // final stored block, LEN 11, NLEN
    '<',  'r',  '>',  'h',  'a',  'n', 'd', '<',  // the text
    '/',  'r',  '>',                              //
    0x16, 0x4F, 0x03, 0xA3,                       // Adler-32 of the text
};

// The lengths count the XML as written, with escapes, tabs and line ends: 6 bytes for the opening
// line, 16 for the child, whose "a&b" grows to the 7 bytes of "a&amp;b", and 7 for the closing
// line, 29 in all.
const uint8_t kTree[] = {
    0x00, 0x00, 0x03, 0x92,                         // header
    0x00, 0x00, 0x00, 0x00,                         // method 0
    0x00, 0x00, 0x00, 0x1D,                         // stored length 29
    0x00, 0x00, 0x00, 0x1D,                         // text length 29
    '<',  'c',  'f',  'g',  '>', '\n',              // <cfg>
    '\t', '<',  'k',  '>',  'a', '&',  'a',  'm',   //   <k>a&amp;b</k>
    'p',  ';',  'b',  '<',  '/', 'k',  '>',  '\n',  //
    '<',  '/',  'c',  'f',  'g', '>',  '\n',        // </cfg>
};

// The text is an 18-byte opening tag, a 19-byte closing tag and a line end, 38 bytes. This stored
// form serves as decoder input only; the encoder sends the same text deflated.
const uint8_t kEmptyReport[] = {
    0x00, 0x00, 0x03, 0x92,                       // header
    0x00, 0x00, 0x00, 0x00,                       // method 0
    0x00, 0x00, 0x00, 0x26,                       // stored length 38
    0x00, 0x00, 0x00, 0x26,                       // text length 38
    '<',  'i',  'n',  's',  't', 'a',  'l', 'l',  // <install_manifest>
    '_',  'm',  'a',  'n',  'i', 'f',  'e', 's',  //
    't',  '>',  '<',  '/',  'i', 'n',  's', 't',  // </install_manifest>
    'a',  'l',  'l',  '_',  'm', 'a',  'n', 'i',  //
    'f',  'e',  's',  't',  '>', '\n',            //
};

// 0x0393 is 915, and the zero upper half is the version. No body follows, so the whole message is
// one word.
const uint8_t kQuery[] = {
    0x00, 0x00, 0x03, 0x93,  // header: version 0, type 915
};

// ---------------------------------------------------------------- XmlMssg

TEST(XmlMssg, ShortTextsTravelStored) {
    // No text is set here, so this also shows that a fresh message encodes as an empty block and
    // not as a bare header.
    XmlMssg empty;
    EXPECT_EQ(empty.GetType(), 914);
    EXPECT_EQ(empty.GetVersion(), 0);
    EXPECT_EQ(Encoded(empty), B(kXmlEmpty));

    const struct {
        const char* text;
        Bytes bytes;
    } kCases[] = {
        {"<a>x</a>", B(kXmlStored)},
        {"abc", B(kXmlOdd)},
        {"", B(kXmlEmpty)},
    };
    for (const auto& c : kCases) {
        XmlMssg sent;
        sent.SetText(c.text);
        EXPECT_EQ(Encoded(sent), c.bytes) << c.text;
        XmlMssg got(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        ASSERT_TRUE(got.IsDecoded()) << c.text;
        EXPECT_STREQ(got.GetText().c_str(), c.text);
        EXPECT_STREQ(got.GetError().c_str(), "");
        ExpectEveryCutFails<XmlMssg>(c.bytes);
    }
}

TEST(XmlMssg, CompressedBlocksDecodeAndEncode) {
    // The hand-made stream is longer than its text, 2 + 5 + 11 + 4 = 22 bytes for 11, so a decoder
    // that took the stored length to be at most the text length would refuse it. It is not
    // compared with encoder output, because a deflater is free to choose other bytes for the same
    // text.
    XmlMssg got(kXmlZlib, sizeof kXmlZlib);
    ASSERT_TRUE(got.IsDecoded()) << got.GetError().c_str();
    EXPECT_STREQ(got.GetText().c_str(), "<r>hand</r>");
    ExpectEveryCutFails<XmlMssg>(B(kXmlZlib));

    // A long repetitive text goes out deflated; zlib's own inflate reads it.
    std::string text;
    // Forty copies of a 33-character element make 1320 characters, repetitive enough for the
    // deflated block to be shorter than the text, which the helper demands.
    for (int i = 0; i < 40; ++i) text += "<package><name>p</name></package>";
    XmlMssg sent;
    sent.SetText(text.c_str());
    ExpectDeflatedXml(Encoded(sent), text);
}

TEST(XmlMssg, BadBlocksFailWithTheirErrorTexts) {
    // The first block breaks off while its bytes are being read and reports a failure "to xdr".
    // The other two are complete on the wire and fail only when the text is unpacked, hence "to
    // decompress".
    const uint8_t kTooLong[] = {
        0x00, 0x00, 0x03, 0x92,  // header
        0x00, 0x00, 0x00, 0x00,  // method 0
        0x00, 0x00, 0x00, 0x05,  // stored length 5, but 4 bytes follow
        0x00, 0x00, 0x00, 0x05,  // text length
        'a',  'b',  'c',  'd',
    };
    const uint8_t kNotZlib[] = {
        0x00, 0x00, 0x03, 0x92,  // header
        0x00, 0x00, 0x00, 0x01,  // method 1
        0x00, 0x00, 0x00, 0x04,  // stored length 4
        0x00, 0x00, 0x00, 0x08,  // text length 8
        'a',  'b',  'c',  'd',   // not a zlib stream
    };
    const uint8_t kImprobable[] = {
        0x00, 0x00, 0x03, 0x92,  // header
        0x00, 0x00, 0x00, 0x01,  // method 1
        0x00, 0x00, 0x00, 0x01,  // stored length 1
        0xFF, 0xFF, 0xFF, 0xFF,  // text length 4 GiB: refused before allocating
        0x78,
    };
    // Two spaces follow the dashes in the expected texts: the prefix constant ends in one and the
    // format string adds another.
    const struct {
        const char* what;
        Bytes bytes;
        const char* error;
    } kCases[] = {
        {"stored length past the end", B(kTooLong),
         "XmlMssg --  Fail to xdr compressed str: improbable size given"},
        {"data that does not inflate", B(kNotZlib),
         "XmlMssg --  Fail to decompress config str: failed to uncompress buffer"},
        {"improbable text length", B(kImprobable),
         "XmlMssg --  Fail to decompress config str: original length 4294967295 is improbable "
         "for 1 compressed bytes"},
    };
    for (const auto& c : kCases) {
        XmlMssg got;
        // The text is set before decoding to show that a failure does not touch it. XdrProc
        // unpacks into a local string and assigns m_text only once that has succeeded.
        got.SetText("kept");
        EXPECT_FALSE(got.Decode(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()))) << c.what;
        EXPECT_STREQ(got.GetError().c_str(), c.error) << c.what;
        // The text decoded before stays.
        EXPECT_STREQ(got.GetText().c_str(), "kept") << c.what;
    }
}

// ---------------------------------------------------------------- TreeOptionsMessage

TEST(TreeOptionsMessage, TreeTravelsAsItsEscapedXml) {
    TreeOptionsMessage sent;
    sent.GetTree().SetName("cfg");
    sent.GetTree().AddChild("k", "a&b");
    EXPECT_EQ(Encoded(sent), B(kTree));
    // Encoding has written the tree into m_text on the way, which is why the text can be read here
    // although nobody called SetText.
    EXPECT_STREQ(sent.GetText().c_str(), "<cfg>\n\t<k>a&amp;b</k>\n</cfg>\n");

    TreeOptionsMessage got(kTree, sizeof kTree);
    ASSERT_TRUE(got.IsDecoded()) << got.GetError().c_str();
    EXPECT_STREQ(got.GetTree().GetName().c_str(), "cfg");
    EXPECT_STREQ(got.GetTree().GetValueAt("k").c_str(), "a&b");
    ExpectEveryCutFails<TreeOptionsMessage>(B(kTree));

    // A second decode into the same message does not keep the first tree.
    const Bytes other = StoredXml("<other><j>1</j></other>");
    ASSERT_TRUE(got.Decode(other.data(), static_cast<uint32_t>(other.size())));
    EXPECT_STREQ(got.GetTree().GetName().c_str(), "other");
    // One child and not two: XdrProc empties the tree before it parses, otherwise "k" from the
    // first document would stand beside "j".
    EXPECT_EQ(got.GetTree().GetChildCount(), 1u);
    EXPECT_EQ(got.GetTree().FindChild("k"), nullptr);
}

TEST(TreeOptionsMessage, TextThatDoesNotParseFails) {
    // The empty text is a valid XmlMssg but fails at this layer, since a document needs a root
    // element.
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"<a></b>",
         "TreeOptionsMessage::XdrProc --  Fail to decompress config str: failed to XML_Parse at "
         "line 1: mismatched tag"},
        {"",
         "TreeOptionsMessage::XdrProc --  Fail to decompress config str: failed to XML_Parse "
         "at line 1: no element found"},
        {"not xml",
         "TreeOptionsMessage::XdrProc --  Fail to decompress config str: failed to XML_Parse at "
         "line 1: syntax error"},
    };
    for (const auto& c : kCases) {
        const Bytes bytes = StoredXml(c.text);
        TreeOptionsMessage got(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_FALSE(got.IsDecoded()) << c.text;
        EXPECT_STREQ(got.GetError().c_str(), c.error) << c.text;
        // The text arrived; only the tree failed.
        EXPECT_STREQ(got.GetText().c_str(), c.text);
    }
}

// ---------------------------------------------------------------- InstalledPackageReportMessage

const char kFixtureXml[] =
    "<install_manifest>\n"
    "\t<package>\n"
    "\t\t<name>a</name>\n"
    "\t\t<version>1.2    </version>\n"
    "\t</package>\n"
    "\t<package>\n"
    "\t\t<name>b</name>\n"
    "\t\t<version>2.0.1  build 7  </version>\n"
    "\t</package>\n"
    "\t<package>\n"
    "\t\t<name>noversion</name>\n"
    "\t\t<version></version>\n"
    "\t</package>\n"
    "</install_manifest>\n";

// The scan reads "1.2" and then meets the end of the file, two reads with two spaces each, so
// version a ends in four. The last line of b has no line end, so its version ends in two. A
// package without a version file stays in the report with an empty text.
TEST(InstalledPackageReport, ScansTheFixtureBoardInNameOrder) {
    SysRoot root(FixtureBoard());
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    EXPECT_EQ(Packages(report),
              (Pairs{{"a", "1.2    "}, {"b", "2.0.1  build 7  "}, {"noversion", ""}}));

    // The name is padded to 40 columns, then come one space and the version right-aligned in 20.
    // The trailing spaces count towards that width: "1.2    " has 7 characters and gets 13 spaces
    // in front, while b's 16 characters get 4.
    EXPECT_STREQ(report.ToText().c_str(),
                 "a                                                     1.2    \n"
                 "b                                            2.0.1  build 7  \n"
                 "noversion                                                    \n");
    EXPECT_STREQ(report.ToXml().c_str(), kFixtureXml);
}

TEST(InstalledPackageReport, RoundTripWithinTheDatagramCap) {
    SysRoot root(FixtureBoard());
    InstalledPackageReportMessage sent;
    sent.ScanInstalledPackageInformation();

    uint8_t datagram[InstalledPackageReportMessage::kMaxDatagramLength];
    // The length goes in as the capacity of the buffer and comes back as the number of bytes
    // written, which the lines below rely on.
    uint32_t length = sizeof datagram;
    ASSERT_TRUE(sent.Encode(datagram, &length)) << sent.GetError().c_str();
    ExpectDeflatedXml(Bytes(datagram, datagram + length), kFixtureXml);

    InstalledPackageReportMessage got(datagram, length);
    ASSERT_TRUE(got.IsDecoded()) << got.GetError().c_str();
    // The tree trims each text, so the versions' trailing spaces stay behind.
    EXPECT_EQ(Packages(got), (Pairs{{"a", "1.2"}, {"b", "2.0.1  build 7"}, {"noversion", ""}}));
    // The received text still has the trailing spaces, as they are lost only when values are read
    // from the tree. Packages that have been decoded and are encoded again therefore give a
    // slightly different document.
    EXPECT_STREQ(got.GetText().c_str(), kFixtureXml);
}

TEST(InstalledPackageReport, ReportTooLargeForTheDatagramDoesNotEncode) {
    InstalledPackageReportMessage report;
    // Names that do not compress much: 120 packages of 32 pseudo-random hex digits.
    uint32_t state = 12345;
    for (int i = 0; i < 120; ++i) {
        std::string name;
        for (int j = 0; j < 32; ++j) {
            // The unsigned product wraps modulo 2^32 by definition, so the sequence, and with it
            // the size of the report, is the same on each run and platform.
            state = state * 1103515245u + 12345u;
            // The digit comes from bits 16 to 19 because the lowest bits of such a generator
            // repeat after a few steps and would compress well. At four bits a digit, 120 names of
            // 32 digits hold about 1920 bytes of information, which together with the 16 leading
            // bytes and the markup exceeds the cap of 2000.
            name.push_back("0123456789abcdef"[(state >> 16) & 15]);
        }
        report.SetPackage(name.c_str(), "1.0");
    }
    uint8_t datagram[InstalledPackageReportMessage::kMaxDatagramLength];
    uint32_t length = sizeof datagram;
    EXPECT_FALSE(report.Encode(datagram, &length));
    // A failed encode leaves the length at the capacity, so the value must not be taken for a
    // message size without checking the result first.
    EXPECT_EQ(length, sizeof datagram);
    // Running out of room gives the block no error text of its own, so the message ends after the
    // colon and its space.
    EXPECT_STREQ(report.GetError().c_str(), "XmlMssg --  Fail to xdr compressed str: ");

    // Without the cap it codes, and reads back whole.
    const Bytes bytes = Encoded(report);
    EXPECT_GT(bytes.size(), sizeof datagram);
    InstalledPackageReportMessage got(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(got.IsDecoded());
    // The count also shows that the generated names differ from one another; two equal ones would
    // share an entry in the map.
    EXPECT_EQ(got.GetPackages().size(), 120u);
}

TEST(InstalledPackageReport, EmptyReportIsTheBareRootElement) {
    InstalledPackageReportMessage empty;
    EXPECT_EQ(empty.GetType(), 914);
    // Deflate shrinks even this, so the block is read back with zlib itself.
    ExpectDeflatedXml(Encoded(empty), "<install_manifest></install_manifest>\n");

    InstalledPackageReportMessage got(kEmptyReport, sizeof kEmptyReport);
    ASSERT_TRUE(got.IsDecoded());
    EXPECT_TRUE(got.GetPackages().empty());
    ExpectEveryCutFails<InstalledPackageReportMessage>(B(kEmptyReport));
}

TEST(InstalledPackageReport, DecodingReadsThePackageChildren) {
    // A missing name element and an empty one both read as an empty text, so both packages are
    // skipped. In the duplicate case z is first 1, y becomes 2 and the last z overwrites the 1
    // with 3. The nested case yields nothing because only the root's own children are looked at,
    // and that child is called "group".
    const struct {
        const char* what;
        const char* xml;
        Pairs packages;
    } kCases[] = {
        {"no package child", "<install_manifest><other>1</other></install_manifest>", {}},
        {"any root name",
         "<r><package><name>x</name><version>1</version></package></r>",
         {{"x", "1"}}},
        {"empty name skipped, later duplicate wins, name order",
         "<install_manifest>"
         "<package><name>z</name><version>1</version></package>"
         "<package><name></name><version>9</version></package>"
         "<package><version>8</version></package>"
         "<package><name>y</name><version>2</version></package>"
         "<package><name>z</name><version>3</version></package>"
         "</install_manifest>",
         {{"y", "2"}, {"z", "3"}}},
        {"nested packages are not the root's",
         "<m><group><package><name>deep</name></package></group></m>",
         {}},
        {"package without version", "<m><package><name>n</name></package></m>", {{"n", ""}}},
    };
    for (const auto& c : kCases) {
        const Bytes bytes = StoredXml(c.xml);
        InstalledPackageReportMessage got(bytes.data(), static_cast<uint32_t>(bytes.size()));
        ASSERT_TRUE(got.IsDecoded()) << c.what << ": " << got.GetError().c_str();
        EXPECT_EQ(Packages(got), c.packages) << c.what;
    }

    // XML that does not parse fails with the tree's error and leaves the
    // packages as they were.
    InstalledPackageReportMessage kept;
    // The old package survives because ReadTree, which clears the map, runs only after the layers
    // below have decoded successfully.
    kept.SetPackage("old", "1");
    const Bytes bad = StoredXml("<install_manifest><package>");
    EXPECT_FALSE(kept.Decode(bad.data(), static_cast<uint32_t>(bad.size())));
    EXPECT_STREQ(kept.GetError().c_str(),
                 "TreeOptionsMessage::XdrProc --  Fail to decompress config str: failed to "
                 "XML_Parse at line 1: no element found");
    EXPECT_EQ(Packages(kept), (Pairs{{"old", "1"}}));
}

TEST(InstalledPackageReport, TextsAreEscapedInTheXml) {
    InstalledPackageReportMessage sent;
    sent.SetPackage("a&b<c>", "1\"2'3");
    // This name is itself markup. Written without escaping it would close the name element and
    // open a second one, and the document would describe a different package.
    sent.SetPackage("</name><name>evil", "x");
    const Morvane::string xml = sent.ToXml();
    EXPECT_NE(strstr(xml.c_str(), "<name>a&amp;b&lt;c&gt;</name>"), nullptr) << xml.c_str();
    EXPECT_NE(strstr(xml.c_str(), "<version>1&quot;2&apos;3</version>"), nullptr) << xml.c_str();
    EXPECT_NE(strstr(xml.c_str(), "<name>&lt;/name&gt;&lt;name&gt;evil</name>"), nullptr)
        << xml.c_str();

    const Bytes bytes = Encoded(sent);
    InstalledPackageReportMessage got(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(got.IsDecoded()) << got.GetError().c_str();
    // The order is by byte value: '<' is 0x3C and sorts before 'a', 0x61, although the other name
    // was set first.
    EXPECT_EQ(Packages(got), (Pairs{{"</name><name>evil", "x"}, {"a&b<c>", "1\"2'3"}}));
}

TEST(InstalledPackageReport, ManyPackagesDecodeInDocumentOrder) {
    // Large enough that looking up the n-th package afresh would be slow.
    std::string xml = "<install_manifest>";
    const int kCount = 20000;
    for (int i = 0; i < kCount; ++i) {
        // Versions count down while the names count up, so a value attached to the wrong name
        // shows: p0 gets 20000 and p7 gets 19993.
        xml += "<package><name>p" + std::to_string(i) + "</name><version>" +
               std::to_string(kCount - i) + "</version></package>";
    }
    // The repeated p7 stands at the very end, so "last" replaces 19993 only if the children are
    // read in document order.
    xml += "<package><name>p7</name><version>last</version></package></install_manifest>";
    const Bytes bytes = StoredXml(xml);
    InstalledPackageReportMessage got(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(got.IsDecoded());
    EXPECT_EQ(got.GetPackages().size(), static_cast<size_t>(kCount));
    EXPECT_STREQ(got.GetPackages().at("p0").c_str(), "20000");
    EXPECT_STREQ(got.GetPackages().at("p7").c_str(), "last");
    // The tree keeps both p7 elements, 20001 children, while the map has folded them into 20000
    // entries.
    EXPECT_EQ(got.GetTree().CountChildren("package"), static_cast<uint32_t>(kCount + 1));
}

// ---------------------------------------------------------------- ScanInstalledPackageInformation

TEST(ScanInstalledPackageInformation, MissingListGivesAnEmptyReportAndOneLine) {
    // The temporary root is empty, so the package folder is missing as well as the list in it.
    SysRoot root;
    TraceCapture capture;
    InstalledPackageReportMessage report;
    // The old entry must go although the list cannot be opened, which holds because the scan
    // clears the map before it tries the file.
    report.SetPackage("stale", "1");
    report.ScanInstalledPackageInformation();
    EXPECT_TRUE(report.GetPackages().empty());
    // The 96 is a literal argument of the trace call and does not follow the position of the code.
    // The path shown is the package root without the system root or the name of the list.
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{
                  "ScanInstalledPackageInformation:96 read meta file (/pkg) failed\n"}));
    EXPECT_STREQ(report.ToXml().c_str(), "<install_manifest></install_manifest>\n");
    EXPECT_STREQ(report.ToText().c_str(), "");
}

TEST(ScanInstalledPackageInformation, VersionTexts) {
    // Each read adds its text and two spaces, including the one that meets the end of the file.
    // "x\n\n" takes three reads and ends in six spaces, and an empty file takes one and gives two.
    // A line of 254 characters is still whole because the line end is tested before the length;
    // the 255th character of a longer one stops the reading, so "more" is not reached.
    const struct {
        const char* what;
        std::optional<std::string> file;
        std::string version;
    } kCases[] = {
        {"one line with its line end", "1.2\n", "1.2    "},
        {"one line without a line end", "1.2", "1.2  "},
        {"two lines", "1.2\nr5\n", "1.2  r5    "},
        {"an empty line at the end", "x\n\n", "x      "},
        {"empty file", "", "  "},
        {"no file", std::nullopt, ""},
        {"a 254-character line", std::string(254, 'v') + "\n", std::string(254, 'v') + "    "},
        {"a longer line stops the reading after 254 characters", std::string(300, 'w') + "\nmore\n",
         std::string(254, 'w') + "  "},
    };
    for (const auto& c : kCases) {
        // A new root for each case keeps the version file of one case from being found by the
        // next, which matters for the case without a file.
        SysRoot root;
        root.Put("pkg/pkgList", "p\n");
        if (c.file) root.Put("pkg/p/version", *c.file);
        InstalledPackageReportMessage report;
        report.ScanInstalledPackageInformation();
        // Asserted because at() below throws when the entry is missing.
        ASSERT_EQ(report.GetPackages().size(), 1u) << c.what;
        EXPECT_EQ(report.GetPackages().at("p").c_str(), c.version) << c.what;
    }
}

// A list line that is too long is treated differently from a version line: its first 254
// characters are dropped, not kept, and the scan ends there, so "b" after the 255-character line
// is not read. No version files are created, so only the names are compared.
TEST(ScanInstalledPackageInformation, PackageListLines) {
    const std::string k254(254, 'n');
    const struct {
        const char* what;
        std::string list;
        std::vector<std::string> names;
    } kCases[] = {
        {"names sorted, empty lines skipped", "b\n\na\n", {"a", "b"}},
        {"last line without a line end", "b\na", {"a", "b"}},
        {"a name twice", "a\na\n", {"a"}},
        {"a 254-character name", k254 + "\nz\n", {k254, "z"}},
        {"a longer line ends the list", "a\n" + std::string(255, 'x') + "\nb\n", {"a"}},
        {"empty list", "", {}},
    };
    for (const auto& c : kCases) {
        SysRoot root;
        root.Put("pkg/pkgList", c.list);
        InstalledPackageReportMessage report;
        report.ScanInstalledPackageInformation();
        std::vector<std::string> names;
        for (const auto& entry : report.GetPackages()) names.push_back(entry.first.c_str());
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(ScanInstalledPackageInformation, NamesNeverLeaveThePackageFolder) {
    SysRoot root;
    root.Put("pkg/pkgList", "../etc\n.\nsub/dir\nok\n");
    // This file and the next two lie exactly where the refused names would lead if they were
    // joined to the package root. Without them the versions would be empty anyway and the test
    // would prove nothing.
    root.Put("etc/version", "secret\n");
    root.Put("pkg/version", "top\n");
    root.Put("pkg/sub/dir/version", "nested\n");
    root.Put("pkg/ok/version", "1\n");
    InstalledPackageReportMessage report;
    report.ScanInstalledPackageInformation();
    // Refused names remain in the report and only their version is left empty; "ok" shows that an
    // ordinary name is still read.
    EXPECT_EQ(Packages(report),
              (Pairs{{".", ""}, {"../etc", ""}, {"ok", "1    "}, {"sub/dir", ""}}));
}

// ---------------------------------------------------------------- InstalledPackageQueryMessage

TEST(InstalledPackageQueryMessage, HeaderAloneAndRecognisedExactly) {
    InstalledPackageQueryMessage sent;
    EXPECT_EQ(Encoded(sent), B(kQuery));
    InstalledPackageQueryMessage got(kQuery, sizeof kQuery);
    EXPECT_TRUE(got.IsDecoded());
    ExpectEveryCutFails<InstalledPackageQueryMessage>(B(kQuery));

    // The whole first word is compared, so any bit set in the version half refuses the datagram,
    // the top one included. Bytes after that word are not looked at, which is why the longer
    // datagram still counts as a query.
    const struct {
        const char* what;
        Bytes datagram;
        bool query;
    } kCases[] = {
        {"the header", {0x00, 0x00, 0x03, 0x93}, true},
        {"the header and more", {0x00, 0x00, 0x03, 0x93, 0xAA}, true},
        {"version 1", {0x00, 0x01, 0x03, 0x93}, false},
        {"version 0x8000", {0x80, 0x00, 0x03, 0x93}, false},
        {"the report's type", {0x00, 0x00, 0x03, 0x92}, false},
        {"three bytes", {0x00, 0x00, 0x03}, false},
        {"nothing", {}, false},
    };
    for (const auto& c : kCases) {
        // An empty vector may return any pointer from data(), so null is passed explicitly to make
        // the last case the same everywhere.
        EXPECT_EQ(
            InstalledPackageQueryMessage::IsQuery(c.datagram.empty() ? nullptr : c.datagram.data(),
                                                  static_cast<uint32_t>(c.datagram.size())),
            c.query)
            << c.what;
    }
}

// Both tests below take this one list, so bytes added here reach the table check and the corpus
// check alike. The number suffixes keep the four entries of XmlMssg apart.
std::vector<Seed> Seeds() {
    return {
        {"XmlMssg", B(kXmlStored)},
        {"XmlMssg-2", B(kXmlOdd)},
        {"XmlMssg-3", B(kXmlEmpty)},
        {"XmlMssg-4", B(kXmlZlib)},
        {"TreeOptionsMessage", B(kTree)},
        {"InstalledPackageReportMessage", B(kEmptyReport)},
        {"InstalledPackageQueryMessage", B(kQuery)},
    };
}

TEST(PackageReportDecoders, OneRowPerClassDecodingItsGoldenBytes) {
    ExpectOneRowPerClass(PackageReportMessageDecoders(), Seeds());
}

TEST(PackageReportDecoders, FuzzSeedsHoldTheGoldenBytes) { ExpectSeedsInCorpus(Seeds()); }

}  // namespace
