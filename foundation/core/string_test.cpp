/*
 * Checks the text a handle shows together with the state beneath it: sharing, buffer size,
 * ownership and the length cache. View takes a snapshot of that state through Inspect, InBuffer
 * builds private buffers of a chosen capacity so that growth can be predicted, and HeapText makes
 * malloc'ed texts for the tests that hand a buffer over. A snapshot does not follow later changes,
 * so a test takes a new one after changing the handle. The closing tests cover the C-text
 * predicates and hold EstimateFormatLength against fixed values and against the lengths vsnprintf
 * reports.
 */
#include "foundation/core/string.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

namespace {

using Morvane::string;

// What Inspect reports of a handle.
struct RepView {
    // Serves as an identity, compared with other handles' values or with null and never
    // dereferenced.
    const void* rep = nullptr;
    uint32_t capacity = 0;
    bool owns = false;
    bool length_unknown = false;
    uint32_t length = 0;
    uint32_t refs = 0;
    // The stored value as it stands, where 0 means not cached; length beside it is the answer
    // worked out by the caching rule.
    uint32_t cached = 0;
    bool consistent = false;
};

// Taking the handle by reference matters: a parameter by value would be one more sharer and raise
// the reported refs by one.
RepView View(const string& s) {
    RepView v;
    v.consistent =
        s.Inspect(&v.rep, &v.capacity, &v.owns, &v.length_unknown, &v.length, &v.refs, &v.cached);
    return v;
}

// A private string with the given capacity holding the given text.
string InBuffer(uint32_t capacity, const char* text) {
    // The text and its NUL must fit the capacity, or the append grows the buffer and the capacity
    // check fails. "abcdefgh" in 10 bytes uses 9.
    string s = string::Reserve(capacity);
    EXPECT_TRUE(s.Append(text));
    EXPECT_EQ(View(s).capacity, capacity);
    return s;
}

// The memory comes from malloc because the string that adopts it releases it as a heap buffer of
// its own. A caller that does not hand it over must free it.
char* HeapText(const char* text) {
    char* copy = static_cast<char*>(malloc(strlen(text) + 1));
    strcpy(copy, text);
    return copy;
}

// Keeps the compiler from seeing a null text passed for %s.
const char* NullText() {
    // The pointer itself is volatile, so its value has to be read at run time.
    static const char* volatile null_text = nullptr;
    return null_text;
}

TEST(StringTest, NullHandleReadsAsEmptyAndTakesAnAppend) {
    string s;
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_TRUE(s.IsEmpty());
    RepView v = View(s);
    EXPECT_EQ(v.rep, nullptr);
    EXPECT_TRUE(v.consistent);

    ASSERT_TRUE(s.Append("ab"));
    EXPECT_STREQ(s.c_str(), "ab");
    v = View(s);
    // The first append to a null handle allocates just the need: two characters and the NUL.
    EXPECT_EQ(v.capacity, 3u);
    EXPECT_EQ(v.cached, 2u);
    EXPECT_TRUE(v.owns);
    EXPECT_EQ(v.refs, 1u);
}

TEST(StringTest, ConstructionForms) {
    {
        string s("hello");
        RepView v = View(s);
        EXPECT_STREQ(s.c_str(), "hello");
        EXPECT_EQ(v.capacity, 6u);
        EXPECT_EQ(v.cached, 5u);
        EXPECT_TRUE(v.owns);
        EXPECT_FALSE(v.length_unknown);
        EXPECT_EQ(v.refs, 1u);
    }
    {
        // A null text gives the empty form: a representation without data.
        string s(static_cast<const char*>(nullptr));
        RepView v = View(s);
        EXPECT_NE(v.rep, nullptr);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(v.capacity, 0u);
        EXPECT_TRUE(v.owns);
        EXPECT_EQ(s.Length(), 0u);
    }
    {
        string s("hello", 3);
        RepView v = View(s);
        EXPECT_STREQ(s.c_str(), "hel");
        EXPECT_EQ(v.capacity, 4u);
        // The counted constructor leaves the length uncached. The snapshot was taken before Length
        // ran, so it still shows 0.
        EXPECT_EQ(v.cached, 0u);
        EXPECT_EQ(s.Length(), 3u);
    }
    {
        // Stops at the text's NUL but still reserves count + 1 bytes.
        string s("hi", 5);
        EXPECT_STREQ(s.c_str(), "hi");
        EXPECT_EQ(View(s).capacity, 6u);
        EXPECT_EQ(s.Length(), 2u);
    }
    {
        string s(nullptr, 3);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(View(s).capacity, 0u);
    }
    {
        string s = string::Reserve(8);
        RepView v = View(s);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(v.capacity, 8u);
        EXPECT_TRUE(v.owns);
    }
    {
        // No bytes cannot hold the NUL: the empty form.
        string s = string::Reserve(0);
        EXPECT_STREQ(s.c_str(), "");
        EXPECT_EQ(View(s).capacity, 0u);
    }
    {
        string s = string::Borrow(nullptr);
        EXPECT_STREQ(s.c_str(), "");
        // With no text to borrow the result is the ordinary empty form, which counts as owning,
        // not as borrowed.
        EXPECT_TRUE(View(s).owns);
    }
}

TEST(StringTest, CopiesShareAndDestructionCounts) {
    string a("text");
    {
        string b(a);
        EXPECT_EQ(View(a).rep, View(b).rep);
        EXPECT_EQ(View(a).refs, 2u);
        string c;
        c = b;
        EXPECT_EQ(View(a).refs, 3u);
    }
    // b and c are gone at the end of the block, and each gave back its share.
    EXPECT_EQ(View(a).refs, 1u);

    // A move hands the pointer over without counting, so refs stays 1 and the source becomes the
    // null handle.
    string moved(std::move(a));
    EXPECT_EQ(View(a).rep, nullptr);  // NOLINT(bugprone-use-after-move): moved-from is null
    EXPECT_STREQ(moved.c_str(), "text");
    EXPECT_EQ(View(moved).refs, 1u);

    string target("old");
    target = std::move(moved);
    EXPECT_STREQ(target.c_str(), "text");
    EXPECT_EQ(View(target).refs, 1u);

    target.Release();
    EXPECT_EQ(View(target).rep, nullptr);
    EXPECT_STREQ(target.c_str(), "");
}

TEST(StringTest, AssignReusesAnOwnUnsharedBufferOnly) {
    // Large enough and private: written in place, stopping at a NUL.
    string s = InBuffer(16, "0123456789");
    const void* rep = View(s).rep;
    const char* data = s.c_str();
    // The count allows five characters, but the NUL after "ab" ends the copy at two.
    ASSERT_TRUE(s.Assign("ab\0cd", 5));
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(s.c_str(), data);
    EXPECT_EQ(View(s).rep, rep);
    EXPECT_EQ(s.Length(), 2u);
    EXPECT_TRUE(View(s).consistent);

    // A text inside the buffer itself.
    ASSERT_TRUE(s.Assign("xyzw", 4));
    // Source and destination overlap by two bytes here, so the copy must be one that tolerates
    // overlap, and the text must not be cleared first.
    ASSERT_TRUE(s.Assign(s.c_str() + 1, 3));
    EXPECT_STREQ(s.c_str(), "yzw");

    // Shared: the other handle keeps its text.
    string other(s);
    // The buffer would be large enough, but other still reads it, so writing in place would change
    // both texts.
    ASSERT_TRUE(s.Assign("new", 3));
    EXPECT_STREQ(s.c_str(), "new");
    EXPECT_STREQ(other.c_str(), "yzw");

    // Too small, borrowed or null: a fresh copy.
    string small = InBuffer(3, "ab");
    // Three bytes hold two characters and the NUL; six characters need seven bytes.
    ASSERT_TRUE(small.Assign("abcdef", 6));
    EXPECT_STREQ(small.c_str(), "abcdef");
    string borrowed = string::Borrow("borrowed text");
    ASSERT_TRUE(borrowed.Assign("b", 1));
    EXPECT_STREQ(borrowed.c_str(), "b");
    string null;
    ASSERT_TRUE(null.Assign("abc", 2));
    EXPECT_STREQ(null.c_str(), "ab");
    // A null text counts as empty whatever the count says, and the call still succeeds.
    ASSERT_TRUE(null.Assign(nullptr, 5));
    EXPECT_STREQ(null.c_str(), "");
}

TEST(StringTest, SelfAssignmentKeepsTextAndCount) {
    string s("keep");
    string& alias = s;
    // The handle is the sole holder, so releasing the old representation before counting the new
    // one would free the text being assigned.
    s = alias;
    EXPECT_STREQ(s.c_str(), "keep");
    EXPECT_EQ(View(s).refs, 1u);

    // Here the danger is clearing the source after taking its pointer, which would leave the same
    // handle null and lose the text.
    s = std::move(alias);
    EXPECT_STREQ(s.c_str(), "keep");
    EXPECT_EQ(View(s).refs, 1u);
}

TEST(StringTest, AppendGrowsToTwiceTheCapacityOrTheNeed) {
    string s = InBuffer(10, "abcdefgh");
    // The need is 8 + 3 + 1 = 12 bytes, more than the 10 at hand. Twice the capacity, 20, covers
    // it and is chosen.
    ASSERT_TRUE(s.Append("xyz"));
    EXPECT_STREQ(s.c_str(), "abcdefghxyz");
    EXPECT_EQ(View(s).capacity, 20u);
    EXPECT_EQ(View(s).cached, 11u);

    string t = InBuffer(10, "abcdefgh");
    // Now the need is 8 + 20 + 1 = 29 bytes, more than twice the capacity, so the buffer gets
    // exactly the need.
    ASSERT_TRUE(t.Append("01234567890123456789"));
    EXPECT_EQ(View(t).capacity, 29u);
    EXPECT_EQ(t.Length(), 28u);
    EXPECT_TRUE(View(t).consistent);
}

TEST(StringTest, AppendWithinTheCapacityWritesInPlace) {
    string s = InBuffer(16, "abc");
    const char* before = s.c_str();
    // Needs 7 of the 16 bytes, so the address stays the same and pointers into the text remain
    // usable.
    ASSERT_TRUE(s.Append("def"));
    EXPECT_EQ(s.c_str(), before);
    EXPECT_STREQ(s.c_str(), "abcdef");
    EXPECT_EQ(View(s).capacity, 16u);
    EXPECT_EQ(View(s).cached, 6u);
}

TEST(StringTest, AppendToASharedStringLeavesTheOtherHandle) {
    string a("shared");
    string b(a);
    // Six characters, the added one and the NUL make 8 bytes. Doubling applies to growing a
    // private buffer, not to this first private copy.
    ASSERT_TRUE(b.Append("!"));
    EXPECT_STREQ(a.c_str(), "shared");
    EXPECT_STREQ(b.c_str(), "shared!");
    EXPECT_EQ(View(a).refs, 1u);
    EXPECT_EQ(View(b).refs, 1u);
    EXPECT_NE(View(a).rep, View(b).rep);
    // The private copy is made exactly as big as needed.
    EXPECT_EQ(View(b).capacity, 8u);
}

TEST(StringTest, AppendOfItsOwnTextAcrossGrowth) {
    string s("abcd");
    // Growth replaces the buffer the source text lives in: "abcd" has 5 bytes and the result needs
    // 9. The old buffer must last until its text has been copied.
    ASSERT_TRUE(s.Append(s));
    EXPECT_STREQ(s.c_str(), "abcdabcd");
    ASSERT_TRUE(s.AppendFormat("%s", s.c_str()));
    EXPECT_STREQ(s.c_str(), "abcdabcdabcdabcd");
    EXPECT_EQ(s.Length(), 16u);

    string roomy = InBuffer(64, "wxyz");
    // Nothing grows in this case, and the hazard is another one. The first appended character
    // overwrites the NUL that ends the source, so a copy running until a NUL would chase its own
    // output.
    ASSERT_TRUE(roomy.AppendFormat("%s", roomy.c_str()));
    ASSERT_TRUE(roomy.Append(roomy));
    EXPECT_STREQ(roomy.c_str(), "wxyzwxyzwxyzwxyz");
    EXPECT_EQ(View(roomy).capacity, 64u);
}

TEST(StringTest, CountedAppendStopsAtTheCountOrANul) {
    string s("ab");
    ASSERT_TRUE(s.Append("cdef", 2));
    EXPECT_STREQ(s.c_str(), "abcd");
    ASSERT_TRUE(s.Append("e\0f", 3));
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_EQ(s.Length(), 5u);
    // A null text adds nothing whatever the count, and is reported as success.
    EXPECT_TRUE(s.Append(nullptr, 4));
    EXPECT_STREQ(s.c_str(), "abcde");
    // Its own text, across a growth of the buffer.
    ASSERT_TRUE(s.Append(s.c_str() + 1, 3));
    EXPECT_STREQ(s.c_str(), "abcdebcd");
    EXPECT_EQ(s.Length(), 8u);
    // Nothing taken still gives a text, as appending "" does.
    string n;
    ASSERT_TRUE(n.Append("xyz", 0));
    EXPECT_NE(View(n).rep, nullptr);
    EXPECT_STREQ(n.c_str(), "");
}

TEST(StringTest, AppendNullAndNul) {
    string s("a");
    EXPECT_TRUE(s.Append(static_cast<const char*>(nullptr)));
    // Appending a NUL succeeds without adding a character or growing the buffer, so the capacity
    // stays at 2.
    EXPECT_TRUE(s.AppendChar('\0'));
    EXPECT_STREQ(s.c_str(), "a");
    EXPECT_EQ(View(s).capacity, 2u);

    string n;
    EXPECT_TRUE(n.Append(static_cast<const char*>(nullptr)));
    // A null text leaves the null handle as it was, unlike a counted append of zero characters,
    // which creates a representation.
    EXPECT_EQ(View(n).rep, nullptr);

    string c;
    ASSERT_TRUE(c.AppendChar('x'));
    EXPECT_STREQ(c.c_str(), "x");
    EXPECT_EQ(View(c).capacity, 2u);
    EXPECT_EQ(View(c).cached, 1u);
    ASSERT_TRUE(c.AppendChar('y'));
    EXPECT_STREQ(c.c_str(), "xy");
    // "xy" needs 3 bytes and twice the old capacity of 2 is 4, so 4 wins.
    EXPECT_EQ(View(c).capacity, 4u);
}

TEST(StringTest, BorrowedTextIsCountedEveryTimeAndCopiedOnChange) {
    char text[] = "borrowed";
    string s = string::Borrow(text);
    RepView v = View(s);
    EXPECT_EQ(s.c_str(), text);
    EXPECT_FALSE(v.owns);
    EXPECT_TRUE(v.length_unknown);
    EXPECT_EQ(v.capacity, 0u);
    EXPECT_EQ(s.Length(), 8u);
    // Shortening the text behind the handle's back shows that a borrowed length is not answered
    // from a stored count.
    text[3] = '\0';
    EXPECT_EQ(s.Length(), 3u);
    text[3] = 'r';

    string other(s);
    ASSERT_TRUE(s.Append("!"));
    EXPECT_STREQ(s.c_str(), "borrowed!");
    EXPECT_NE(s.c_str(), text);
    EXPECT_TRUE(View(s).owns);
    EXPECT_STREQ(text, "borrowed");
    // other shared the borrowed representation and must still point at the caller's text after s
    // went its own way.
    EXPECT_EQ(other.c_str(), text);

    // The sole holder of a borrowed text copies it before the first change.
    ASSERT_TRUE(other.MakeWritable());
    EXPECT_NE(other.c_str(), text);
    EXPECT_STREQ(other.c_str(), "borrowed");
    v = View(other);
    EXPECT_TRUE(v.owns);
    // The private copy is sized for the eight characters and the NUL.
    EXPECT_EQ(v.capacity, 9u);
    other.ToUpper();
    EXPECT_STREQ(other.c_str(), "BORROWED");
    EXPECT_STREQ(text, "borrowed");
}

TEST(StringTest, MakeWritableOnTheNullHandleAndOnASharedOne) {
    string s;
    ASSERT_TRUE(s.MakeWritable());
    EXPECT_NE(View(s).rep, nullptr);
    EXPECT_STREQ(s.c_str(), "");

    string a("x");
    string b(a);
    ASSERT_TRUE(b.MakeWritable());
    EXPECT_NE(View(a).rep, View(b).rep);
    EXPECT_EQ(View(a).refs, 1u);
    // A private copy carries the known length along, so separating from the other handle does not
    // force a new count.
    EXPECT_EQ(View(b).cached, 1u);
    EXPECT_EQ(View(b).capacity, 2u);
}

TEST(StringTest, FormatMeasuresFirstAndEmptyOutputIsTheNullHandle) {
    string empty = string::Format("%s", "");
    // Output of no characters allocates no representation at all.
    EXPECT_EQ(View(empty).rep, nullptr);

    string s = string::Format("%d-%s", 42, "x");
    RepView v = View(s);
    EXPECT_STREQ(s.c_str(), "42-x");
    EXPECT_EQ(v.capacity, 5u);
    EXPECT_EQ(v.cached, 4u);

    const char* null_format = nullptr;
    string n = string::Format(null_format, 1);
    // A null format is treated as producing no output instead of failing.
    EXPECT_EQ(View(n).rep, nullptr);
}

TEST(StringTest, AppendFormat) {
    string s("n=");
    ASSERT_TRUE(s.AppendFormat("%u/%s", 7u, "z"));
    EXPECT_STREQ(s.c_str(), "n=7/z");
    EXPECT_EQ(View(s).cached, 5u);
    EXPECT_TRUE(View(s).consistent);

    const void* rep = View(s).rep;
    EXPECT_TRUE(s.AppendFormat("%s", ""));
    EXPECT_STREQ(s.c_str(), "n=7/z");
    // Empty output succeeds and leaves the existing representation in place.
    EXPECT_EQ(View(s).rep, rep);

    string shared(s);
    ASSERT_TRUE(shared.AppendFormat("%c", '!'));
    EXPECT_STREQ(shared.c_str(), "n=7/z!");
    EXPECT_STREQ(s.c_str(), "n=7/z");
    EXPECT_EQ(View(s).refs, 1u);

    string fresh;
    ASSERT_TRUE(fresh.AppendFormat("%05d", 12));
    EXPECT_STREQ(fresh.c_str(), "00012");
}

TEST(StringTest, GetBufferLetsTheCallerShortenTheText) {
    string s("abcdef");
    // The caller may now write through the pointer, so the stored length is dropped, and passing
    // true makes the handle count on every later query.
    char* buffer = s.GetBuffer(true);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(View(s).cached, 0u);
    EXPECT_TRUE(View(s).length_unknown);
    buffer[2] = '\0';
    EXPECT_EQ(s.Length(), 2u);
    EXPECT_STREQ(s.c_str(), "ab");
    // The flag stays: later changes behind the handle's back are still seen.
    ASSERT_TRUE(s.Append("cd"));
    // Passing false does not clear the flag set earlier, which is why the new length of 1 is seen.
    s.GetBuffer(false)[1] = '\0';
    EXPECT_EQ(s.Length(), 1u);
    EXPECT_TRUE(View(s).length_unknown);

    string a("shared");
    string b(a);
    b.GetBuffer(false)[0] = 'S';
    EXPECT_STREQ(a.c_str(), "shared");
    EXPECT_STREQ(b.c_str(), "Shared");
    // Without the flag the stored length is dropped just this once. The next Length counts and
    // stores again, so writes through the pointer must be finished before it is called.
    EXPECT_EQ(View(b).cached, 0u);
    EXPECT_EQ(b.Length(), 6u);

    string none;
    // A null handle has no buffer to lend: the result is null and no representation is created, so
    // callers have to check it.
    EXPECT_EQ(none.GetBuffer(true), nullptr);
    EXPECT_FALSE(View(none).length_unknown);
}

TEST(StringTest, Truncate) {
    string small = InBuffer(4, "abc");
    // Position 5 lies past both the text and the four-byte buffer, so a NUL must not be written
    // there.
    small.Truncate(5);
    EXPECT_STREQ(small.c_str(), "abc");

    string s("abcdefgh");
    s.Truncate(5);
    EXPECT_STREQ(s.c_str(), "abcde");
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_TRUE(View(s).consistent);

    string a("abcdefgh");
    string b(a);
    b.Truncate(2);
    EXPECT_STREQ(b.c_str(), "ab");
    EXPECT_STREQ(a.c_str(), "abcdefgh");

    const char* constant = "constant";
    string borrowed = string::Borrow(constant);
    // The text belongs to the caller, so even shortening it has to happen in a copy.
    borrowed.Truncate(3);
    EXPECT_STREQ(borrowed.c_str(), "con");
    EXPECT_STREQ(constant, "constant");

    string null_handle;
    null_handle.Truncate(0);
    EXPECT_EQ(View(null_handle).rep, nullptr);
}

TEST(StringTest, SetCapacity) {
    string s("hello");
    // The argument counts characters, and the NUL is added on top: 2 gives a capacity of 3. Text
    // beyond the limit is cut, and the stored length is dropped with it.
    ASSERT_TRUE(s.SetCapacity(2));
    EXPECT_STREQ(s.c_str(), "he");
    EXPECT_EQ(View(s).capacity, 3u);
    EXPECT_EQ(View(s).cached, 0u);

    ASSERT_TRUE(s.SetCapacity(40));
    EXPECT_STREQ(s.c_str(), "he");
    EXPECT_EQ(View(s).capacity, 41u);
    const char* buffer = s.c_str();
    // A request for the capacity already in place keeps the buffer, so its address is unchanged.
    ASSERT_TRUE(s.SetCapacity(40));
    EXPECT_EQ(s.c_str(), buffer);

    string null_handle;
    ASSERT_TRUE(null_handle.SetCapacity(16));
    EXPECT_STREQ(null_handle.c_str(), "");
    EXPECT_EQ(View(null_handle).capacity, 17u);

    string a("shared");
    string b(a);
    ASSERT_TRUE(b.SetCapacity(3));
    EXPECT_STREQ(b.c_str(), "sha");
    EXPECT_STREQ(a.c_str(), "shared");
    EXPECT_EQ(View(a).refs, 1u);

    // One more byte for the NUL would wrap to 0 in 32 bits. The call must refuse and leave the
    // text alone.
    EXPECT_FALSE(a.SetCapacity(UINT32_MAX));
    EXPECT_STREQ(a.c_str(), "shared");
}

TEST(StringTest, Clear) {
    string s("text");
    uint32_t capacity = View(s).capacity;
    s.Clear();
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.Length(), 0u);
    // Clearing a private string keeps its buffer, so later text can be written without allocating.
    EXPECT_EQ(View(s).capacity, capacity);

    string a("shared");
    string b(a);
    b.Clear();
    EXPECT_STREQ(b.c_str(), "");
    EXPECT_STREQ(a.c_str(), "shared");

    string no_buffer(static_cast<const char*>(nullptr));
    no_buffer.Clear();
    // With no buffer worth keeping, clearing falls back to the null handle.
    EXPECT_EQ(View(no_buffer).rep, nullptr);
}

TEST(StringTest, ToUpper) {
    string s("mixed Case 1");
    string other(s);
    s.ToUpper();
    EXPECT_STREQ(s.c_str(), "MIXED CASE 1");
    // Changing case does not alter the length, so the stored count stays valid.
    EXPECT_EQ(View(s).cached, 12u);
    EXPECT_STREQ(other.c_str(), "mixed Case 1");

    string empty;
    empty.ToUpper();
    EXPECT_STREQ(empty.c_str(), "");
}

TEST(StringTest, TrimLineEnds) {
    // Carriage returns, newlines and tabs are removed from the end in whatever order they come. A
    // space stops the trimming, so "a b \t" keeps its last blank, and a newline inside the text
    // stays.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"ab\r\n", "ab"}, {"\n", ""},         {"a b \t", "a b "}, {"ab", "ab"},
        {"\r\n\t\r", ""}, {"a\nb\n", "a\nb"}, {"", ""},
    };
    for (const auto& c : cases) {
        string s(c.text);
        s.TrimLineEnds();
        EXPECT_STREQ(s.c_str(), c.expected) << "text of length " << strlen(c.text);
        EXPECT_EQ(s.Length(), strlen(c.expected));
    }

    const char* constant = "line\n";
    string borrowed = string::Borrow(constant);
    borrowed.TrimLineEnds();
    EXPECT_STREQ(borrowed.c_str(), "line");
    EXPECT_STREQ(constant, "line\n");

    string null_handle;
    null_handle.TrimLineEnds();
    EXPECT_STREQ(null_handle.c_str(), "");
}

TEST(StringTest, AdoptTakesTheBufferAndForcesItsLastByte) {
    char* buffer = static_cast<char*>(malloc(8));
    memcpy(buffer, "abcdefgh", 8);  // no NUL of its own
    string s("old text");
    s.Adopt(buffer, 8);
    RepView v = View(s);
    EXPECT_EQ(s.c_str(), buffer);
    // The size covers the whole buffer, so the NUL is forced into the last byte and the 'h' is
    // lost. Callers who want all their text must count the terminator in the size.
    EXPECT_STREQ(s.c_str(), "abcdefg");
    EXPECT_EQ(v.capacity, 8u);
    // The size bounds the buffer and says nothing of where the text ends, so no length is stored.
    EXPECT_EQ(v.cached, 0u);
    EXPECT_TRUE(v.owns);

    // Adopting the buffer it already holds must not free it.
    s.Adopt(buffer, 8);
    EXPECT_STREQ(s.c_str(), "abcdefg");

    string a("shared");
    string b(a);
    // Size 5 includes the NUL that HeapText wrote, so forcing the last byte changes nothing.
    b.Adopt(HeapText("mine"), 5);
    EXPECT_STREQ(b.c_str(), "mine");
    EXPECT_STREQ(a.c_str(), "shared");
    EXPECT_EQ(View(a).refs, 1u);

    string n;
    // Without a buffer the size is ignored, and the capacity is 0, not 10.
    n.Adopt(nullptr, 10);
    EXPECT_STREQ(n.c_str(), "");
    EXPECT_EQ(View(n).capacity, 0u);

    string z;
    // Size 0 leaves no last byte to force. The text is kept with an unknown capacity of 0, and the
    // append that follows must still find its length and move it to a larger buffer.
    z.Adopt(HeapText("zero"), 0);
    EXPECT_STREQ(z.c_str(), "zero");
    EXPECT_EQ(View(z).capacity, 0u);
    ASSERT_TRUE(z.Append("!"));
    EXPECT_STREQ(z.c_str(), "zero!");

    const char* constant = "constant";
    string borrowed = string::Borrow(constant);
    borrowed.Adopt(HeapText("heap"), 5);
    EXPECT_STREQ(borrowed.c_str(), "heap");
    EXPECT_STREQ(constant, "constant");
}

TEST(StringTest, AdoptTextCountsTheText) {
    string s;
    s.AdoptText(HeapText("adopted"));
    RepView v = View(s);
    EXPECT_STREQ(s.c_str(), "adopted");
    // AdoptText measures the text itself, so unlike Adopt it knows both the length, 7, and the
    // capacity, 8.
    EXPECT_EQ(v.capacity, 8u);
    EXPECT_EQ(v.cached, 7u);
    EXPECT_TRUE(v.consistent);

    s.AdoptText(nullptr);
    EXPECT_STREQ(s.c_str(), "");
}

TEST(StringTest, TakeBuffer) {
    string s("sole");
    const char* data = s.c_str();
    char* taken = s.TakeBuffer();
    // A sole owner gives up its buffer without a copy. The handle becomes null, and from then on
    // the caller must free the text.
    EXPECT_EQ(taken, data);
    EXPECT_STREQ(taken, "sole");
    EXPECT_EQ(View(s).rep, nullptr);
    free(taken);

    string a("shared");
    string b(a);
    taken = b.TakeBuffer();
    ASSERT_NE(taken, nullptr);
    // Another handle still uses the shared buffer, so the caller gets a copy that can be freed
    // without harming a.
    EXPECT_NE(taken, a.c_str());
    EXPECT_STREQ(taken, "shared");
    EXPECT_EQ(View(b).rep, nullptr);
    EXPECT_STREQ(a.c_str(), "shared");
    EXPECT_EQ(View(a).refs, 1u);
    free(taken);

    const char* constant = "constant";
    string borrowed = string::Borrow(constant);
    taken = borrowed.TakeBuffer();
    // The caller will pass the result to free, so a borrowed text must be copied to the heap
    // first.
    EXPECT_NE(taken, constant);
    EXPECT_STREQ(taken, "constant");
    free(taken);

    string null_handle;
    EXPECT_EQ(null_handle.TakeBuffer(), nullptr);
    string no_text(static_cast<const char*>(nullptr));
    // A representation without data gives null too, and the handle lets go of that representation.
    EXPECT_EQ(no_text.TakeBuffer(), nullptr);
    EXPECT_EQ(View(no_text).rep, nullptr);
}

TEST(StringTest, ConcatAndConcatList) {
    string c = string::Concat("ab", "cd");
    EXPECT_STREQ(c.c_str(), "abcd");
    EXPECT_EQ(View(c).cached, 4u);
    EXPECT_STREQ(string::Concat(nullptr, "x").c_str(), "x");
    EXPECT_STREQ(string::Concat("x", nullptr).c_str(), "x");
    EXPECT_STREQ(string::Concat(nullptr, nullptr).c_str(), "");

    // An empty text in the middle adds nothing but does not end the list; the null pointer does.
    string list = string::ConcatList("a", "/", "bc", "", "d", nullptr);
    EXPECT_STREQ(list.c_str(), "a/bcd");
    EXPECT_EQ(list.Length(), 5u);
    EXPECT_TRUE(View(list).consistent);
    EXPECT_STREQ(string::ConcatList("only", nullptr).c_str(), "only");
    // A null first text ends the list at once.
    EXPECT_STREQ(string::ConcatList(nullptr, nullptr).c_str(), "");
}

TEST(StringTest, StartsWith) {
    const struct {
        const char* text;
        const char* prefix;
        bool expected;
    } cases[] = {
        {"abcdef", "abc", true}, {"abc", "", true}, {"ab", "abc", false}, {"abc", "abc", true},
        {"abc", "abd", false},   {"", "", true},    {"", "a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(string(c.text).StartsWith(string(c.prefix)), c.expected)
            << "'" << c.text << "' starts with '" << c.prefix << "'";
    }
    string null_handle;
    // Null handles take part as empty texts, both as the text and as the prefix.
    EXPECT_TRUE(null_handle.StartsWith(string()));
    EXPECT_FALSE(null_handle.StartsWith(string("a")));
    EXPECT_TRUE(string("a").StartsWith(string()));
}

TEST(StringTest, FirstDifferenceAndTail) {
    // A result of 0 or more is the index of the first difference, and -2 means equal. -1 means the
    // other text is longer, even when the two differ sooner: "ab" with "xyz" gives -1, not 0. The
    // tail is empty for both negative results, and a null text reads as "".
    const struct {
        const char* text;
        const char* other;
        int difference;
        const char* tail;
    } cases[] = {
        {"abc", "abd", 2, "c"},     {"abc", "abc", -2, ""}, {"abc", "abcd", -1, ""},
        {"abc", "ab", 2, "c"},      {"abc", "", 0, "abc"},  {"abc", "xbc", 0, "abc"},
        {"", "", -2, ""},           {"ab", "xyz", -1, ""},  {"/a/b", "/a/c", 3, "b"},
        {"abc", nullptr, 0, "abc"},
    };
    for (const auto& c : cases) {
        string s(c.text);
        EXPECT_EQ(s.FirstDifference(c.other), c.difference)
            << "'" << c.text << "' with '" << (c.other ? c.other : "(null)") << "'";
        EXPECT_STREQ(s.TailAfterCommonPrefix(c.other).c_str(), c.tail);
    }
}

TEST(StringTest, FromBitList) {
    // The mask 0x0D is 1101 in binary. Lowest bit first, positions 0, 2 and 3 are set, so
    // numbering from 1 gives "1, 3, 4"; highest first the set positions are 0, 1 and 3, giving "1,
    // 2, 4". A count of 2 looks at the low two bits alone, and 40 acts as 32. A NUL separator is
    // left out, though the space may remain. Numbers past INT_MAX must not wrap to negative ones.
    const struct {
        uint32_t mask;
        uint32_t count;
        int first;
        char separator;
        bool space;
        bool lsb_first;
        const char* expected;
    } cases[] = {
        {0x0D, 4, 1, ',', true, true, "1, 3, 4"},
        {0x0D, 4, 1, ',', true, false, "1, 2, 4"},
        {0x0D, 4, 0, ',', false, true, "0,2,3"},
        {0x0D, 4, 1, '\0', true, true, "1 3 4"},
        {0x0D, 4, 1, '\0', false, true, "134"},
        {0x05, 3, -1, ';', false, true, "-1;1"},
        {0x0D, 2, 1, ',', false, true, "1"},
        {0x80000001u, 32, 0, ',', false, true, "0,31"},
        {0x80000001u, 40, 0, ',', false, false, "0,31"},
        {0x01, 1, INT_MAX, ',', false, true, "2147483647"},
        {0x02, 2, INT_MAX, ',', false, true, "2147483648"},
    };
    for (const auto& c : cases) {
        string s = string::FromBitList(c.mask, c.count, c.first, c.separator, c.space, c.lsb_first);
        EXPECT_STREQ(s.c_str(), c.expected) << "mask " << c.mask << " count " << c.count;
        EXPECT_EQ(s.Length(), strlen(c.expected));
    }
    // The set bits lie above the four counted ones, so nothing is listed and the null handle
    // results, as it does for a count of 0.
    EXPECT_EQ(View(string::FromBitList(0xF0, 4, 1, ',', true, true)).rep, nullptr);
    EXPECT_EQ(View(string::FromBitList(0xFF, 0, 1, ',', true, true)).rep, nullptr);

    // The lowest int is written as a subtraction because 2147483648 alone does not fit an int.
    // With all 32 bits set the numbers must climb from there.
    string all = string::FromBitList(0xFFFFFFFFu, 32, -2147483647 - 1, ',', true, true);
    EXPECT_EQ(strncmp(all.c_str(), "-2147483648, -2147483647, ", 26), 0);
}

TEST(StringTest, CTextPredicates) {
    EXPECT_TRUE(StrEqual("a", "a"));
    EXPECT_FALSE(StrEqual("a", "b"));
    EXPECT_TRUE(StrLess("a", "b"));
    EXPECT_FALSE(StrLess("b", "a"));
    // Equal texts are neither less nor greater. Sorted containers need this strict order to
    // recognise equal keys.
    EXPECT_FALSE(StrLess("a", "a"));
    EXPECT_TRUE(StrGreater("b", "a"));
    EXPECT_FALSE(StrGreater("a", "a"));
    EXPECT_TRUE(StrContains("haystack", "st"));
    EXPECT_FALSE(StrContains("haystack", "needle"));
    // Null texts read as "".
    EXPECT_TRUE(StrEqual(nullptr, ""));
    EXPECT_TRUE(StrLess(nullptr, "a"));
    EXPECT_TRUE(StrGreater("a", nullptr));
    EXPECT_FALSE(StrContains(nullptr, "a"));
    // A null pattern reads as empty, and an empty pattern is found in any text.
    EXPECT_TRUE(StrContains("a", nullptr));
}

// Unlike Measure this carries no format attribute, so the compiler does not check calls with a
// null format or an unfinished one such as "ab%5".
uint32_t Estimate(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint32_t estimate = EstimateFormatLength(format, args);
    va_end(args);
    return estimate;
}

// The estimate beside the real length, NUL included.
struct Measured {
    uint32_t estimate;
    int actual;
};

Measured Measure(const char* format, ...) __attribute__((format(printf, 1, 2)));
Measured Measure(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // EstimateFormatLength uses up the list it is given, so the copy has to be taken before that
    // call for vsnprintf to begin at the first argument.
    va_copy(copy, args);
    Measured m;
    m.estimate = EstimateFormatLength(format, args);
    // Adding 1 counts the NUL. A formatting error of -1 becomes 0, which the test using these
    // results rejects.
    m.actual = vsnprintf(nullptr, 0, format, copy) + 1;
    va_end(copy);
    va_end(args);
    return m;
}

TEST(EstimateFormatLengthTest, ExactValues) {
    int n = 0;
    EXPECT_EQ(Estimate(nullptr), 1u);
    EXPECT_EQ(Estimate(""), 1u);
    EXPECT_EQ(Estimate("abc"), 4u);
    EXPECT_EQ(Estimate("%%"), 2u);
    // These values include spare room as well as the NUL, and they are pinned exactly, so a change
    // to the estimator's margins must be matched here. The signed form has one byte more than
    // "%u", and "% d" needs no further one.
    EXPECT_EQ(Estimate("%d", 5), 17u);
    EXPECT_EQ(Estimate("%u", 5u), 16u);
    EXPECT_EQ(Estimate("%o", 5u), 19u);
    EXPECT_EQ(Estimate("%x", 5u), 12u);
    EXPECT_EQ(Estimate("%#x", 5u), 14u);
    EXPECT_EQ(Estimate("% d", 5), 17u);
    EXPECT_EQ(Estimate("%lld", 5LL), 32u);
    EXPECT_EQ(Estimate("%c", 'a'), 2u);
    EXPECT_EQ(Estimate("%lc", 'a'), 17u);
    EXPECT_EQ(Estimate("%s", "hello"), 6u);
    EXPECT_EQ(Estimate("%s", NullText()), 9u);
    EXPECT_EQ(Estimate("%.2s", "hello"), 3u);
    // The width exceeds the text, so it decides: 10 characters and the NUL.
    EXPECT_EQ(Estimate("%10s", "hi"), 11u);
    EXPECT_EQ(Estimate("%-10s|", "hi"), 12u);
    EXPECT_EQ(Estimate("%*d", 20, 5), 22u);
    // A negative width argument means left alignment at the same width, so it must give the same
    // estimate as 20.
    EXPECT_EQ(Estimate("%*d", -20, 5), 22u);
    EXPECT_EQ(Estimate("%.*s", 2, "hello"), 3u);
    EXPECT_EQ(Estimate("%e", 1.0), 36u);
    EXPECT_EQ(Estimate("%.30e", 1.0), 42u);
    EXPECT_EQ(Estimate("%a", 1.0), 38u);
    EXPECT_EQ(Estimate("%f", 1000.0), 40u);  // four integer digits more
    EXPECT_EQ(Estimate("%'e", 1.0), 70u);
    EXPECT_EQ(Estimate("%m"), 257u);
    // "%n" takes an argument but prints nothing, which leaves two characters and the NUL.
    EXPECT_EQ(Estimate("ab%n", &n), 3u);
    EXPECT_EQ(Estimate("ab%5"), 5u);
    EXPECT_EQ(Estimate("%1$d", 5), 1041u);
    EXPECT_EQ(Estimate("%ls", L"wide"), 1u + 1024u + 4u * MB_LEN_MAX);
    // Steps over each argument by its type: the text after a double is still found.
    EXPECT_EQ(Estimate("%f%s", -1.0, "abc"), 1u + 36u + 3u);
    EXPECT_EQ(Estimate("%lld%s", 1LL, "abc"), 1u + 31u + 3u);
    EXPECT_EQ(Estimate("%p%s", static_cast<void*>(&n), "abc"),
              1u + 2u + 2u * sizeof(void*) + 2u + 3u);
}

TEST(EstimateFormatLengthTest, IsAnUpperBoundOfTheFormattedLength) {
    int value = 0;
    // Values sit at the limits of their types, where output is longest: INT_MIN prints 11
    // characters, and DBL_MAX with "%f" has 309 digits before the point. The bound must also hold
    // for infinity, NaN, null texts and positional arguments.
    const Measured cases[] = {
        Measure("plain text"),
        Measure("%d", INT_MIN),
        Measure("%i|%u|%o|%x|%X", INT_MIN, UINT_MAX, UINT_MAX, UINT_MAX, UINT_MAX),
        Measure("%#o %#x %+d % d", UINT_MAX, UINT_MAX, INT_MAX, INT_MIN),
        Measure("%ld", LONG_MIN),
        Measure("%lu|%lo|%#lx", ULONG_MAX, ULONG_MAX, ULONG_MAX),
        Measure("%lld", LLONG_MIN),
        Measure("%llu|%llo|%#llx", ULLONG_MAX, ULLONG_MAX, ULLONG_MAX),
        Measure("%zu|%zd", SIZE_MAX, static_cast<ssize_t>(-1)),
        Measure("%jd|%ju", INTMAX_MIN, UINTMAX_MAX),
        Measure("%td", static_cast<ptrdiff_t>(PTRDIFF_MIN)),
        Measure("%hd|%hhu", static_cast<short>(-32768), static_cast<unsigned char>(255)),
        Measure("%p", static_cast<void*>(&value)),
        Measure("%p", static_cast<void*>(nullptr)),
        Measure("%f", DBL_MAX),
        Measure("%f", -DBL_MAX),
        Measure("%.40f", 1e-5),
        Measure("%'f", 1e20),
        Measure("%e|%E|%g|%G", -DBL_MAX, DBL_MIN, DBL_MAX, -1e-300),
        Measure("%a|%A", DBL_MAX, -DBL_MIN),
        Measure("%Lf", LDBL_MAX),
        Measure("%Le", LDBL_MAX),
        Measure("%F", 1e300),
        Measure("%f %f", static_cast<double>(INFINITY), static_cast<double>(NAN)),
        Measure("%*.*f", 50, 30, 123.456),
        Measure("%-30s|%30s", "left", "right"),
        Measure("%.*s", -1, "negative precision reads as none"),
        Measure("%s", NullText()),
        Measure("%c%c%%%5c", 'a', 'b', 'c'),
        Measure("%lc", static_cast<wint_t>('w')),
        Measure("%ls", L"wide text"),
        Measure("%m"),
        Measure("%010d|%-10d|%+.20d", INT_MIN, INT_MIN, INT_MAX),
        Measure("%1$s %2$d", "positional", 99),
        Measure("key=%s value=%u flags=%#x time=%lld.%03d", "name", 7u, 0xffu, 1234567890123LL, 45),
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        // Checked first because a failed format would otherwise pass unnoticed: its length of 0
        // satisfies any bound. The index names the case, since Measured does not keep the format.
        ASSERT_GT(cases[i].actual, 0) << "case " << i;
        EXPECT_GE(cases[i].estimate, static_cast<uint32_t>(cases[i].actual)) << "case " << i;
    }
}

}  // namespace
