// The option-file text format: texts in, the exact written text out.
#include <gtest/gtest.h>

#include <string>

#include "foundation/options/options.h"

namespace {

struct WriteCase {
    const char* name;
    const char* input;
    bool strip;
    const char* written;
};

const WriteCase kWriteCases[] = {
    {"GroupsAndKeysSortIgnoringCase", "[b]\nz = 1\nA = 2\n[a]\nk=v\n[C]\n", false,
     "[a]\n\tk = v\n\n[b]\n\tA = 2\n\tz = 1\n\n[C]\n\n"},
    {"CommentsAndEmptyLinesAreDropped", "# header\n\n[G]\n# a comment\n   \n\t\nk = v\n\n# trailer",
     false, "[G]\n\tk = v\n\n"},
    {"ContinuedGroupAndRepeatedKey", "[a]\nk = 1\n[b]\nx = 1\n[A]\nK = 2\nm = 3\n", false,
     "[a]\n\tk = 2\n\tm = 3\n\n[b]\n\tx = 1\n\n"},
    {"CrLfLineEnds", "[G]\r\nk = v\r\n\r\nother=two words \r\n", false,
     "[G]\n\tk = v\n\tother = two words\n\n"},
    {"NoLineEndAtAll", "[A]", false, "[A]\n\n"},
    {"LastLineWithoutLineEnd", "[A]\nk = v", false, "[A]\n\tk = v\n\n"},
    {"EmptyText", "", false, ""},
    {"SingleCharacterLinesAreIgnored", "[a]\nx\n]\n=\n[\n  y  \nk=v\n", false, "[a]\n\tk = v\n\n"},
    {"GroupNamesAsWritten", "[ SAT0 ]\nk=1\n[]\nk=2\n[A] trailing\nk=3\n", false,
     "[]\n\tk = 2\n\n[ SAT0 ]\n\tk = 1\n\n[A]\n\tk = 3\n\n"},
    {"BlanksAroundEverything", "  \t[G]  \n \t key \t=\t value with  blanks \t\r\n", false,
     "[G]\n\tkey = value with  blanks\n\n"},
    {"FirstEqualsSplits", "[G]\nkey==x\n= x\nempty =\n", false,
     "[G]\n\t = x\n\tempty = \n\tkey = =x\n\n"},
    {"HashIsOnlyACommentInTheFirstColumn", "[G]\n  #word = 1\nk = 5 # five\n", false,
     "[G]\n\t#word = 1\n\tk = 5 # five\n\n"},
    {"StripInlineComments", "[G]\nk = 5 # five\nonly = # just a comment\nend = v#\nh=#\n", true,
     "[G]\n\tend = v\n\th = \n\tk = 5\n\tonly = \n\n"},
    {"InstanceAndSubGroupsAreOrdinaryNames",
     "[SAT0_1]\nk = 1\n[SAT0:1:2]\nk = 2\n[SAT0]\nk = 3\n[sat0_1_2]\nk = 4\n", false,
     "[SAT0]\n\tk = 3\n\n[SAT0:1:2]\n\tk = 2\n\n[SAT0_1]\n\tk = 1\n\n[sat0_1_2]\n\tk = 4\n\n"},
    {"KeySpellingOfTheFirstOccurrence", "[G]\nRx_Freq = 1\nRX_FREQ = 2\nrx_freq = 3\n", false,
     "[G]\n\tRx_Freq = 3\n\n"},
};

class OptText : public ::testing::TestWithParam<WriteCase> {};

TEST_P(OptText, ParseThenWrite) {
    const WriteCase& c = GetParam();
    Options options;
    ASSERT_TRUE(options.Parse(c.input, c.strip)) << options.GetError();
    EXPECT_EQ(options.GetError(), nullptr);
    std::string written = options.GetText(false).c_str();
    EXPECT_EQ(written, c.written);

    // The written form reads back to the same set and the same text.
    Options again;
    ASSERT_TRUE(again.Parse(written.c_str(), false)) << again.GetError();
    EXPECT_TRUE(again == options);
    EXPECT_EQ(std::string(again.GetText(false).c_str()), written);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptText, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                             return info.param.name;
                         });

TEST(OptTextFormat, CrLfWrittenForm) {
    Options options;
    ASSERT_TRUE(options.Parse("[B]\nk = v\n[A]\n", false));
    EXPECT_STREQ(options.GetText(true).c_str(), "[A]\r\n\r\n[B]\r\n\tk = v\r\n\r\n");
}

TEST(OptTextFormat, CrLfAndLfReadTheSame) {
    Options lf;
    Options crlf;
    ASSERT_TRUE(lf.Parse("[G]\na = 1\nb = 2\n", false));
    ASSERT_TRUE(crlf.Parse("[G]\r\na = 1\r\nb = 2\r\n", false));
    EXPECT_TRUE(lf == crlf);
}

struct ErrorCase {
    const char* input;
    const char* error;
};

TEST(OptTextFormat, ErrorsNameTheLine) {
    const ErrorCase cases[] = {
        {"k = v\n", "Line 1: Missing group name"},
        {"# comment\n\n  k = v", "Line 1: Missing group name"},
        {"  #word\n", "Line 1: Missing group name"},
        {"[G]\n  #word\n", "Line 2: Malformed assignment"},
        {"# comment\n[G]\n\nxy\n", "Line 2: Malformed assignment"},
        {"[G]\nk = 1\n[abc\n", "Line 3: Malformed group name"},
        {"[G]\nk = 1\nabc]\n", "Line 3: Malformed assignment"},
        {"[G]\n  [x\n", "Line 2: Malformed group name"},
        {"[a]\nk=1\n# c\n\nx\n[b]\nbad\n", "Line 4: Malformed assignment"},
        {"[a]\r\nk=1\r\n\r\nno equals sign\r\n", "Line 3: Malformed assignment"},
    };
    for (const ErrorCase& c : cases) {
        Options options;
        options.SetValue("OLD", "k", "v");
        EXPECT_FALSE(options.Parse(c.input, false)) << c.input;
        ASSERT_NE(options.GetError(), nullptr) << c.input;
        EXPECT_STREQ(options.GetError(), c.error) << c.input;
        EXPECT_EQ(options.GroupCount(), 0u) << c.input;  // nothing of the text is kept
        EXPECT_STREQ(options.GetText(false).c_str(), "");
    }
}

TEST(OptTextFormat, ErrorIsClearedByTheNextParse) {
    Options options;
    EXPECT_FALSE(options.Parse("oops", false));
    EXPECT_STREQ(options.GetError(), "Line 1: Missing group name");
    EXPECT_TRUE(options.Parse("[G]\n", false));
    EXPECT_EQ(options.GetError(), nullptr);
}

TEST(OptTextFormat, NullTextFailsAndEmptiesTheSet) {
    Options options;
    ASSERT_TRUE(options.Parse("[G]\nk = v\n", false));
    options.SetError("earlier");
    EXPECT_FALSE(options.Parse(nullptr, false));
    EXPECT_EQ(options.GroupCount(), 0u);
    EXPECT_STREQ(options.GetError(), "earlier");  // not touched
    EXPECT_FALSE(options.ParseText(nullptr, true));
}

TEST(OptTextFormat, ParseReplacesTheWholeSet) {
    Options options;
    ASSERT_TRUE(options.Parse("[OLD]\nk = v\n", false));
    ASSERT_TRUE(options.Parse("[NEW]\nk = v\n", false));
    EXPECT_EQ(options.FindGroup("OLD"), nullptr);
    EXPECT_NE(options.FindGroup("NEW"), nullptr);
}

TEST(OptTextFormat, WrittenFormOfValuesSetDirectlyIsNotChecked) {
    // Values given through SetValue are written as they are, even when the
    // text cannot read them back the same way.
    Options options;
    options.SetValue("G", "k", "  padded  ");
    EXPECT_STREQ(options.GetText(false).c_str(), "[G]\n\tk =   padded  \n\n");
    Options again;
    ASSERT_TRUE(again.Parse(options.GetText(false).c_str(), false));
    EXPECT_STREQ(again.GetValue("G", "k"), "padded");
}

TEST(OptTextFormat, LongLinesAreReadWithoutLimit) {
    std::string value(100000, 'v');
    std::string text = "[G]\nk = " + value + "\n";
    Options options;
    ASSERT_TRUE(options.Parse(text.c_str(), false));
    EXPECT_EQ(std::string(options.GetValue("G", "k")), value);
}

}  // namespace
