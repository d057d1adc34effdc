/*
 * Exercises the option-file reader through its public functions: parsing, queries and edits,
 * section handling, the written text and the JSON conversion. Dictionaries come from a text, a
 * file or IniNew, and many checks compare one flattened string of the whole section list and key
 * table, so an unexpected entry or a changed order fails as well as a wrong value. Error output is
 * checked by capturing stderr around the parse. File tests write to a temporary directory or load
 * a fixture kept beside the source. The comparison tests replace the assertion handler and set it
 * back to the default, since the handler outlives a single test.
 */
#include "drivers/iniparser/iniparser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "drivers/json/json_exception.h"
#include "foundation/core/xassert.h"
#include "foundation/testing/test_support.h"

namespace {

// Lets unique_ptr release a dictionary through IniFree instead of plain delete, also when a failed
// ASSERT leaves the test early.
struct Free {
    void operator()(IniDictionary* d) const { IniFree(d); }
};
using Dictionary = std::unique_ptr<IniDictionary, Free>;

// The section list on one line, then every key in key-table order.
std::string Dump(const IniDictionary* d) {
    // A refused parse gets a text of its own, so a table can expect failure in the same column as
    // a dump.
    if (d == nullptr) return "(null)";
    std::string text = "sections:";
    for (const IniText& s : d->m_sections) text += " [" + std::string(s) + "]";
    text += "\n";
    // There is no count to ask for: IniKeyAt answers null at the first index past the last key,
    // which ends the loop, and an empty table ends it at index 0.
    for (int i = 0; IniKeyAt(d, i) != nullptr; ++i) {
        text += IniKeyAt(d, i);
        text += "=";
        text += IniValueAt(d, i);
        text += "\n";
    }
    return text;
}

struct Parsed {
    std::string dump, err;
};

// Parses through c_str(), so a zero byte inside the text ends it for the reader. The dictionary is
// freed on return; only the copied dump and the error text leave.
Parsed ParseCapturing(const std::string& text) {
    testing::internal::CaptureStderr();
    Dictionary d(IniParse(text.c_str()));
    Parsed parsed;
    // Ends the capture begun above. This has to happen on each call, because googletest allows
    // only one stderr capture at a time and the next table row starts another.
    parsed.err = testing::internal::GetCapturedStderr();
    parsed.dump = Dump(d.get());
    return parsed;
}

// Finds the file from the path the compiler was given for this source. If that path is relative,
// the tests must run from the directory it is relative to.
std::string Fixture(const char* name) {
    return (std::filesystem::path(__FILE__).parent_path() / "testdata" / name).string();
}

TEST(IniParse, LinesFormsAndErrors) {
    // Texts of exactly the longest length. One more character makes a key a syntax error, while a
    // longer value is merely cut.
    const std::string k1024(1024, 'k');
    const std::string v1024(1024, 'v');
    struct Case {
        const char* what;
        std::string text, dump, err;
    };
    // A row with an expected error also expects "(null)", since one faulty line refuses the whole
    // text even when later lines are good. Reported lines appear trimmed: "  =5  " is printed as
    // "=5". The row with a zero byte passes its length of 14 explicitly, because a string built
    // from the bare literal would stop at that byte and not test it.
    const Case cases[] = {
        {"empty text", "", "sections:\n", ""},
        {"blank lines and comments", "\n  \t\r\n# a = 1\n   # indented\n", "sections:\n", ""},
        {"key before any section", "top = 1\n[s]\nk = 2\n", "sections: [s]\n:top=1\ns:k=2\n", ""},
        {"later spelling replaces only the value", "[net]\nSpeed = 5\nspeed = 7\n",
         "sections: [net]\nnet:Speed=7\n", ""},
        {"section names trimmed, cut at the first bracket, repeated", "[ Net ]\n[a]b]\n[]\n[Net]",
         "sections: [Net] [a] [] [Net]\n", ""},
        {"double-quoted value keeps # and =", "[s]\na = \"x # y = z\" ignored\n",
         "sections: [s]\ns:a=x # y = z\n", ""},
        {"unquoted value ends at #", "[s]\na = x # y\n", "sections: [s]\ns:a=x\n", ""},
        {"single quotes keep double quotes", "[s]\na = '\"on\"'\nb = \"on\"\nc = \"'x'\"\n",
         "sections: [s]\ns:a=\"on\"\ns:b=on\ns:c='x'\n", ""},
        {"empty forms", "[s]\na = #\nb =\nc = \"\"\nd = ''\ne=\"\" # x\nf = \" \"\n",
         "sections: [s]\ns:a=\ns:b=\ns:c=\ns:d=\ns:e=\ns:f=\n", ""},
        {"unclosed quote runs to the end", "[s]\na = \"open value  \n",
         "sections: [s]\ns:a=open value\n", ""},
        {"blanks around key and value", "[s]\n\t spaced key \t=\t spaced value \r\n",
         "sections: [s]\ns:spaced key=spaced value\n", ""},
        {"value after the first equals sign", "[s]\na=b=c\n", "sections: [s]\ns:a=b=c\n", ""},
        {"a trailing backslash joins nothing", "[s]\na = x\\\nb = y\n",
         "sections: [s]\ns:a=x\\\ns:b=y\n", ""},
        {"unquoted value cut after 1024 characters", "[s]\na = " + v1024 + "tail\n",
         "sections: [s]\ns:a=" + v1024 + "\n", ""},
        {"quoted value cut after 1024 characters", "[s]\na = \"" + v1024 + "tail\"\n",
         "sections: [s]\ns:a=" + v1024 + "\n", ""},
        {"key of 1024 characters", "[s]\n" + k1024 + " = 1\n", "sections: [s]\ns:" + k1024 + "=1\n",
         ""},
        {"key of 1025 characters", "[s]\n" + k1024 + "k = 1\n", "(null)",
         "iniparser: syntax error (2):\n-> " + k1024 + "k = 1\n"},
        {"semicolon comment", "[s]\n; a comment\nk = 1\n", "(null)",
         "iniparser: syntax error (2):\n-> ; a comment\n"},
        {"every faulty line reported", "[s]\nno equals\n  =5  \n[open\nk = 1\n", "(null)",
         "iniparser: syntax error (2):\n-> no equals\n"
         "iniparser: syntax error (3):\n-> =5\n"
         "iniparser: syntax error (4):\n-> [open\n"},
        {"five dashes end the text", "[s]\na = 1\n\n\n----- notes\nb = 2\nbroken line\n",
         "sections: [s]\ns:a=1\n", ""},
        {"five dashes on the first line do not", "-----\n[s]\n", "(null)",
         "iniparser: syntax error (1):\n-> -----\n"},
        {"four dashes do not", "[s]\n----\n", "(null)", "iniparser: syntax error (2):\n-> ----\n"},
        {"text ends at a zero byte", std::string("[s]\na = 1\0bad\n", 14), "sections: [s]\ns:a=1\n",
         ""},
    };
    for (const Case& c : cases) {
        const Parsed parsed = ParseCapturing(c.text);
        EXPECT_EQ(parsed.dump, c.dump) << c.what;
        EXPECT_EQ(parsed.err, c.err) << c.what;
    }
}

TEST(IniParse, NullTextIsNoDictionary) { EXPECT_EQ(IniParse(nullptr), nullptr); }

TEST(IniDictionary, QueriesAndEdits) {
    Dictionary d(IniNew());
    // The null value adds "Net" to the section list. The calls with values below add keys only,
    // which is why "a:b:c" brings no section "a:b" into the dump.
    IniSet(d.get(), "Net", nullptr);
    IniSet(d.get(), "Net:Speed", "5");
    IniSet(d.get(), "NET:mtu", "1500");
    // Equal to "Net:Speed" when case is ignored, so 5 becomes 7 and the first spelling stays.
    IniSet(d.get(), "net:Speed", "7");
    IniSet(d.get(), "a:b:c", "deep");
    EXPECT_EQ(Dump(d.get()), "sections: [Net]\na:b:c=deep\nNET:mtu=1500\nNet:Speed=7\n");

    EXPECT_STREQ(IniGetString(d.get(), "net:speed", "none"), "7");
    EXPECT_STREQ(IniGetString(d.get(), std::string("NET:MTU"), "none"), "1500");
    EXPECT_STREQ(IniGetString(d.get(), "net:missing", "none"), "none");
    EXPECT_TRUE(IniHasKey(d.get(), "NET:SPEED"));
    EXPECT_FALSE(IniHasKey(d.get(), "Net"));
    // Three keys occupy positions 0 to 2, so 3 is the first index out of range.
    EXPECT_EQ(IniKeyAt(d.get(), 3), nullptr);
    EXPECT_EQ(IniValueAt(d.get(), 3), nullptr);
    EXPECT_EQ(IniKeyAt(d.get(), -1), nullptr);
    EXPECT_STREQ(IniValueAt(d.get(), 2), "7");

    // The listing operations compare the section part exactly, cut at the
    // last colon.
    EXPECT_EQ(IniSectionKeys(d.get(), "Net"), std::vector<std::string>{"Net:Speed"});
    // "a:b:c" is cut at its last colon and belongs to "a:b", so asking for "a" finds nothing.
    EXPECT_EQ(IniSectionKeys(d.get(), "a:b"), std::vector<std::string>{"a:b:c"});
    EXPECT_TRUE(IniSectionKeys(d.get(), "a").empty());

    // Unlike the key listing above, lookups in the section list ignore case: "net" finds "Net",
    // and "NET" is refused as a duplicate.
    EXPECT_TRUE(IniHasSection(d.get(), "net"));
    EXPECT_FALSE(IniAddSection(d.get(), "NET"));
    EXPECT_TRUE(IniAddSection(d.get(), "log"));
    EXPECT_FALSE(IniHasSection(d.get(), "a"));

    // Unset leaves the section while another key of it, in any case, is left.
    IniUnset(d.get(), "Net:Speed");
    EXPECT_TRUE(IniHasSection(d.get(), "Net"));
    // Removes "NET:mtu", the last key of the section in any spelling, and so the list entry "Net"
    // goes too. "log" stays although it has no keys, because only the section of the removed key
    // is looked at.
    IniUnset(d.get(), "net:mtu");
    EXPECT_FALSE(IniHasSection(d.get(), "Net"));
    EXPECT_EQ(Dump(d.get()), "sections: [log]\na:b:c=deep\n");

    IniRenameKey(d.get(), "a:b:c", "log:file");
    // The old key is missing, so "log:other" must not appear in the dump.
    IniRenameKey(d.get(), "log:missing", "log:other");
    EXPECT_EQ(Dump(d.get()), "sections: [log]\nlog:file=deep\n");
    // A new spelling of the same key keeps its value.
    IniRenameKey(d.get(), "log:file", "log:File");
    EXPECT_EQ(Dump(d.get()), "sections: [log]\nlog:File=deep\n");
}

TEST(IniDictionary, SectionsRemovedAndRenamed) {
    Dictionary d(IniParse("[a]\nx = 1\ny = 2\n[b]\nz = 3\n[A]\nw = 4\n"));
    ASSERT_NE(d, nullptr);
    // Takes "a:x" and "a:y" to "c", removes the list entry and appends the new name at the end:
    // [a] [b] [A] becomes [b] [A] [c].
    IniRenameSection(d.get(), "a", "c");
    // The keys of "A" are not those of "a"; the first equal list entry goes.
    EXPECT_EQ(Dump(d.get()), "sections: [b] [A] [c]\nA:w=4\nb:z=3\nc:x=1\nc:y=2\n");
    // The old and new full keys are equal to the key table here, so the rename must respell "b:z"
    // without losing its value. The list entry still moves to the end.
    IniRenameSection(d.get(), "b", "B");
    EXPECT_EQ(Dump(d.get()), "sections: [A] [c] [B]\nA:w=4\nB:z=3\nc:x=1\nc:y=2\n");
    IniRemoveSection(d.get(), "c");
    EXPECT_EQ(Dump(d.get()), "sections: [A] [B]\nA:w=4\nB:z=3\n");
    // The list is matched without case but the keys exactly, so this call takes a list entry and
    // no key.
    IniRemoveSection(d.get(), "a");  // "A" leaves the list, its keys stay
    EXPECT_EQ(Dump(d.get()), "sections: [B]\nA:w=4\nB:z=3\n");
}

TEST(IniDictionary, NullDictionaryAnswersDefaults) {
    EXPECT_STREQ(IniGetString(nullptr, "s:k", "def"), "def");
    EXPECT_STREQ(IniGetString(nullptr, std::string("s:k"), "def"), "def");
    EXPECT_FALSE(IniHasKey(nullptr, "s:k"));
    EXPECT_EQ(IniKeyAt(nullptr, 0), nullptr);
    EXPECT_EQ(IniValueAt(nullptr, 0), nullptr);
    EXPECT_FALSE(IniHasSection(nullptr, "s"));
    EXPECT_FALSE(IniAddSection(nullptr, "s"));
    EXPECT_TRUE(IniSectionKeys(nullptr, "s").empty());
    EXPECT_EQ(IniToText(nullptr), "");
    // The edits return nothing to compare; the test passes if they come back from a null
    // dictionary without touching it.
    IniSet(nullptr, "s:k", "v");
    IniUnset(nullptr, "s:k");
    IniRenameKey(nullptr, "s:k", "s:l");
    IniRemoveSection(nullptr, "s");
    IniRenameSection(nullptr, "s", "t");
    IniFree(nullptr);
    Dictionary d(IniNew());
    EXPECT_STREQ(IniGetString(d.get(), static_cast<const char*>(nullptr), "def"), "def");
    EXPECT_FALSE(IniHasKey(d.get(), nullptr));
}

// ---- The key comparison's check ----

std::vector<std::string> g_checks;

// Returns instead of stopping, so the comparison carries on past its failed check and its result
// can be tested. Only the file name is kept, so the expected text does not depend on the build
// directory.
void RecordCheck(const Velquor::XAssert::AssertInfo& info) {
    g_checks.push_back(std::string(info.expression) + "@" +
                       std::filesystem::path(info.file).filename().string());
}

TEST(IniKeyCompare, MissingTextFailsTheCheckAndOrdersFirst) {
    g_checks.clear();
    // Each of the next three calls has at least one missing text and fails the check once, giving
    // the three equal records expected below.
    Velquor::XAssert::AssertHandler::Set(&RecordCheck);
    EXPECT_LT(IniKeyCompare(nullptr, "a"), 0);
    EXPECT_GT(IniKeyCompare("", nullptr), 0);
    EXPECT_EQ(IniKeyCompare(nullptr, nullptr), 0);
    Velquor::XAssert::AssertHandler::Set(nullptr);
    EXPECT_EQ(g_checks, std::vector<std::string>(3, "a && b@iniparser.cpp"));
    EXPECT_EQ(IniKeyCompare("Net:MTU", "net:mtu"), 0);
    // Holds only because case is folded: as plain ASCII, "B" (66) would come before "a" (97).
    EXPECT_LT(IniKeyCompare("a", "B"), 0);
    EXPECT_LT(IniKeyCompare("net", "net:"), 0);
}

// googletest runs the statement in a child process, so the abort does not end the test program.
// The handler is reset first so that the result does not depend on which tests ran before.
TEST(IniKeyCompareDeathTest, DefaultHandlerStops) {
    Velquor::XAssert::AssertHandler::Set(nullptr);
    EXPECT_DEATH(IniKeyCompare("a", nullptr), "Assertion `false' failed");
}

// ---- Loading and writing files ----

class IniFiles : public ::testing::Test {
  protected:
    // Binary mode keeps the line ends as given. The unnamed stream is closed at the end of its
    // statement, so the file is complete before its path is returned.
    std::string Write(const char* name, const std::string& text) {
        const std::string path = m_root.Dir() + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    Morvane::Testing::TempSysRoot m_root{"mrv_ini"};
};

TEST_F(IniFiles, LoadReportsWhatFailed) {
    // With an empty directory name the paths below would point at the root of the file system.
    ASSERT_FALSE(m_root.Dir().empty());
    // One capture spans all four loads, so the expected text also shows that the empty and the
    // good file print nothing.
    testing::internal::CaptureStderr();
    Dictionary empty(IniLoad(Write("empty.ini", "").c_str()));
    const std::string missing = m_root.Dir() + "/missing.ini";
    Dictionary none(IniLoad(missing.c_str()));
    Dictionary bad(IniLoad(Write("bad.ini", "[s]\nk = 1\n;k = 2\nwhat\n").c_str()));
    Dictionary good(IniLoad(Write("good.ini", "[s]\nk = 1\n").c_str()));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Dump(empty.get()), "sections:\n");
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(Dump(good.get()), "sections: [s]\ns:k=1\n");
    EXPECT_EQ(err, "iniparser: cannot open " + missing +
                       "\n"
                       "iniparser: syntax error (4):\n-> what\n");
}

TEST_F(IniFiles, TextOfTheFixture) {
    Dictionary d(IniLoad(Fixture("routing.ini").c_str()));
    ASSERT_NE(d, nullptr);
    // Values are written as the stored texts, not as numbers: 9.5e1 and 0xFDEB stay as they are.
    // Keys follow key-table order, which puts "Router_Id" after "neighbors" despite its capital.
    EXPECT_EQ(IniToText(d.get()),
              "[bgp]\n"
              "\tasn = 65001\n"
              "\tenabled = true\n"
              "\thold_time = 9.5e1\n"
              "\tneighbors = [{\"address\": \"192.0.2.2\", \"asn\": 65002}, "
              "{'address': '192.0.2.3', 'asn': 0xFDEB,}]\n"
              "\tRouter_Id = \"192.0.2.1\"\n"
              "\n"
              "[log]\n"
              "\tlevel = \"info\"\n"
              "\tsyslog = false\n"
              "\n");
}

TEST(IniToText, RepeatedSectionsAndEmptyValues) {
    Dictionary d(IniParse("[s]\nk = 1\n[t]\nonly =\n[s]\nj = 2\n"));
    ASSERT_NE(d, nullptr);
    // Each listing of "s" writes all keys of that section, so both appear twice. "only" has an
    // empty value and is left out, but its section line remains.
    EXPECT_EQ(IniToText(d.get()), "[s]\n\tj = 2\n\tk = 1\n\n[t]\n\n[s]\n\tj = 2\n\tk = 1\n\n");
}

// Keys and values are written without quotes, so a key that begins with "["
// and a value that ends with "]" make a line that reads back as a section
// line, and the keys after it land in the section it names.
TEST(IniToText, KeyLineThatReadsAsSectionLine) {
    // The "#" keeps the third section-like line from ending in "]", so it is first read as the key
    // "[Port] x" with the value "y]". Writing drops the "#", and the line then ends in "]".
    Dictionary d(IniParse("[Port]\nspeed = 1\n[Net]\n[Port] x = y]#\nspeed = 2\n"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Dump(d.get()),
              "sections: [Port] [Net]\nNet:[Port] x=y]\nNet:speed=2\nPort:speed=1\n");
    const std::string text = IniToText(d.get());
    EXPECT_EQ(text, "[Port]\n\tspeed = 1\n\n[Net]\n\t[Port] x = y]\n\tspeed = 2\n\n");
    Dictionary again(IniParse(text.c_str()));
    // The written key line now opens "Port" again, so "speed = 2" replaces the 1 stored there and
    // "Net" is left without keys.
    EXPECT_EQ(Dump(again.get()), "sections: [Port] [Net] [Port]\nPort:speed=2\n");
}

TEST_F(IniFiles, JsonOfTheFixture) {
    Dictionary d(IniLoad(Fixture("routing.ini").c_str()));
    ASSERT_NE(d, nullptr);
    // Here the same values are converted: 9.5e1 becomes 95 and 0xFDEB becomes 65003. The
    // single-quoted strings and the trailing comma in "neighbors" are accepted.
    EXPECT_EQ(IniToJson(d.get()).ToPrettyText(),
              "{\n"
              "\t\"bgp\": {\n"
              "\t\t\"asn\": 65001,\n"
              "\t\t\"enabled\": true,\n"
              "\t\t\"hold_time\": 95,\n"
              "\t\t\"neighbors\": [\n"
              "\t\t\t{\n"
              "\t\t\t\t\"address\": \"192.0.2.2\",\n"
              "\t\t\t\t\"asn\": 65002\n"
              "\t\t\t},\n"
              "\t\t\t{\n"
              "\t\t\t\t\"address\": \"192.0.2.3\",\n"
              "\t\t\t\t\"asn\": 65003\n"
              "\t\t\t}\n"
              "\t\t],\n"
              "\t\t\"Router_Id\": \"192.0.2.1\"\n"
              "\t},\n"
              "\t\"log\": {\n"
              "\t\t\"level\": \"info\",\n"
              "\t\t\"syslog\": false\n"
              "\t}\n"
              "}");
}

TEST(IniToJson, SectionsMembersAndValues) {
    struct Case {
        const char* text;
        const char* json;
    };
    // Two layers of quoting meet in these rows. The option reader strips the outer quotes, and
    // what is left must itself be JSON, so "'x'" arrives as 'x' and becomes the string x. The "//
    // note" has no "#", stays in the value and is skipped by the JSON parser as a comment.
    const Case cases[] = {
        {"[bgp]\nasn = 65001\nlist = [1,2]\n", "{\"bgp\":{\"asn\":65001,\"list\":[1,2]}}"},
        // Key-table order, not file order; sections without keys are left out.
        {"[zeta]\nk = 1\n[empty]\n[Alpha]\nk = 2\n", "{\"Alpha\":{\"k\":2},\"zeta\":{\"k\":1}}"},
        {"top = \"'x'\"\n[s]\nk = null\n", "{\"\":{\"top\":\"x\"},\"s\":{\"k\":null}}"},
        // Split at the first colon.
        {"[a:b]\nc = 1\n[a]\nd = 2\n", "{\"a\":{\"b:c\":1,\"d\":2}}"},
        {"[s]\nv = '\"quoted # kept\"'\nw = -0x10 // note\n",
         "{\"s\":{\"v\":\"quoted # kept\",\"w\":-16}}"},
        {"", "{}"},
    };
    for (const Case& c : cases) {
        Dictionary d(IniParse(c.text));
        ASSERT_NE(d, nullptr) << c.text;
        EXPECT_EQ(IniToJson(d.get()).ToCompactText(), c.json) << c.text;
    }
    EXPECT_EQ(IniToJson(nullptr).ToCompactText(), "{}");
}

// The option reader accepts each of these texts; only the conversion fails. In the first, "ok" is
// a proper value, yet no partial object is returned. In the third, the reader has removed the
// quotes, so JSON sees the bare word plain.
TEST(IniToJson, ValueThatIsNoJsonEndsTheConversion) {
    for (const char* text : {"[s]\nok = 1\nword = enabled\n", "[s]\nempty =\n",
                             "[s]\nquoted = \"plain\"\n", "[s]\ntwo = 1 2\n"}) {
        Dictionary d(IniParse(text));
        ASSERT_NE(d, nullptr) << text;
        try {
            IniToJson(d.get());
            ADD_FAILURE() << "no exception for " << text;
        } catch (const JsonParseException& e) {
            EXPECT_STREQ(e.what(), "JSON parse error") << text;
            EXPECT_EQ(e.Code(), -32700) << text;
        }
    }
}

}  // namespace
