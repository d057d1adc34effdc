/*
 * Checks, from the outside, that XML text becomes the expected tree, that the tree can be
 * searched, copied and renamed, and that it writes back as the expected text. Parse cases on
 * literals mostly go through ParseInto, which turns the outcome into one string, so a table can
 * hold "(ok)" or the full error text. File and stream cases use a fixture that owns a temporary
 * directory, since their input is read in buffers and reports errors in other words. A recording
 * reader shows which events reach which reader on the parse stack. Writer cases compare whole
 * output, tabs and line ends included.
 */
#include "foundation/options/tree_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace {

using Morvane::SAXReaderIf;
using Morvane::TreeOptions;

// The parse's error, or "(ok)".
std::string ParseInto(TreeOptions& tree, const char* text) {
    // The seed shows whether a successful parse writes to error. Success must leave the text
    // alone, so any other content fails the calling test even though the tree was built.
    Morvane::string error("untouched");
    if (SAXReaderIf::ParseString(&tree, text, error)) {
        EXPECT_STREQ(error.c_str(), "untouched");
        return "(ok)";
    }
    // The std::string result copies the characters before the local error is destroyed.
    return error.c_str();
}

// The string from ToXml lives until the end of this expression, long enough for its text to be
// copied into the result.
std::string Xml(const TreeOptions& tree, uint32_t depth = 0) { return tree.ToXml(depth).c_str(); }

// One row stands on a single line and the other is spread over several, yet both must give the
// same shape of node. The padded model text, the declaration and the version attribute are there
// to be dropped on the way into the tree.
constexpr const char kCalib[] =
    "<?xml version=\"1.0\"?>\n"
    "<calib version=\"2\">\n"
    "  <model>  Vx9 </model>\n"
    "  <row><freq>950</freq><power>-3.5</power></row>\n"
    "  <row>\n"
    "    <freq>1450</freq>\n"
    "    <power>-2.0</power>\n"
    "  </row>\n"
    "</calib>\n";

TEST(TreeOptionsParse, DocumentBecomesTreeInDocumentOrder) {
    // The root element fills this node itself instead of becoming a child of it, so paths and
    // counts below start at the elements inside calib.
    TreeOptions tree;
    ASSERT_EQ(ParseInto(tree, kCalib), "(ok)");
    EXPECT_STREQ(tree.GetName().c_str(), "calib");
    // The line breaks and indentation between the children are character data of calib too, and
    // trimming reduces each chunk to nothing.
    EXPECT_STREQ(tree.GetValue().c_str(), "");
    EXPECT_EQ(tree.GetParent(), nullptr);
    // One model and two rows; the version attribute adds no child.
    EXPECT_EQ(tree.GetChildCount(), 3u);
    EXPECT_EQ(tree.CountChildren("row"), 2u);
    EXPECT_EQ(tree.CountChildren("Row"), 0u);

    const TreeOptions* first = tree.FindChildNConst("row", 0);
    const TreeOptions* second = tree.FindChildNConst("row", 1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Index 2 equals the count, the first index out of range.
    EXPECT_EQ(tree.FindChildN("row", 2), nullptr);
    EXPECT_EQ(tree.FindChild("row"), first);
    EXPECT_EQ(tree.FindChildConst("row"), first);
    EXPECT_EQ(first->GetParent(), &tree);
    EXPECT_STREQ(first->GetValueAt("freq").c_str(), "950");
    EXPECT_STREQ(second->GetValueAt("freq").c_str(), "1450");
    EXPECT_STREQ(second->FindChildConst("power")->GetValue().c_str(), "-2.0");
    // Each chunk of text is trimmed on its own.
    EXPECT_STREQ(tree.GetValueAt("model").c_str(), "Vx9");
}

TEST(TreeOptionsParse, GetValueAtFollowsPathAndGivesEmptyForMissingSteps) {
    TreeOptions tree;
    ASSERT_EQ(ParseInto(tree, "<r><a><b><c>deep</c></b><x>1</x></a><z>top</z></r>"), "(ok)");
    // "r/z" is empty because a path starts below the node and r is the root's own name. "a/b/c/d"
    // goes one step past a leaf, and the paths with an empty step match no child. "a/b" differs
    // from these: the node is found but has no text of its own.
    struct Case {
        const char* path;
        const char* value;
    } cases[] = {
        {"a/b/c", "deep"}, {"a/x", "1"}, {"z", "top"}, {"a/q/c", ""}, {"a/b/c/d", ""},
        {"r/z", ""},       {"a//x", ""}, {"/z", ""},   {"", ""},      {"a/b", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(tree.GetValueAt(c.path).c_str(), c.value) << c.path;
    EXPECT_STREQ(tree.GetValueAt(nullptr).c_str(), "");
    EXPECT_EQ(tree.FindChild(nullptr), nullptr);
    EXPECT_EQ(tree.CountChildren(nullptr), 0u);
}

TEST(TreeOptionsParse, ChunksAreTrimmedOneByOne) {
    // In the first case the text arrives as "a ", "&" and " b", which are trimmed to "a", "&" and
    // "b" and joined as "a&b". Blanks inside a chunk stay, as in "one two", while a line break
    // between two lines disappears and leaves "line1line2".
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"<v>a &amp; b</v>", "a&b"},  // blanks beside a reference are lost
        {"<v>  one two  </v>", "one two"},     {"<v>\r\n\tline1\r\n\tline2\r\n</v>", "line1line2"},
        {"<v>x<!-- note -->y</v>", "xy"},      {"<v><![CDATA[ <raw> & ]]></v>", "<raw> &"},
        {"<v>caf\xC3\xA9</v>", "caf\xC3\xA9"}, {"<v/>", ""},
    };
    for (const Case& c : cases) {
        TreeOptions tree;
        ASSERT_EQ(ParseInto(tree, c.text), "(ok)") << c.text;
        EXPECT_STREQ(tree.GetValue().c_str(), c.value) << c.text;
    }
}

TEST(TreeOptionsParse, ParsingAddsToExistingChildren) {
    // The root's name is replaced, but children already present stay. The parsed kept is inserted
    // after its equal key, so the old one keeps index 0 and the new one gets index 1.
    TreeOptions tree("old");
    tree.AddChild("kept", "1");
    ASSERT_EQ(ParseInto(tree, "<new><kept>2</kept></new>"), "(ok)");
    EXPECT_STREQ(tree.GetName().c_str(), "new");
    EXPECT_EQ(tree.CountChildren("kept"), 2u);
    EXPECT_STREQ(tree.FindChildN("kept", 0)->GetValue().c_str(), "1");
    EXPECT_STREQ(tree.FindChildN("kept", 1)->GetValue().c_str(), "2");
}

TEST(TreeOptionsParse, WithoutReaderFailsAtFirstElement) {
    Morvane::string error;
    // A null reader is no error by itself; the parse fails when the first start tag finds the
    // stack empty.
    EXPECT_FALSE(SAXReaderIf::ParseString(nullptr, "<a><b/></a>", error));
    EXPECT_STREQ(error.c_str(),
                 "current parse context has gone empty [ParseControlContext::StartElement]");
}

TEST(TreeOptionsParse, MalformedTextReportsExpatLineAndMessage) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<a>\n<b>\n</a>", "failed to XML_Parse at line 3: mismatched tag"},
        {"<a></a>\n<b/>", "failed to XML_Parse at line 2: junk after document element"},
        {"<a>\n\n<b x=1/></a>", "failed to XML_Parse at line 3: not well-formed (invalid token)"},
        {"<a>&nope;</a>", "failed to XML_Parse at line 1: undefined entity"},
        {"<a>", "failed to XML_Parse at line 1: no element found"},
        {"", "failed to XML_Parse at line 1: no element found"},
        {nullptr, "failed to XML_Parse at line 1: no element found"},
        {"<a>\xFF</a>", "failed to XML_Parse at line 1: not well-formed (invalid token)"},
    };
    for (const Case& c : cases) {
        TreeOptions tree;
        EXPECT_EQ(ParseInto(tree, c.text), c.error) << (c.text ? c.text : "(null)");
    }
}

TEST(TreeOptionsParse, FailedParseKeepsWhatWasAdded) {
    TreeOptions tree;
    // The mismatch is found at the closing tag of a, after b was complete and the text of c had
    // been delivered. Nothing is rolled back, so a caller that ignores the result still holds a
    // partial tree.
    EXPECT_NE(ParseInto(tree, "<a><b>1</b><c>2</a>"), "(ok)");
    EXPECT_STREQ(tree.GetName().c_str(), "a");
    EXPECT_STREQ(tree.GetValueAt("b").c_str(), "1");
    EXPECT_STREQ(tree.GetValueAt("c").c_str(), "2");
}

TEST(TreeOptionsParse, NestingBeyondLimitIsAnErrorNotACrash) {
    // Builds the given number of nested n elements, with the text in the innermost one.
    auto nested = [](uint32_t levels) {
        std::string text;
        for (uint32_t i = 0; i < levels; ++i) text += "<n>";
        text += "leaf";
        for (uint32_t i = 0; i < levels; ++i) text += "</n>";
        return text;
    };
    TreeOptions ok;
    ASSERT_EQ(ParseInto(ok, nested(ParseControlContext::kMaxDepth).c_str()), "(ok)");
    // The root is the first of the 256 levels, so the path to the leaf needs 255 names: one here
    // and 254 from the loop.
    std::string path = "n";
    for (uint32_t i = 2; i < ParseControlContext::kMaxDepth; ++i) path += "/n";
    EXPECT_STREQ(ok.GetValueAt(path.c_str()).c_str(), "leaf");
    EXPECT_NE(strstr(ok.ToXml(0).c_str(), "leaf"), nullptr);

    TreeOptions deep;
    EXPECT_EQ(ParseInto(deep, nested(ParseControlContext::kMaxDepth + 1).c_str()),
              "elements nested deeper than 256 levels at line 1");
    // The same error as for 257 levels, because the parse stops at the first element beyond the
    // limit however many follow. This also bounds the recursion when the tree is copied and
    // released.
    TreeOptions very_deep;
    EXPECT_EQ(ParseInto(very_deep, nested(200000).c_str()),
              "elements nested deeper than 256 levels at line 1");
    TreeOptions copy(very_deep);  // what was built stays usable
    EXPECT_EQ(copy.CountChildren("n"), 1u);
}

TEST(TreeOptionsParse, HugeAttributeAndTextAreHandled) {
    // 4 MiB of text without a blank: however expat splits it, trimming takes nothing, so the
    // length must match exactly.
    std::string big(4 << 20, 'q');
    std::string text = "<a big=\"" + big + "\"><b>" + big + "</b></a>";
    TreeOptions tree;
    ASSERT_EQ(ParseInto(tree, text.c_str()), "(ok)");
    EXPECT_EQ(tree.GetValueAt("b").Length(), big.size());
    EXPECT_STREQ(tree.GetValue().c_str(), "");  // attributes are ignored
}

TEST(TreeOptionsParse, EntityExpansionBombIsRefused) {
    std::string text = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
    // Each entity refers ten times to the one before it, so e9 stands for 10^9 copies of e0 in a
    // document of a few hundred bytes. The limit that stops this is expat's own.
    for (int i = 1; i < 10; ++i) {
        text += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j) text += "&e" + std::to_string(i - 1) + ";";
        text += "\">";
    }
    text += "]><a>&e9;</a>";
    TreeOptions tree;
    std::string error = ParseInto(tree, text.c_str());
    EXPECT_EQ(error,
              "failed to XML_Parse at line 1: limit on input amplification factor (from DTD and "
              "entities) breached");
    // Text delivered before the stop may remain in the tree; this bounds it to less than 100 MiB.
    EXPECT_LT(tree.GetValue().Length(), 100u << 20);
}

// Records every event, pushes a TreeOptions for each "item" element and
// fails the parse on an element named "stop".
class RecordingReader : public SAXReaderIf {
  public:
    void StartElement(ParseControlContext* context, const char* name,
                      const char** attributes) override {
        m_log += std::string("start ") + name;
        // Expat passes attributes as name and value pointers in turn, ended by a null pointer,
        // hence the step of two.
        for (const char** a = attributes; *a; a += 2) m_log += std::string(" ") + a[0] + "=" + a[1];
        m_log += "\n";
        // The start is logged before the failure is raised, so the stop element itself still
        // appears in the log.
        if (std::string(name) == "stop") context->Fail("stop seen");
        if (std::string(name) == "item") {
            // The item's content goes to the tree; its end pops the tree.
            m_items.emplace_back("item");
            context->Push(&m_items.back());
        }
    }
    // The end of an item does not arrive here: the pushed tree receives it, and this reader gets
    // ChildDone instead.
    void EndElement(ParseControlContext* context, const char* name) override {
        m_log += std::string("end ") + name + "\n";
        (void)context;
    }
    void CharacterData(ParseControlContext*, const char* text, int length) override {
        m_log += "text [" + std::string(text, length) + "]\n";
    }
    void ChildDone(ParseControlContext*, SAXReaderIf* child) override {
        m_log += "child done\n";
        m_done.push_back(child);
    }

    std::string m_log;
    // A deque keeps its elements in place when one is added at the end. The parse stack holds
    // pointers to these trees, which a growing vector would invalidate.
    std::deque<TreeOptions> m_items;
    // Kept for comparing addresses; the trees belong to m_items.
    std::vector<SAXReaderIf*> m_done;
};

TEST(TreeOptionsParse, EventsReachTopReaderAndChildDoneFollowsPop) {
    RecordingReader reader;
    Morvane::string error;
    ASSERT_TRUE(SAXReaderIf::ParseString(&reader, "<top k=\"v\">hi<item>7</item></top>", error))
        << error.c_str();
    // Neither "text [7]" nor "end item" is in the log, since both events went to the tree. Where
    // the item's end would stand there is "child done", and "end top" shows that this reader is on
    // top again.
    EXPECT_EQ(reader.m_log, "start top k=v\ntext [hi]\nstart item\nchild done\nend top\n");
    ASSERT_EQ(reader.m_items.size(), 1u);
    ASSERT_EQ(reader.m_done.size(), 1u);
    EXPECT_EQ(reader.m_done[0], &reader.m_items[0]);
    // The item's start went to the reader; its text went to the pushed tree.
    EXPECT_STREQ(reader.m_items[0].GetValue().c_str(), "7");
}

TEST(TreeOptionsParse, FailureFromReaderStopsAllFurtherEvents) {
    RecordingReader reader;
    Morvane::string error;
    EXPECT_FALSE(SAXReaderIf::ParseString(&reader, "<top><stop/><after>x</after></top>", error));
    EXPECT_STREQ(error.c_str(), "stop seen");
    // Even the end of the empty stop element is withheld, although it belongs to the same tag.
    EXPECT_EQ(reader.m_log, "start top\nstart stop\n");
    // A later syntax error does not replace the reader's reason.
    RecordingReader again;
    EXPECT_FALSE(SAXReaderIf::ParseString(&again, "<top><stop/><bad></top>", error));
    EXPECT_STREQ(error.c_str(), "stop seen");
}

// Gives each test a directory of its own and removes it afterwards, together with the files made
// through Write.
class TreeOptionsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and the
        // real name is read from it after the call.
        char pattern[] = "/tmp/tree_options_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        // rmdir removes empty directories only, so the files go first, then subdir, then the
        // directory itself. Results are ignored: subdir exists in one test only, and a file
        // written twice is listed twice.
        for (const std::string& file : m_files) unlink(file.c_str());
        rmdir((m_dir + "/subdir").c_str());
        rmdir(m_dir.c_str());
    }
    // Writing a name again replaces the file's content. The length comes from the string, so NUL
    // bytes in the content reach the file.
    std::string Write(const char* name, const std::string& content) {
        std::string path = m_dir + "/" + name;
        FILE* file = fopen(path.c_str(), "w");
        EXPECT_NE(file, nullptr);
        fwrite(content.data(), 1, content.size(), file);
        fclose(file);
        m_files.push_back(path);
        return path;
    }
    std::string ParseFile(TreeOptions& tree, const char* path) {
        Morvane::string error;
        // Both branches are character pointers; the conversion to std::string copies the text
        // while error still exists.
        return SAXReaderIf::ParseFile(&tree, path, error) ? "(ok)" : error.c_str();
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

TEST_F(TreeOptionsFile, FileIsParsedAcrossBufferBoundaries) {
    // Many children push text and tags across the 1000-byte reads.
    std::string text = "<manifest>\n";
    for (int i = 0; i < 300; ++i)
        text += "  <package><name>pkg" + std::to_string(i) + "</name></package>\n";
    text += "</manifest>\n";
    // More than 5000 bytes means at least six reads, so the parse must carry its state over
    // several borders.
    ASSERT_GT(text.size(), 5000u);
    std::string path = Write("m.xml", text);
    TreeOptions tree;
    ASSERT_EQ(ParseFile(tree, path.c_str()), "(ok)");
    EXPECT_EQ(tree.CountChildren("package"), 300u);
    // Children of one name keep document order, so index i must be package i. A lost or doubled
    // piece at a border would show as a wrong name or a shifted index.
    for (uint32_t i = 0; i < 300; ++i) {
        const TreeOptions* p = tree.FindChildNConst("package", i);
        ASSERT_NE(p, nullptr);
        // A name cut by a buffer border comes in two chunks, with no blank at
        // the border to lose.
        EXPECT_EQ(std::string(p->GetValueAt("name").c_str()), "pkg" + std::to_string(i));
    }
}

TEST_F(TreeOptionsFile, ErrorsReportLineAndReason) {
    std::string late = "<a>\n";
    for (int i = 0; i < 100; ++i) late += "<b>1234567890123456789012345678901234567890</b>\n";
    late += "<c></a>\n";
    std::string late_path = Write("late.xml", late);
    std::string empty_path = Write("empty.xml", "");
    // A directory can be opened for reading, but reading from it fails. That case therefore
    // reports the read and not the open.
    mkdir((m_dir + "/subdir").c_str(), 0700);
    std::string missing = m_dir + "/missing.xml";

    struct Case {
        std::string path;
        std::string error;
    } cases[] = {
        {late_path, "failed to XML_ParseBuffer at line 102: mismatched tag"},
        {empty_path, "failed to XML_ParseBuffer at line 1: no element found"},
        {missing, "Failed to open\"" + missing + "\": No such file or directory"},
        {m_dir + "/subdir", "Failed to read from file: Is a directory"},
        {"", "empty arg for path"},
    };
    for (const Case& c : cases) {
        TreeOptions tree;
        EXPECT_EQ(ParseFile(tree, c.path.c_str()), c.error) << c.path;
    }
    // The table holds std::string paths, which cannot be null, so the null path is checked here.
    // It gives the same error as an empty one.
    TreeOptions tree;
    EXPECT_EQ(ParseFile(tree, nullptr), "empty arg for path");
}

TEST_F(TreeOptionsFile, StreamIsReadToItsEndAndLeftOpen) {
    std::string path = Write("s.xml", std::string(kCalib));
    FILE* stream = fopen(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    TreeOptions tree;
    Morvane::string error;
    ASSERT_TRUE(SAXReaderIf::ParseStream(&tree, stream, error)) << error.c_str();
    EXPECT_EQ(tree.CountChildren("row"), 2u);
    // The parser must read up to the end-of-file condition, and the successful fclose below shows
    // that the stream was still the caller's to close.
    EXPECT_TRUE(feof(stream));
    EXPECT_EQ(fclose(stream), 0);

    EXPECT_FALSE(SAXReaderIf::ParseStream(&tree, nullptr, error));
    EXPECT_STREQ(error.c_str(), "empty arg for stream");
}

TEST_F(TreeOptionsFile, DocumentsAreReadAsUtf8Only) {
    // Expat would take these for UTF-16 from their first bytes and accept
    // names that our UTF-8 output cannot carry back in.
    std::string late = "<a>" + std::string(1200, ' ');
    // The NUL stands at offset 3 + 1200 = 1203, in the second read. The reported offset must count
    // from the start of the document, not of the buffer.
    late.push_back('\0');
    late += "</a>";
    // Literals with NUL bytes are given an explicit length, because the plain constructor would
    // stop at the first NUL. One literal is split before an "a", since a hex escape would
    // otherwise take that letter as another digit.
    struct Case {
        const char* what;
        std::string bytes;
        std::string result;
    } cases[] = {
        {"UTF-16BE, no mark", std::string("\x00\x3c\x69\x67\x00\xb5\x00\x3e\x00\x09", 10),
         "NUL byte at offset 0: the document is not UTF-8 text"},
        {"UTF-16BE, nested",
         std::string("\x00\x3c\x69\xfe\x00\xb5\x00\x09\x00\x3e\x00\x3e\x00\x09\x00\x3e\x00\x09"
                     "\x00\x27\x2e",
                     21),
         "NUL byte at offset 0: the document is not UTF-8 text"},
        {"UTF-16LE", std::string("<\0a\0/\0>\0", 8),
         "NUL byte at offset 1: the document is not UTF-8 text"},
        {"UTF-16BE mark",
         std::string("\xfe\xff\x00<\x00"
                     "a\x00/\x00>",
                     10),
         "NUL byte at offset 2: the document is not UTF-8 text"},
        {"UTF-16LE mark", std::string("\xff\xfe<\0a\0/\0>\0", 10),
         "NUL byte at offset 3: the document is not UTF-8 text"},
        {"NUL in a later read", late, "NUL byte at offset 1203: the document is not UTF-8 text"},
        // A UTF-8 mark is skipped; a declared encoding does not change how
        // the bytes are read.
        {"UTF-8 mark", "\xef\xbb\xbf<a>1</a>", "(ok)"},
        {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9</a>",
         "(ok)"},
        {"declared Latin-1, Latin-1 byte",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>",
         "failed to XML_ParseBuffer at line 1: not well-formed (invalid token)"},
        {"declared UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>1</a>", "(ok)"},
    };
    for (const Case& c : cases) {
        // All cases share one file name, so each write replaces the document of the case before.
        std::string path = Write("e.xml", c.bytes);
        TreeOptions tree;
        EXPECT_EQ(ParseFile(tree, path.c_str()), c.result) << c.what;
        if (c.result == "(ok)") {
            EXPECT_STREQ(tree.GetName().c_str(), "a") << c.what;
            // What was read writes out and reads back the same.
            Morvane::string xml = tree.ToXml(0);
            TreeOptions again;
            EXPECT_EQ(ParseInto(again, xml.c_str()), "(ok)") << c.what;
            EXPECT_STREQ(again.ToXml(0).c_str(), xml.c_str()) << c.what;
        }
    }
    TreeOptions tree;
    // Text in memory follows the same rule as files. Had the declared encoding been obeyed, the
    // two bytes would have been read as two characters and stored as four bytes.
    EXPECT_EQ(ParseInto(tree, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xc3\xa9</a>"),
              "(ok)");
    EXPECT_STREQ(tree.GetValue().c_str(), "\xc3\xa9");
}

TEST(TreeOptionsXml, WritesIndentedTextInNameOrder) {
    TreeOptions leaf("x");
    leaf.SetValue("5");
    EXPECT_EQ(Xml(leaf), "<x>5</x>\n");
    EXPECT_EQ(Xml(leaf, 2), "\t\t<x>5</x>\n");
    // A node without text or children still gets both tags, not the short form.
    EXPECT_EQ(Xml(TreeOptions("e")), "<e></e>\n");

    TreeOptions tree("root");
    // Added as B, a, A but written as A, B, a: names are ordered by byte value, in which capitals
    // come before small letters.
    tree.AddChild("B", "b");
    tree.AddChild("a", "lower");
    tree.AddChild("A", "upper");
    EXPECT_EQ(Xml(tree),
              "<root>\n"
              "\t<A>upper</A>\n"
              "\t<B>b</B>\n"
              "\t<a>lower</a>\n"
              "</root>\n");

    // A node with both text and children puts its text on a line of its own, one tab deeper than
    // its tags. The starting depth of 1 shifts every line by one tab.
    TreeOptions nested("cfg");
    nested.SetValue("top text");
    TreeOptions* row = nested.AddChild("row");
    row->AddChild("f", "1");
    nested.AddChild("row")->AddChild("f", "2");
    EXPECT_EQ(Xml(nested, 1),
              "\t<cfg>\n"
              "\t\ttop text\n"
              "\t\t<row>\n"
              "\t\t\t<f>1</f>\n"
              "\t\t</row>\n"
              "\t\t<row>\n"
              "\t\t\t<f>2</f>\n"
              "\t\t</row>\n"
              "\t</cfg>\n");
}

// Lines deeper than any run of tabs the writer appends at once, from a
// starting depth as well: each line its depth in tabs, the text one deeper.
TEST(TreeOptionsXml, DeepTreeWritesOneTabPerLevel) {
    for (uint32_t start : {0u, 1u, 63u, 64u, 65u, 200u}) {
        SCOPED_TRACE(start);
        // More levels than a parse accepts: the limit of 256 applies to parsing, not to trees
        // built by code, so the output is compared directly and not parsed back.
        constexpr uint32_t kLevels = 300;
        TreeOptions root("r");
        TreeOptions* node = &root;
        // The root is level 0, so this adds 299 nodes and leaves node at the innermost of the 300.
        for (uint32_t i = 1; i < kLevels; ++i) node = node->AddChild("n");
        node->SetValue("a&b");
        node->AddChild("leaf", "v");
        std::string expected;
        for (uint32_t i = 0; i < kLevels; ++i)
            expected += std::string(start + i, '\t') + (i ? "<n>\n" : "<r>\n");
        expected += std::string(start + kLevels, '\t') + "a&amp;b\n";
        expected += std::string(start + kLevels, '\t') + "<leaf>v</leaf>\n";
        // The closing tags run from level 299 back to 0; testing before the decrement lets an
        // unsigned counter include 0.
        for (uint32_t i = kLevels; i-- > 0;)
            expected += std::string(start + i, '\t') + (i ? "</n>\n" : "</r>\n");
        EXPECT_EQ(Xml(root, start), expected);
    }
}

TEST(TreeOptionsXml, ParsedDocumentWritesBackExactly) {
    TreeOptions tree;
    ASSERT_EQ(ParseInto(tree, kCalib), "(ok)");
    // The declaration, the attribute and the padding around Vx9 are not part of the tree and do
    // not come back. The element order matches the input because model also sorts before row.
    EXPECT_EQ(Xml(tree),
              "<calib>\n"
              "\t<model>Vx9</model>\n"
              "\t<row>\n"
              "\t\t<freq>950</freq>\n"
              "\t\t<power>-3.5</power>\n"
              "\t</row>\n"
              "\t<row>\n"
              "\t\t<freq>1450</freq>\n"
              "\t\t<power>-2.0</power>\n"
              "\t</row>\n"
              "</calib>\n");
}

TEST(TreeOptionsXml, SpecialCharactersAreEscaped) {
    TreeOptions tree("r");
    // The text of a node with children is written by another layout than a leaf's, so escaping is
    // checked in both places.
    tree.SetValue("1<2");
    tree.AddChild("v", "a<b&c>d\"e'f");
    EXPECT_EQ(Xml(tree),
              "<r>\n"
              "\t1&lt;2\n"
              "\t<v>a&lt;b&amp;c&gt;d&quot;e&apos;f</v>\n"
              "</r>\n");
}

TEST(TreeOptionsXml, ValuesWithSpecialCharactersSurviveRoundTrip) {
    // Some values already look like markup: "&amp;" must come back as those five characters, so
    // its ampersand is escaped again on writing. None has a blank beside an escaped character, so
    // each can be compared exactly.
    const char* values[] = {
        "a<b",    "x&y",         "&amp;", "<![CDATA[x]]>", "</v>",        "\"quoted\"",   "it's",
        "<>&\"'", "1.2.3-r4<5>", "&#38;", "a]]>b",         "tab\tinside", "caf\xC3\xA9&",
    };
    TreeOptions tree("report");
    for (const char* value : values) tree.AddChild("v", value);
    tree.AddChild("p")->SetValue("<<parent & child>>");
    tree.FindChild("p")->AddChild("c", "'&'");

    TreeOptions back;
    ASSERT_EQ(ParseInto(back, tree.ToXml(0).c_str()), "(ok)") << tree.ToXml(0).c_str();
    ASSERT_EQ(back.CountChildren("v"), sizeof(values) / sizeof(values[0]));
    for (uint32_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
        EXPECT_STREQ(back.FindChildN("v", i)->GetValue().c_str(), values[i]);
    // The blanks beside a reference go: the reader trims the chunks around it.
    EXPECT_STREQ(back.GetValueAt("p").c_str(), "<<parent&child>>");
    EXPECT_STREQ(back.GetValueAt("p/c").c_str(), "'&'");
    EXPECT_EQ(Xml(back), Xml(TreeOptions(back)));
}

TEST(TreeOptionsNodes, AddChildTrimsNameButNotValue) {
    TreeOptions tree("t");
    TreeOptions* child = tree.AddChild(" \tname\r\n", "  value  ");
    EXPECT_STREQ(child->GetName().c_str(), "name");
    EXPECT_STREQ(child->GetValue().c_str(), "  value  ");
    EXPECT_EQ(child->GetParent(), &tree);
    EXPECT_EQ(tree.FindChild("name"), child);
    // A null name gives a child with an empty name, which still counts as a child.
    TreeOptions* bare = tree.AddChild(nullptr);
    EXPECT_STREQ(bare->GetName().c_str(), "");
    EXPECT_EQ(tree.GetChildCount(), 2u);
}

TEST(TreeOptionsNodes, CopiesKeepParentsPointingAtTheirHolders) {
    TreeOptions tree("src");
    tree.SetValue("v");
    TreeOptions* a = tree.AddChild("a", "1");
    a->AddChild("deep", "2");

    // The source node has a parent, the copy has none, and the copied children must point at the
    // copy and not at a.
    TreeOptions copy(*a);
    EXPECT_STREQ(copy.GetName().c_str(), "a");
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(copy.FindChild("deep")->GetParent(), &copy);

    TreeOptions target("keep");
    TreeOptions* holder = target.AddChild("holder");
    *holder = tree;
    // The name must survive assignment: target holds this child under the key "holder", and a
    // changed name would no longer match the key.
    EXPECT_STREQ(holder->GetName().c_str(), "holder");
    EXPECT_EQ(holder->GetParent(), &target);
    EXPECT_STREQ(holder->GetValue().c_str(), "v");
    EXPECT_EQ(holder->FindChild("a")->GetParent(), holder);
    EXPECT_EQ(holder->FindChild("a")->FindChild("deep")->GetParent(), holder->FindChild("a"));
    EXPECT_STREQ(holder->GetValueAt("a/deep").c_str(), "2");
    EXPECT_STREQ(tree.GetValueAt("a/deep").c_str(), "2");  // the source is untouched

    // Assigning a node's own descendant to it.
    tree = *tree.FindChild("a");
    // The source was owned by the node assigned to, so its content has to be copied before the old
    // children are released. The pointer a must not be used from here on.
    EXPECT_STREQ(tree.GetName().c_str(), "src");
    EXPECT_STREQ(tree.GetValue().c_str(), "1");
    EXPECT_STREQ(tree.GetValueAt("deep").c_str(), "2");
    EXPECT_EQ(tree.FindChild("a"), nullptr);
    EXPECT_EQ(tree.FindChild("deep")->GetParent(), &tree);
    // Self-assignment must not clear the node before reading from it.
    const TreeOptions& same = tree;
    tree = same;
    EXPECT_STREQ(tree.GetValueAt("deep").c_str(), "2");

    // The copy is complete before it is inserted, so it contains deep but no src of its own;
    // otherwise the node would be copying a tree that grows meanwhile.
    TreeOptions* again = tree.AddChildCopy(tree);
    EXPECT_EQ(again->GetParent(), &tree);
    EXPECT_STREQ(again->GetName().c_str(), "src");
    EXPECT_STREQ(tree.GetValueAt("src/deep").c_str(), "2");
    EXPECT_EQ(again->FindChild("src"), nullptr);
    EXPECT_EQ(again->FindChild("deep")->GetParent(), again);

    TreeOptions lost("x");
    lost.FindChild("none");
    lost.AddChild("c")->AddChild("d");
    lost.FindChild("c")->FindChild("d")->SetValue("z");
    // On a tree whose parent pointers are already right, the call must leave them as they are.
    lost.FixParents();
    EXPECT_EQ(lost.FindChild("c")->FindChild("d")->GetParent(), lost.FindChild("c"));
}

TEST(TreeOptionsNodes, RenamingMovesChildAndRemoveChildrenEmpties) {
    TreeOptions tree("t");
    tree.AddChild("b", "1");
    TreeOptions* moved = tree.AddChild("c", "2");
    tree.AddChild("b", "3");
    // Renaming places the child after those already named b, so the values read 1, 3, 2 although
    // it was added second. The node itself is kept, so moved stays valid.
    moved->SetName("b");  // now the last of the b children
    EXPECT_EQ(tree.CountChildren("c"), 0u);
    EXPECT_EQ(tree.FindChildN("b", 2), moved);
    EXPECT_EQ(Xml(tree), "<t>\n\t<b>1</b>\n\t<b>3</b>\n\t<b>2</b>\n</t>\n");
    // A root has no siblings to move among; only its name changes.
    tree.SetName("root");
    EXPECT_STREQ(tree.GetName().c_str(), "root");

    // Releases the children, so moved is no longer valid after this call. With no children left,
    // the root is written as a leaf on one line.
    tree.RemoveChildren();
    EXPECT_EQ(tree.GetChildCount(), 0u);
    EXPECT_EQ(Xml(tree), "<root></root>\n");
}

}  // namespace
