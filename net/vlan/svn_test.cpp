/*
 * Feeds names to the SVN parsers and checks both the number answered and the trace. The trace
 * matters because 0 is also a parsed value: SVN_0 answers 0 in silence, while a rejected name
 * answers 0 and logs one line. The tables run as loops with a fresh capture per case, so the lines
 * of one case cannot be taken for another's.
 */
#include "net/vlan/svn.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::TraceCapture;

struct SvnCase {
    // The group name table leaves this empty, since SvnFromGroupName supplies the prefix itself.
    std::string prefix;
    std::string name;
    uint32_t svn;
    bool logged;
};

std::string Log(const std::string& prefix, const std::string& name) {
    return "Error parsing SVN: " + prefix + " " + name + "\n";
}

TEST(ParseSvn, AnswersOnlyTheSpellingTheNumbersPrintAs) {
    // Two numbers need the prefix length + 5 to stay below 50, one needs length + 2 below 50. So
    // 44 gives 49 and takes two, while 46 gives 51 and 48 and takes one. With 47, two digits fill
    // the 49 characters; a third is cut off and the comparison fails.
    const std::string p44(44, 'P');
    const std::string p46(46, 'P');
    const std::string p47(47, 'P');
    // SVN_2_5 is 2 << 16 | 5. SVN_5000_1 is rebuilt as SVN_904_1, since 5000 & 0xFFF is 904, and
    // does not match.
    const SvnCase cases[] = {
        {"SVN_", "SVN_7", 7, false},
        {"SVN_", "SVN_2_5", 0x20005, false},
        {"SVN_", "SVN_4095_4095", 0x0FFF0FFF, false},
        {"SVN_", "SVN_0", 0, false},
        {"SVN_", "SVN_0_5", 5, false},
        // A one-part number is not limited to 12 bits.
        {"SVN_", "SVN_5000", 5000, false},
        {"SVN_", "SVN_4294967295", 0xFFFFFFFF, false},
        {"", "12", 12, false},
        {"", "1_2", 0x10002, false},
        // Either number of the two-part form cut to 12 bits spells another name.
        {"SVN_", "SVN_5000_1", 0, true},
        {"SVN_", "SVN_1_4096", 0, true},
        {"SVN_", "SVN_07", 0, true},
        {"SVN_", "SVN_2_05", 0, true},
        {"SVN_", "SVN_7x", 0, true},
        {"SVN_", "SVN_7_", 0, true},
        {"SVN_", "SVN_2_5_1", 0, true},
        {"SVN_", "SVN_", 0, true},
        {"SVN_", "SVN_+7", 0, true},
        {"SVN_", "SVN_-1", 0, true},
        {"SVN_", "SVN_ 7", 0, true},
        {"SVN_", "SVN_2_ 5", 0, true},
        {"SVN_", "SVN_4294967296", 0, true},
        {"SVN_", "SVN_99999999999999999999", 0, true},
        {"SVN_", "svn_7", 0, true},
        {"SVN_", "VLAN_7", 0, true},
        {"SVN_", "", 0, true},
        {"", "x", 0, true},
        // The prefix is text to match, never conversions.
        {"%u_", "%u_3", 3, false},
        {"%s", "%s2_5", 0x20005, false},
        {"%u_", "4_3", 0, true},
        // Pattern and rebuilt text hold 49 characters: a 44-character prefix
        // still takes two numbers, a 46-character one only the first.
        {p44, p44 + "1_2", 0x10002, false},
        {p46, p46 + "1_2", 0, true},
        {p47, p47 + "12", 12, false},
        {p47, p47 + "123", 0, true},
    };
    for (const SvnCase& c : cases) {
        SCOPED_TRACE("prefix '" + c.prefix + "' name '" + c.name + "'");
        TraceCapture trace;
        EXPECT_EQ(ParseSvn(c.prefix.c_str(), c.name.c_str()), c.svn);
        std::vector<std::string> expected;
        if (c.logged) expected.push_back(Log(c.prefix, c.name));
        EXPECT_EQ(trace.texts(0), expected);
        EXPECT_EQ(trace.texts().size(), expected.size());
    }
}

TEST(ParseSvn, NullTextsAreEmpty) {
    TraceCapture trace;
    EXPECT_EQ(ParseSvn(nullptr, "12"), 12u);
    // A null name takes the failure path like an empty one and still logs.
    EXPECT_EQ(ParseSvn("SVN_", nullptr), 0u);
    EXPECT_EQ(trace.texts(0), std::vector<std::string>{Log("SVN_", "")});
}

TEST(SvnFromGroupName, ParsesTheUpperCasedNameCutTo50Characters) {
    // The name with 60 zeros is cut to SVN_1 and 45 zeros, a number past 32 bits, so it fails and
    // the log shows the cut form.
    const SvnCase cases[] = {
        {"", "svn_3", 3, false},     {"", "Svn_2_5", 0x20005, false},
        {"", "SVN_7", 7, false},     {"", "svn_7x", 0, true},
        {"", "svn_5000_1", 0, true}, {"", "svn_1" + std::string(60, '0'), 0, true},
        {"", "", 0, true},
    };
    for (const SvnCase& c : cases) {
        SCOPED_TRACE("group '" + c.name + "'");
        TraceCapture trace;
        EXPECT_EQ(SvnFromGroupName(c.name.c_str()), c.svn);
        std::string upper;
        for (char ch : c.name.substr(0, 50)) upper += static_cast<char>(toupper(ch));
        std::vector<std::string> expected;
        if (c.logged) expected.push_back(Log("SVN_", upper));
        EXPECT_EQ(trace.texts(0), expected);
    }
    TraceCapture trace;
    EXPECT_EQ(SvnFromGroupName(nullptr), 0u);
    EXPECT_EQ(trace.texts(0), std::vector<std::string>{Log("SVN_", "")});
}

}  // namespace
