/*
 * Checks JsonValue from outside, mostly with tables of cases run through one loop, and at the end
 * with random member operations set against a plain list. ObjectOf and ArrayOf build their values
 * through public changing operations, so a failure in key assignment or Append shows in many tests
 * at once. Sharing is watched through container pointers and through CountOf. Constness decides
 * what an access does: operator[] on a changeable value first gives it a container of its own, so
 * tests read through a const reference or std::as_const where the sharing must stay as it is. The
 * last test also sends the objects through the writer and the parser.
 */
#include "drivers/json/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "drivers/json/json_parser.h"

namespace {

// The count of the container a value holds, seen from outside.
uint32_t CountOf(const JsonValue& value) {
    // The kind must be tested before the container is read: ArrayData and ObjectData return the
    // union's pointer unchecked, which for a number would be the number's own bits.
    if (value.GetType() == JsonValue::TypeArray) return value.ArrayData()->m_count;
    if (value.GetType() == JsonValue::TypeObject) return value.ObjectData()->m_count;
    // Kinds without a counted container give 0, so a comparison of counts before and after an
    // operation also works for numbers, strings and null.
    return 0;
}

// Builds an object whose insertion order is the order of the list, as each new name is added at
// the end. A name given twice would keep its first place and take the last value.
JsonValue ObjectOf(std::vector<std::pair<const char*, JsonValue>> members) {
    JsonValue object(JsonValue::TypeObject);
    // The value is assigned as a copy, so an array or object passed in is shared with the caller's
    // own value and not duplicated. DeepCopySharesNothing counts on that.
    for (auto& [name, value] : members) object[name] = value;
    return object;
}

// Each element converts to a JsonValue by itself, so one list may mix kinds: ArrayOf({1, 2.0})
// holds an integer and a real.
JsonValue ArrayOf(std::vector<JsonValue> elements) {
    JsonValue array(JsonValue::TypeArray);
    for (auto& element : elements) array.Append(element);
    return array;
}

// The kind of an integer follows from its value and not from its C++ type: an int32_t 5 and a
// uint64_t maximum both become TypeUInt, while an int32_t -5 becomes TypeInt.
TEST(JsonValue, ConstructionAndAssignmentFollowTheSignRule) {
    struct Case {
        const char* what;
        JsonValue value;
        JsonValue::Type type;
    };
    const Case cases[] = {
        {"default", JsonValue(), JsonValue::TypeNull},
        {"bool", JsonValue(true), JsonValue::TypeBool},
        {"int32 5", JsonValue(int32_t{5}), JsonValue::TypeUInt},
        {"int32 0", JsonValue(int32_t{0}), JsonValue::TypeUInt},
        {"int32 -5", JsonValue(int32_t{-5}), JsonValue::TypeInt},
        {"int64 -1", JsonValue(int64_t{-1}), JsonValue::TypeInt},
        {"int64 max", JsonValue(INT64_MAX), JsonValue::TypeUInt},
        {"uint32 max", JsonValue(UINT32_MAX), JsonValue::TypeUInt},
        {"uint64 max", JsonValue(UINT64_MAX), JsonValue::TypeUInt},
        {"float", JsonValue(0.5f), JsonValue::TypeReal},
        {"double", JsonValue(-2.0), JsonValue::TypeReal},
        {"text", JsonValue("x"), JsonValue::TypeString},
        {"string", JsonValue(std::string("x")), JsonValue::TypeString},
        {"kind int", JsonValue(JsonValue::TypeInt), JsonValue::TypeInt},
        {"kind array", JsonValue(JsonValue::TypeArray), JsonValue::TypeArray},
        {"kind object", JsonValue(JsonValue::TypeObject), JsonValue::TypeObject},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.GetType(), c.type) << c.what;

    // One variable takes all the assignments, so each has to replace the kind left by the one
    // before. Going from "text" to 1.5f also means giving up an owned string.
    JsonValue v;
    v = -5;
    EXPECT_EQ(v.GetType(), JsonValue::TypeInt);
    // Comparing with a real checks the number as well as the kind: -5 kept as the bits of an
    // unsigned integer would not equal -5.0.
    EXPECT_TRUE(v == JsonValue(-5.0));
    v = 5;
    EXPECT_EQ(v.GetType(), JsonValue::TypeUInt);
    EXPECT_TRUE(v == JsonValue(5.0));
    v = int64_t{-7};
    EXPECT_EQ(v.AsInt64(), -7);
    v = "text";
    EXPECT_EQ(v.AsString(), "text");
    v = 1.5f;
    EXPECT_EQ(v.AsDouble(), 1.5);
    // The literal nullptr has an assignment overload of its own, so it gives null and is not taken
    // for a const char* text.
    v = nullptr;
    EXPECT_EQ(v.GetType(), JsonValue::TypeNull);

    // The empty value of each kind.
    EXPECT_FALSE(JsonValue(JsonValue::TypeBool).AsBool());
    // The argument is a Type and picks the explicit constructor. Were it read as a number, TypeInt
    // would give the integer 3 and not an integer zero.
    EXPECT_EQ(JsonValue(JsonValue::TypeInt).AsInt64(), 0);
    EXPECT_EQ(JsonValue(JsonValue::TypeReal).AsDouble(), 0.0);
    EXPECT_EQ(JsonValue(JsonValue::TypeString).AsString(), "");
    EXPECT_EQ(JsonValue(JsonValue::TypeArray).Size(), 0u);
}

// Reals compare with both integer kinds by number, in either order of the operands, but booleans,
// strings and the two integer kinds do not mix with each other.
TEST(JsonValue, EqualityAcrossKinds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        JsonValue a, b;
        bool equal;
    };
    // UINT64_MAX equals the real 2^64 because 2^64-1 has no exact double and rounds up to 2^64
    // when converted. The two strings with a zero byte differ in the third byte, so a comparison
    // that stopped at the zero would wrongly find them equal. Elements follow the same number rule
    // as plain values, which makes [1,2] equal to [1,2.0].
    const Case cases[] = {
        {JsonValue(), JsonValue(), true},
        {JsonValue(), JsonValue(false), false},
        {JsonValue(true), JsonValue(true), true},
        {JsonValue(true), JsonValue(1), false},
        {JsonValue(5u), JsonValue(5.0), true},
        {JsonValue(5.0), JsonValue(5u), true},
        {JsonValue(-5), JsonValue(-5.0), true},
        {JsonValue(-5), JsonValue(-5.5), false},
        {JsonValue(UINT64_MAX), JsonValue(18446744073709551616.0), true},  // converted first
        {JsonValue(JsonValue::TypeInt), JsonValue(0u), false},             // two integer kinds
        {JsonValue(nan), JsonValue(nan), false},
        {JsonValue("a"), JsonValue("a"), true},
        {JsonValue(std::string("a\0b", 3)), JsonValue(std::string("a\0c", 3)), false},
        {JsonValue("1"), JsonValue(1), false},
        {ArrayOf({1, 2}), ArrayOf({1, 2.0}), true},
        {ArrayOf({1, 2}), ArrayOf({2, 1}), false},
        {ArrayOf({1}), ArrayOf({1, 1}), false},
        {ObjectOf({{"a", 1}, {"b", 2}}), ObjectOf({{"b", 2}, {"a", 1}}), true},
        {ObjectOf({{"a", 1}}), ObjectOf({{"a", 2}}), false},
        {ObjectOf({{"a", 1}}), ObjectOf({{"b", 1}}), false},
        {ObjectOf({{"a", 1}}), ObjectOf({{"a", 1}, {"b", 1}}), false},
        {JsonValue(JsonValue::TypeArray), JsonValue(JsonValue::TypeObject), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
}

// For ba the members lie as b, a, while the order by name is the positions 1, 0. Text and
// positions must come from the first, lookup and equality from the second.
TEST(JsonValue, ObjectsKeepInsertionOrderButCompareByName) {
    JsonValue ab = ObjectOf({{"a", 1}, {"b", 2}});
    JsonValue ba = ObjectOf({{"b", 2}, {"a", 1}});
    EXPECT_TRUE(ab == ba);
    EXPECT_EQ(ab.ToCompactText(), "{\"a\":1,\"b\":2}");
    EXPECT_EQ(ba.ToCompactText(), "{\"b\":2,\"a\":1}");
    EXPECT_EQ(ba.KeyAt(0), "b");
    EXPECT_EQ(ba.IndexOfKey("a"), 1);
    EXPECT_EQ(ba.IndexOfKey("c"), -1);
    EXPECT_EQ(ba.IndexOfKey("A"), -1);  // case-sensitive
    // Asking a number for a key's position gives -1 and throws nothing, so callers need not check
    // the kind first.
    EXPECT_EQ(JsonValue(1).IndexOfKey("a"), -1);
    EXPECT_EQ(ba[0u].AsInt(), 2);  // by index: insertion order
}

TEST(JsonValue, CopiesShareUntilTheFirstChange) {
    JsonValue first = ObjectOf({{"a", 1}, {"inner", ArrayOf({1, 2})}});
    JsonValue second = first;
    // Equal pointers prove that the copy took the same container; equal contents alone would also
    // hold for a full copy.
    EXPECT_EQ(first.ObjectData(), second.ObjectData());
    EXPECT_EQ(CountOf(first), 2u);

    // Constant reads never copy.
    const JsonValue& reader = second;
    // The const reference makes operator[] resolve to its const overload. The same read written as
    // second["a"] would unshare the object and spoil the pointer check further down.
    EXPECT_EQ(reader["a"].AsInt(), 1);
    EXPECT_EQ(reader[1u].Size(), 2u);
    EXPECT_TRUE(reader["missing"].GetType() == JsonValue::TypeNull);
    EXPECT_FALSE(reader.HasKey("missing"));
    EXPECT_EQ(reader.Size(), 2u);
    (void)reader.Slice(0, 1);
    EXPECT_EQ(first.ObjectData(), second.ObjectData());
    EXPECT_EQ(CountOf(first), 2u);

    // A change through the changeable key access copies the object only.
    second["a"] = 7;
    // The write moved second to a new object and took its share off the old one, so both counts
    // are 1 and not 2 and 1.
    EXPECT_NE(first.ObjectData(), second.ObjectData());
    EXPECT_EQ(CountOf(first), 1u);
    EXPECT_EQ(CountOf(second), 1u);
    EXPECT_EQ(first["a"].AsInt(), 1);
    EXPECT_EQ(second["a"].AsInt(), 7);
    // The grandchildren are still shared, until changed in turn.
    EXPECT_EQ(first["inner"].ArrayData(), second["inner"].ArrayData());
    // Copying the object copied its member values, and the copy of "inner" shares its array: one
    // count for the member in first, one for that in second.
    EXPECT_EQ(CountOf(std::as_const(first)["inner"]), 2u);
    // Two levels are involved: second already owns its object, so the key access copies nothing,
    // and Append then unshares the inner array. The sizes 2 and 3 show that first kept the old
    // one.
    second["inner"].Append(3);
    EXPECT_EQ(std::as_const(first)["inner"].Size(), 2u);
    EXPECT_EQ(std::as_const(second)["inner"].Size(), 3u);

    // Every changing operation unshares first.
    const std::vector<std::pair<const char*, std::function<void(JsonValue&)>>> changes = {
        {"index", [](JsonValue& v) { v[0u] = 9; }},
        {"signed index", [](JsonValue& v) { v[int32_t{0}] = 9; }},
        {"append", [](JsonValue& v) { v.Append(9); }},
        {"insert", [](JsonValue& v) { v.InsertAt(0, 9); }},
        {"erase", [](JsonValue& v) { v.EraseAt(0); }},
        {"merge", [](JsonValue& v) { v.Merge(ArrayOf({9})); }},
    };
    // A new operation in this table has to turn [1,2] into something unequal, as v[0u] = 9 gives
    // [9,2]; otherwise the second check fails although the sharing worked.
    for (const auto& [what, change] : changes) {
        JsonValue original = ArrayOf({1, 2});
        JsonValue copy = original;
        change(copy);
        EXPECT_TRUE(original == ArrayOf({1, 2})) << what;
        EXPECT_FALSE(copy == original) << what;
        // A count of 1 shows that the copy really left the shared container. A count still at 2
        // would mean a share that was never given back.
        EXPECT_EQ(CountOf(original), 1u) << what;
    }
    const std::vector<std::pair<const char*, std::function<void(JsonValue&)>>> object_changes = {
        {"key", [](JsonValue& v) { v["new"] = 9; }},
        {"insert member", [](JsonValue& v) { v.InsertMember(0, "new", 9); }},
        {"erase key", [](JsonValue& v) { v.EraseKey("a"); }},
        {"erase at", [](JsonValue& v) { v.EraseAt(0); }},
        {"merge",
         [](JsonValue& v) {
             v.Merge(ObjectOf({{"a", 9}}));
         }},
    };
    // The same rule holds here: every operation must leave something other than {"a":1}, such as
    // {} after an erase or {"a":9} after the merge.
    for (const auto& [what, change] : object_changes) {
        JsonValue original = ObjectOf({{"a", 1}});
        JsonValue copy = original;
        change(copy);
        EXPECT_TRUE(original == ObjectOf({{"a", 1}})) << what;
        EXPECT_FALSE(copy == original) << what;
    }
}

TEST(JsonValue, DestroyingAndOverwritingReleaseTheCount) {
    JsonValue keeper = ArrayOf({1});
    {
        JsonValue copy = keeper;
        JsonValue other = keeper;
        // One count each for keeper, copy and other. Overwriting other with 5 gives back one, and
        // the end of the block gives back that of copy, leaving 1.
        EXPECT_EQ(CountOf(keeper), 3u);
        other = 5;
        EXPECT_EQ(CountOf(keeper), 2u);
    }
    EXPECT_EQ(CountOf(keeper), 1u);

    // Self-assignment and assignment from inside the value itself.
    const JsonValue& alias = keeper;
    // The array has a single owner here. An assignment that released the old container before
    // taking its share of the source would free the very array it is about to use.
    keeper = alias;
    EXPECT_TRUE(keeper == ArrayOf({1}));
    JsonValue nested = ArrayOf({ArrayOf({"deep"})});
    // The source lies inside the array that nested gives up, so it has to be secured before the
    // release. The steps peel one level each: [["deep"]], then ["deep"], then "deep".
    nested = nested[0u];
    EXPECT_TRUE(nested == ArrayOf({"deep"}));
    nested = nested[0u];
    EXPECT_EQ(nested.AsString(), "deep");
    // AsString returns a reference to the string nested owns, so the text must be copied before
    // the old string is freed.
    nested = nested.AsString();
    EXPECT_EQ(nested.AsString(), "deep");
    JsonValue self = ArrayOf({1, 2});
    // The argument is the array being changed. The appended element must be the array as it was
    // before, [1,2]; storing the changed container in itself would make a cycle whose count never
    // reaches zero.
    self.Append(self);
    EXPECT_EQ(self.ToCompactText(), "[1,2,[1,2]]");
    // The elements read must be the three present at the start. A loop that checked the growing
    // size each time round would never end.
    self.Merge(self);
    EXPECT_EQ(self.ToCompactText(), "[1,2,[1,2],1,2,[1,2]]");
    // The argument refers to an element of the array that grows, and a vector that reallocates
    // moves its elements, so the value has to be taken before that happens. Six elements and one
    // more make 7.
    self.Append(self[0u]);
    EXPECT_EQ(self.Size(), 7u);
}

// The same expression differs by constness: reader["b"] leaves the object alone, while object["b"]
// adds the member even when the result is only read.
TEST(JsonValue, KeyAccessOfMissingMembers) {
    JsonValue object = ObjectOf({{"a", 1}});
    const JsonValue& reader = object;
    EXPECT_EQ(reader["b"].GetType(), JsonValue::TypeNull);
    EXPECT_EQ(reader[std::string("b")].GetType(), JsonValue::TypeNull);
    // Two const reads of a missing name have left the size at 1.
    EXPECT_EQ(object.Size(), 1u);

    // This read is itself a change: "b" now exists as null at position 1, and shows in the text
    // below.
    EXPECT_EQ(object["b"].GetType(), JsonValue::TypeNull);
    EXPECT_EQ(object.Size(), 2u);
    EXPECT_EQ(object.KeyAt(1), "b");
    object[std::string("c")] = true;
    EXPECT_EQ(object.ToCompactText(), "{\"a\":1,\"b\":null,\"c\":true}");
    EXPECT_TRUE(object.HasKey(std::string("c")));
    // The reference to the old member is taken first, and stays good while
    // the new one is added.
    for (int i = 0; i < 100; ++i) object["copy" + std::to_string(i)] = object["a"];
    // All hundred copies came from "a" while the object grew, so the last of them still holding 1
    // shows that the references did not go stale.
    EXPECT_EQ(std::as_const(object)["copy99"].AsInt(), 1);
    // Takes the object back to a, b and c, so that the size of 3 below tells whether the next
    // write added a member.
    for (int i = 0; i < 100; ++i) object.EraseKey("copy" + std::to_string(i));
    // A name ends at its first zero byte.
    object[std::string("c\0d", 3)] = false;
    // The key of three bytes is cut to "c", which exists already, so its value goes from true to
    // false and the size stays the same.
    EXPECT_EQ(object.Size(), 3u);
    EXPECT_FALSE(std::as_const(object)["c"].AsBool());
}

// Each reader is wrapped to return double, which lets one table hold the results of all six.
TEST(JsonValue, Readers) {
    using Read = std::function<double(const JsonValue&)>;
    const Read as_int = [](const JsonValue& v) { return v.AsInt(); };
    const Read as_uint = [](const JsonValue& v) { return v.AsUInt(); };
    // Results of 64 bits are rounded on the way to double: 2^63-1 becomes 2^63, and so does the
    // literal 9223372036854775807.0 in the table, so the two compare equal.
    const Read as_int64 = [](const JsonValue& v) { return double(v.AsInt64()); };
    const Read as_uint64 = [](const JsonValue& v) { return double(v.AsUInt64()); };
    const Read as_double = [](const JsonValue& v) { return v.AsDouble(); };
    // The result has been narrowed to float and widened again, so the expected value for 0.1 is
    // double(0.1f), which differs from 0.1.
    const Read as_float = [](const JsonValue& v) { return v.AsFloat(); };
    // The expected number counts for kValue only; rows of the other two outcomes carry a 0 that is
    // not looked at.
    enum Outcome { kValue, kRange, kConversion };
    struct Case {
        const char* what;
        const Read* read;
        JsonValue value;
        Outcome outcome;
        double expected;
    };
    // For reals the range is checked before the cut toward zero: 2147483647.5 fails as an int
    // although cutting would give 2147483647, and -0.5 fails as a uint although it would give 0.
    // NaN and infinity count as out of range. Text is a wrong kind even when it spells a number,
    // as "12" does.
    const Case cases[] = {
        {"int of null", &as_int, JsonValue(), kValue, 0},
        {"int of true", &as_int, JsonValue(true), kValue, 1},
        {"int of 2^31-1", &as_int, JsonValue(2147483647), kValue, 2147483647},
        {"int of 2^31", &as_int, JsonValue(2147483648u), kRange, 0},
        {"int of -2^31", &as_int, JsonValue(int64_t{-2147483648LL}), kValue, -2147483648.0},
        {"int of -2^31-1", &as_int, JsonValue(int64_t{-2147483649LL}), kRange, 0},
        {"int of 2.9", &as_int, JsonValue(2.9), kValue, 2},
        {"int of -2.9", &as_int, JsonValue(-2.9), kValue, -2},
        {"int of 2147483647.5", &as_int, JsonValue(2147483647.5), kRange, 0},
        {"int of nan", &as_int, JsonValue(std::nan("")), kRange, 0},
        {"int of text 12", &as_int, JsonValue("12"), kConversion, 0},
        {"int of array", &as_int, JsonValue(JsonValue::TypeArray), kConversion, 0},
        {"int of object", &as_int, JsonValue(JsonValue::TypeObject), kConversion, 0},
        {"uint of -1", &as_uint, JsonValue(-1), kRange, 0},
        {"uint of 2^32-1", &as_uint, JsonValue(4294967295u), kValue, 4294967295.0},
        {"uint of 2^32", &as_uint, JsonValue(uint64_t{1} << 32), kRange, 0},
        {"uint of -0.5", &as_uint, JsonValue(-0.5), kRange, 0},
        {"uint of 4294967295.0", &as_uint, JsonValue(4294967295.0), kValue, 4294967295.0},
        {"uint of text", &as_uint, JsonValue("1"), kConversion, 0},
        {"int64 of 2^63-1", &as_int64, JsonValue(uint64_t{INT64_MAX}), kValue,
         9223372036854775807.0},
        {"int64 of 2^63", &as_int64, JsonValue(uint64_t{1} << 63), kRange, 0},
        {"int64 of real 2^63", &as_int64, JsonValue(9223372036854775808.0), kValue,
         9223372036854775807.0},
        {"int64 of real -2^63", &as_int64, JsonValue(-9223372036854775808.0), kValue,
         -9223372036854775808.0},
        {"int64 of real 2^64", &as_int64, JsonValue(18446744073709551616.0), kRange, 0},
        {"int64 of min", &as_int64, JsonValue(INT64_MIN), kValue, -9223372036854775808.0},
        {"uint64 of max", &as_uint64, JsonValue(UINT64_MAX), kValue, 18446744073709551615.0},
        {"uint64 of real 2^64", &as_uint64, JsonValue(18446744073709551616.0), kValue,
         18446744073709551615.0},
        {"uint64 of real 2^65", &as_uint64, JsonValue(36893488147419103232.0), kRange, 0},
        {"uint64 of -1", &as_uint64, JsonValue(-1), kRange, 0},
        {"uint64 of inf", &as_uint64, JsonValue(HUGE_VAL), kRange, 0},
        {"double of -3", &as_double, JsonValue(-3), kValue, -3},
        {"double of max", &as_double, JsonValue(UINT64_MAX), kValue, 18446744073709551616.0},
        {"double of false", &as_double, JsonValue(false), kValue, 0},
        {"double of text", &as_double, JsonValue("1.5"), kConversion, 0},
        {"float of 0.1", &as_float, JsonValue(0.1), kValue, double(0.1f)},
    };
    for (const Case& c : cases) {
        const JsonValue before = c.value;
        switch (c.outcome) {
            case kValue:
                EXPECT_EQ((*c.read)(c.value), c.expected) << c.what;
                break;
            case kRange:
                EXPECT_THROW((*c.read)(c.value), JsonIntegerRangeException) << c.what;
                break;
            case kConversion:
                EXPECT_THROW((*c.read)(c.value), JsonConversionException) << c.what;
                break;
        }
    }
}

TEST(JsonValue, BoolAndTextReaders) {
    // Text is judged by its length and not by its meaning, so "0" is true. Containers are judged
    // by their size and not by their contents, so [null] and {"a":0} are true.
    const std::pair<JsonValue, bool> truth[] = {
        {JsonValue(), false},           {JsonValue(0u), false},  {JsonValue(3u), true},
        {JsonValue(-1), true},          {JsonValue(0.0), false}, {JsonValue(0.1), true},
        {JsonValue(""), false},         {JsonValue("0"), true},  {ArrayOf({}), false},
        {ArrayOf({JsonValue()}), true}, {ObjectOf({}), false},   {ObjectOf({{"a", 0}}), true},
        {JsonValue(false), false},
    };
    for (size_t i = 0; i < std::size(truth); ++i)
        EXPECT_EQ(truth[i].first.AsBool(), truth[i].second) << "case " << i;

    // NaN has no JSON form and is expected as 8e888, a number too large for a double. The two
    // integer extremes make sure that neither passes through a double, which would lose digits.
    const std::pair<JsonValue, const char*> texts[] = {
        {JsonValue(), ""},
        {JsonValue(true), "true"},
        {JsonValue(false), "false"},
        {JsonValue(UINT64_MAX), "18446744073709551615"},
        {JsonValue(INT64_MIN), "-9223372036854775808"},
        {JsonValue(1e20), "1e20"},
        {JsonValue(0.5), "0.5"},
        {JsonValue(std::nan("")), "8e888"},
        {JsonValue("as is"), "as is"},
    };
    for (const auto& [value, text] : texts) EXPECT_EQ(value.ToString(), text) << text;
    // Containers have no plain string reading; their text comes from ToCompactText or
    // ToPrettyText.
    EXPECT_THROW(ArrayOf({}).ToString(), JsonConversionException);
    EXPECT_THROW(ObjectOf({}).ToString(), JsonConversionException);

    // AsString returns a reference, so it needs a string that already exists. Null and the
    // booleans have shared ones; numbers have none and throw, while ToString, returning by value,
    // can build theirs.
    EXPECT_EQ(JsonValue().AsString(), "");
    EXPECT_EQ(JsonValue(true).AsString(), "true");
    // The shared texts are the same objects each time.
    EXPECT_EQ(&JsonValue(false).AsString(), &JsonValue(false).AsString());
    EXPECT_THROW(JsonValue(1).AsString(), JsonConversionException);
    EXPECT_THROW(JsonValue(1.5).AsString(), JsonConversionException);
    EXPECT_THROW(ArrayOf({}).AsString(), JsonConversionException);
}

// Each row throws for itself, so that the exception is built by the very constructor named there,
// with its default message or code where none is given.
TEST(JsonValue, ExceptionsCarryTheirTextsAndCodes) {
    struct Case {
        std::function<void()> raise;
        const char* what;
        int32_t code;
    };
    // Static storage lets the lambdas name the array without capturing it, and gives it an address
    // that the pointer check at the end can compare.
    static const char kStatic[] = "static text";
    const Case cases[] = {
        {[] { throw JsonException(); }, "JSON exception", -32500},
        {[] { throw JsonRuntimeException(std::string("copied")); }, "copied", -32500},
        {[] { throw JsonRuntimeException("numbered", 7); }, "numbered", 7},
        {[] { throw JsonStaticRuntimeException(kStatic); }, "static text", -32500},
        {[] { throw JsonStaticRuntimeException(kStatic, -1); }, "static text", -1},
        {[] { throw JsonParseException(); }, "JSON parse error", -32700},
        {[] { throw JsonConversionException(); }, "JSON value could not be converted", -32500},
        {[] { throw JsonIntegerRangeException(); }, "JSON integer value out of range", -32500},
        {[] { throw JsonIndexRangeException(); },
         "JSON value accessed with index not in valid range", -32500},
        {[] { throw JsonAccessByIndexException(); }, "JSON value could not be accessed by index",
         -32500},
        {[] { throw JsonAccessByKeyException(); }, "JSON value could not be accessed by key",
         -32500},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only when raise returns. It records a failure without leaving the loop, so
            // the remaining rows still run.
            ADD_FAILURE() << "nothing thrown for " << c.what;
        } catch (const std::exception& caught) {
            EXPECT_STREQ(caught.what(), c.what);
            // Caught as std::exception, the object has no Code(), so the cast also proves that the
            // type derives from JsonException.
            const auto* json = dynamic_cast<const JsonException*>(&caught);
            // ASSERT and not EXPECT, as the next line dereferences the pointer.
            ASSERT_NE(json, nullptr) << c.what;
            EXPECT_EQ(json->Code(), c.code) << c.what;
        }
    }
    // The runtime exception copied its message; the static one did not.
    std::string message = "before";
    // Built from a std::string that changes afterwards, so a message held by reference would read
    // "after".
    JsonRuntimeException copied(message);
    message = "after";
    EXPECT_STREQ(copied.what(), "before");
    // Compares addresses and not texts: the exception must hand back the caller's own array. The
    // pointer therefore outlives the temporary exception.
    EXPECT_EQ(JsonStaticRuntimeException(kStatic).what(), kStatic);
}

TEST(JsonValue, FailedOperationsThrowAndLeaveTheValue) {
    enum Thrown { kByIndex, kIndexRange, kByKey };
    struct Case {
        const char* what;
        JsonValue value;
        std::function<void(JsonValue&)> operation;
        Thrown thrown;
    };
    // The rows copy these values, so most operations on arrays and objects below start from a
    // container with several owners.
    const JsonValue array = ArrayOf({1, 2});
    const JsonValue object = ObjectOf({{"a", 1}});
    const JsonValue number = JsonValue(4);
    // The kind is checked before the index, so index 0 on a number is an access error and not a
    // range error. Inserting has one more valid position than reading: with two elements, index 2
    // fails for v[2u], while InsertAt first fails at 3.
    const Case cases[] = {
        {"index of number", number, [](JsonValue& v) { v[0u]; }, kByIndex},
        {"const index of number", number, [](JsonValue& v) { std::as_const(v)[0u]; }, kByIndex},
        {"name of string", JsonValue("ab"), [](JsonValue& v) { v.NameAt(0); }, kByIndex},
        {"slice of null", JsonValue(), [](JsonValue& v) { v.Slice(0, 1); }, kByIndex},
        {"erase at of number", number, [](JsonValue& v) { v.EraseAt(0); }, kByIndex},
        {"append to object", object, [](JsonValue& v) { v.Append(1); }, kByIndex},
        {"insert into object", object, [](JsonValue& v) { v.InsertAt(0, 1); }, kByIndex},
        {"merge into number", number, [](JsonValue& v) { v.Merge(ArrayOf({1})); }, kByIndex},
        {"merge a number", array, [](JsonValue& v) { v.Merge(JsonValue(1)); }, kByIndex},
        {"index past end", array, [](JsonValue& v) { v[2u]; }, kIndexRange},
        {"const index past end", array, [](JsonValue& v) { std::as_const(v)[2u]; }, kIndexRange},
        {"negative index", array, [](JsonValue& v) { v[int32_t{-1}]; }, kIndexRange},
        {"const negative index", array, [](JsonValue& v) { std::as_const(v)[int32_t{-1}]; },
         kIndexRange},
        {"object index past end", object, [](JsonValue& v) { v[1u]; }, kIndexRange},
        {"key at past end", object, [](JsonValue& v) { v.KeyAt(1); }, kIndexRange},
        {"name at past end", array, [](JsonValue& v) { v.NameAt(2); }, kIndexRange},
        {"insert past size", array, [](JsonValue& v) { v.InsertAt(3, 1); }, kIndexRange},
        {"insert member past size", object, [](JsonValue& v) { v.InsertMember(2, "b", 1); },
         kIndexRange},
        {"key of array", array, [](JsonValue& v) { v["a"]; }, kByKey},
        {"const key of array", array, [](JsonValue& v) { std::as_const(v)["a"]; }, kByKey},
        {"key of null", JsonValue(), [](JsonValue& v) { v[std::string("a")]; }, kByKey},
        {"key at of array", array, [](JsonValue& v) { v.KeyAt(0); }, kByKey},
        {"erase key of array", array, [](JsonValue& v) { v.EraseKey("a"); }, kByKey},
        {"insert member into array", array, [](JsonValue& v) { v.InsertMember(0, "a", 1); },
         kByKey},
    };
    for (const Case& c : cases) {
        JsonValue value = c.value;
        // Taken after the copy and before the operation. An operation that unshared first and
        // checked its arguments later would leave an equal value, but its count would have dropped
        // to 1.
        const uint32_t count = CountOf(value);
        switch (c.thrown) {
            case kByIndex:
                EXPECT_THROW(c.operation(value), JsonAccessByIndexException) << c.what;
                break;
            case kIndexRange:
                EXPECT_THROW(c.operation(value), JsonIndexRangeException) << c.what;
                break;
            case kByKey:
                EXPECT_THROW(c.operation(value), JsonAccessByKeyException) << c.what;
                break;
        }
        EXPECT_TRUE(value == c.value) << c.what;
        // Equality ignores the order of members, so the text is compared too, which would show a
        // member that had moved.
        EXPECT_EQ(value.ToCompactText(), c.value.ToCompactText()) << c.what;
        // Not even the sharing changed.
        EXPECT_EQ(CountOf(value), count) << c.what;
    }
}

// The steps build on each other, so an index means the position after all the changes above it.
TEST(JsonValue, IndexOperations) {
    JsonValue array = ArrayOf({"a", "b", "c", "d", "e"});
    EXPECT_EQ(array.NameAt(3), "3");
    array.EraseAt(5);  // equal to the size: nothing
    array.EraseAt(-1);
    EXPECT_EQ(array.Size(), 5u);
    array.EraseAt(1);
    EXPECT_EQ(array.ToCompactText(), "[\"a\",\"c\",\"d\",\"e\"]");
    // Four elements are left, so index 4 is the size and the call appends.
    array.InsertAt(4, "end");
    array.InsertAt(0, "start");
    EXPECT_EQ(array.ToCompactText(), "[\"start\",\"a\",\"c\",\"d\",\"e\",\"end\"]");

    // The second argument is a count and not an end: (1, 2) takes positions 1 and 2. A start at or
    // past the size of 6 gives an empty array and no exception. In the last call 5 + 4294967295
    // would wrap to 4 in 32 bits, below the start.
    EXPECT_EQ(array.Slice(1, 2).ToCompactText(), "[\"a\",\"c\"]");
    EXPECT_EQ(array.Slice(4, 100).ToCompactText(), "[\"e\",\"end\"]");
    EXPECT_EQ(array.Slice(6, 1).ToCompactText(), "[]");
    EXPECT_EQ(array.Slice(100, 1).ToCompactText(), "[]");
    // Past the 32-bit end: stops at the end.
    EXPECT_EQ(array.Slice(5, UINT32_MAX).ToCompactText(), "[\"end\"]");

    JsonValue object = ObjectOf({{"x", 1}, {"y", 2}, {"z", 3}});
    EXPECT_EQ(object.NameAt(1), "y");
    EXPECT_EQ(object.Slice(1, 5).ToCompactText(), "{\"y\":2,\"z\":3}");
    EXPECT_EQ(object.Slice(1, 5).GetType(), JsonValue::TypeObject);
    object.InsertMember(0, "w", 0);
    // The index 0 has no effect here, since "z" exists: it stays at position 3 and changes from 3
    // to 30. The size stays 4, which makes the index 4 of the next call an append.
    object.InsertMember(0, "z", 30);  // existing: keeps its place
    object.InsertMember(4, "end", true);
    EXPECT_EQ(object.ToCompactText(), "{\"w\":0,\"x\":1,\"y\":2,\"z\":30,\"end\":true}");
    object.EraseAt(1);
    EXPECT_TRUE(object.EraseKey("end"));
    EXPECT_FALSE(object.EraseKey(std::string("end")));
    EXPECT_EQ(object.ToCompactText(), "{\"w\":0,\"y\":2,\"z\":30}");
    // "z" moved from 3 to 2 when "x" was erased, so the positions kept in the name order must be
    // lowered along with the members.
    EXPECT_EQ(object.IndexOfKey("z"), 2);
    // Written by position and read back by name: both ways must reach the same member.
    object[1u] = "through index";
    EXPECT_EQ(std::as_const(object)["y"].AsString(), "through index");
}

TEST(JsonValue, Merge) {
    JsonValue object(JsonValue::TypeObject);
    // Positions turn into names, so the elements of [true,false] arrive as members "0" and "1".
    object.Merge(ArrayOf({true, false}));
    EXPECT_EQ(object.ToCompactText(), "{\"0\":true,\"1\":false}");
    // The member "1" made from an array position is matched by the plain name "1": it keeps its
    // place and takes "one", while "b" is new and goes to the end.
    object.Merge(ObjectOf({{"1", "one"}, {"b", 2}}));
    EXPECT_EQ(object.ToCompactText(), "{\"0\":true,\"1\":\"one\",\"b\":2}");

    JsonValue array = ArrayOf({0});
    array.Merge(ObjectOf({{"z", 1}, {"a", 2}}));  // member values in insertion order
    array.Merge(ArrayOf({3}));
    EXPECT_EQ(array.ToCompactText(), "[0,1,2,3]");
}

TEST(JsonValue, DeepCopySharesNothing) {
    // Kept as a second owner of the nested array, so that its count can tell whether the deep copy
    // took a share: 2 if not, 3 if it did.
    JsonValue inner = ArrayOf({1});
    JsonValue original = ObjectOf({{"list", inner}, {"text", "t"}});
    JsonValue deep = original.DeepCopy();
    EXPECT_TRUE(deep == original);
    EXPECT_NE(deep.ObjectData(), original.ObjectData());
    // The nested level matters most here, as an ordinary unsharing also gives a new outer object
    // but goes on sharing the arrays inside.
    EXPECT_NE(std::as_const(deep)["list"].ArrayData(), inner.ArrayData());
    EXPECT_EQ(CountOf(deep), 1u);
    EXPECT_EQ(CountOf(std::as_const(deep)["list"]), 1u);
    // The original's inner array is shared with `inner` only.
    EXPECT_EQ(CountOf(inner), 2u);
}

}  // namespace

// Random member operations against a plain model (a list of names and values
// in insertion order), checking the name order after each one: every name
// found at its own position, the parser's sorted build of the same text equal.
TEST(JsonValue, MemberOperationsAgainstAPlainModel) {
    // A fixed seed makes a run repeatable with the same standard library, so the step in a failure
    // message can be reached again.
    std::mt19937 random(8121);
    // Gives 0 to n - 1. n must be at least 1, since 0 - 1 would wrap to the largest uint32_t; the
    // calls that use the model's size therefore add to it.
    auto pick = [&](uint32_t n) {
        return std::uniform_int_distribution<uint32_t>(0, n - 1)(random);
    };
    JsonValue object(JsonValue::TypeObject);
    std::vector<std::pair<std::string, uint32_t>> model;
    // Linear on purpose of being plain: the model has no name order that could go wrong in the
    // same way. Both returns must be int32_t for the lambda's type to be deduced.
    auto find = [&](const std::string& name) {
        for (size_t i = 0; i < model.size(); ++i) {
            if (model[i].first == name) return int32_t(i);
        }
        return int32_t{-1};
    };
    for (uint32_t step = 0; step < 3000; ++step) {
        // With 60 names over 3000 steps, operations often meet names that exist as well as names
        // that do not.
        const std::string name = "k" + std::to_string(pick(60));
        switch (pick(4)) {
            case 0: {
                // Positions 0 up to and including the size, so appending through InsertMember is
                // covered too.
                const uint32_t at = pick(uint32_t(model.size()) + 1);
                object.InsertMember(at, name, step);
                const int32_t found = find(name);
                // For a name that exists the drawn position is ignored and the value alone
                // changes, as InsertMember does it.
                if (found >= 0) {
                    model[found].second = step;
                } else {
                    model.insert(model.begin() + at, {name, step});
                }
                break;
            }
            case 1:
                object[name] = step;
                if (find(name) >= 0) {
                    model[find(name)].second = step;
                } else {
                    model.push_back({name, step});
                }
                break;
            case 2: {
                // Runs from -1 to the size. Both ends must do nothing; with an empty object -1 and
                // 0 are the two possible draws.
                const int32_t at = int32_t(pick(uint32_t(model.size()) + 2)) - 1;
                object.EraseAt(at);
                if (at >= 0 && size_t(at) < model.size()) model.erase(model.begin() + at);
                break;
            }
            case 3:
                // The result is compared while the model still has the name; erasing from the
                // model first would make the expected answer false.
                EXPECT_EQ(object.EraseKey(name), find(name) >= 0);
                if (find(name) >= 0) model.erase(model.begin() + find(name));
                break;
        }
        // Stops the test at the first difference, since KeyAt in the loop below would throw if the
        // object were the shorter one.
        ASSERT_EQ(object.Size(), model.size()) << "step " << step;
        // KeyAt follows insertion order, while IndexOfKey and the key access go through the names,
        // so an entry left with a stale position shows up at once.
        for (uint32_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(object.KeyAt(i), model[i].first) << "step " << step;
            ASSERT_EQ(object.IndexOfKey(model[i].first), int32_t(i)) << "step " << step;
            ASSERT_EQ(std::as_const(object)[model[i].first].AsUInt(), model[i].second);
        }
        // Probes k0, k7 and so on up to k56, whether present or not, which also catches a name
        // that was erased but can still be found.
        for (uint32_t n = 0; n < 60; n += 7) {
            const std::string probe = "k" + std::to_string(n);
            ASSERT_EQ(object.HasKey(probe), find(probe) >= 0) << "step " << step;
        }
        // The parser sorts the names once, while this object had them placed one by one, and both
        // ways must agree. The texts are compared as well because equality would miss a different
        // insertion order.
        if (step % 100 == 0) {
            const JsonValue read = JsonParser::Parse(object.ToCompactText().c_str());
            ASSERT_TRUE(read == object) << "step " << step;
            ASSERT_EQ(read.ToCompactText(), object.ToCompactText()) << "step " << step;
        }
    }

    // Repeated names in a text: the first place, the last value.
    std::string text = "{";
    std::vector<std::pair<std::string, uint32_t>> expected;
    // 500 members drawn from 40 names guarantee repeats. The value is the running number i, so it
    // tells which of the occurrences was kept.
    for (uint32_t i = 0; i < 500; ++i) {
        const std::string name = "n" + std::to_string(pick(40));
        text += (i ? ",\"" : "\"") + name + "\":" + std::to_string(i);
        bool seen = false;
        // The plain form of the rule: a repeated name overwrites the value where it first stood,
        // and a new one goes to the end.
        for (auto& [n, v] : expected) {
            if (n == name) {
                v = i;
                seen = true;
            }
        }
        if (!seen) expected.push_back({name, i});
    }
    const JsonValue read = JsonParser::Parse((text + "}").c_str());
    // The sizes must agree before the loop, which reads by the positions of the expected list.
    ASSERT_EQ(read.Size(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(read.KeyAt(i), expected[i].first);
        EXPECT_EQ(read[i].AsUInt(), expected[i].second);
        // Merging repeats shifts later members forward, so the positions found by name must match
        // the shortened list and not the places in the text.
        EXPECT_EQ(read.IndexOfKey(expected[i].first), int32_t(i));
    }
}
