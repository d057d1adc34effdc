// Golden-table checks shared by the name table tests.
//
// ExpectTableMatches compares an instance with the rows the test writes out by
// hand, and checks every lookup against what those rows imply: the last row
// of a value names it, the last row of a name gives ValueOf, the first row
// matching without case gives ValueOfNoCase, and every other value or name is
// unknown.
//
// ExpectUniqueAndClosed and ExpectNoRows check what a hand-written table does
// not show: that no value or name repeats, that the end row is no member, and
// that the gaps of a range have no name.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "dbenums/db_enum.h"
#include "foundation/core/string.h"

struct GoldenRow {
    int32_t value;
    const char* name;
};

namespace db_enum_test {

inline std::string Recase(const char* text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(upper ? toupper(static_cast<unsigned char>(c))
                                    : tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

template <size_t N>
bool HasValue(const GoldenRow (&rows)[N], int64_t value) {
    for (const GoldenRow& row : rows) {
        if (row.value == value) return true;
    }
    return false;
}

}  // namespace db_enum_test

template <typename E, size_t N>
void ExpectTableMatches(const GoldenRow (&rows)[N]) {
    using db_enum_test::HasValue;
    using db_enum_test::Recase;
    constexpr int32_t kNoMatch = -424242;
    const Morvane::string fallback("<fallback>");

    // Stored order, duplicates kept.
    ASSERT_EQ(DbEnum<E>::Count(), N);
    ASSERT_EQ(DbEnum<E>::Entries().size(), N);
    ASSERT_EQ(DbEnum<E>::Names().size(), N);
    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "row " << i << " {" << rows[i].value << ", \"" << rows[i].name << "\"}");
        EXPECT_EQ(DbEnum<E>::Entries()[i].first, rows[i].value);
        EXPECT_EQ(DbEnum<E>::Entries()[i].second, rows[i].name);
        EXPECT_EQ(DbEnum<E>::Names()[i], rows[i].name);
    }

    for (size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(::testing::Message()
                     << "row " << i << " {" << rows[i].value << ", \"" << rows[i].name << "\"}");
        const E value = static_cast<E>(rows[i].value);
        const char* name = rows[i].name;

        const char* by_value = nullptr;  // the last row of the value wins
        int32_t by_name = kNoMatch;      // the last row of the name wins
        int32_t no_case = kNoMatch;      // the first row matching without case wins
        for (size_t j = 0; j < N; ++j) {
            if (rows[j].value == rows[i].value) by_value = rows[j].name;
            if (strcmp(rows[j].name, name) == 0) by_name = rows[j].value;
            if (no_case == kNoMatch && strcasecmp(rows[j].name, name) == 0) {
                no_case = rows[j].value;
            }
        }

        EXPECT_STREQ(DbEnum<E>::NameOf(value), by_value);
        EXPECT_STREQ(DbEnum<E>::NameOf(value, fallback), by_value);
        EXPECT_NE(DbEnum<E>::NameOf(value, fallback), fallback.c_str());
        EXPECT_EQ(DbEnum<E>::ValueOf(name), by_name);
        EXPECT_EQ(DbEnum<E>::ValueOfNoCase(name, kNoMatch), no_case);
        EXPECT_EQ(DbEnum<E>::ValueOfNoCase(Recase(name, true).c_str(), kNoMatch), no_case);
        EXPECT_EQ(DbEnum<E>::ValueOfNoCase(Recase(name, false).c_str(), kNoMatch), no_case);
    }

    // Values without a row: the end row's -1, the neighbours of the stored
    // range and the extremes.
    int64_t low = 0;
    int64_t high = 0;
    for (const GoldenRow& row : rows) {
        low = std::min<int64_t>(low, row.value);
        high = std::max<int64_t>(high, row.value);
    }
    const int64_t unknowns[] = {-1,
                                low - 1,
                                high + 1,
                                high + 100,
                                std::numeric_limits<int32_t>::min(),
                                std::numeric_limits<int32_t>::max()};
    for (int64_t unknown : unknowns) {
        if (HasValue(rows, unknown)) continue;
        SCOPED_TRACE(::testing::Message() << "unknown value " << unknown);
        const E value = static_cast<E>(static_cast<int32_t>(unknown));
        EXPECT_STREQ(DbEnum<E>::NameOf(value), "");
        EXPECT_EQ(DbEnum<E>::NameOf(value, fallback), fallback.c_str());
    }

    const char* no_such_name = "no such name \x7f";
    EXPECT_EQ(DbEnum<E>::ValueOf(no_such_name), -1);
    EXPECT_EQ(DbEnum<E>::ValueOfNoCase(no_such_name, kNoMatch), kNoMatch);
}

// A fallback no table stores as a value.
constexpr int32_t kFallback = -77;

// Every value of the table, each once, and every name, each once ignoring case.
template <typename E>
void ExpectUniqueIgnoringCase() {
    std::set<int32_t> values;
    std::set<std::string> names;
    for (const auto& entry : DbEnum<E>::Entries()) {
        EXPECT_TRUE(values.insert(entry.first).second) << "value " << entry.first;
        EXPECT_TRUE(names.insert(db_enum_test::Recase(entry.second.c_str(), false)).second)
            << "name \"" << entry.second << "\"";
    }
}

// The end row is no member: neither -1 nor its empty name is known.
template <typename E>
void ExpectEndRowUnknown() {
    EXPECT_STREQ(DbEnum<E>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<E>::ValueOf(""), -1);
    EXPECT_EQ(DbEnum<E>::ValueOfNoCase("", kFallback), kFallback);
}

template <typename E>
void ExpectUniqueAndClosed(const char* table) {
    SCOPED_TRACE(table);
    ExpectUniqueIgnoringCase<E>();
    ExpectEndRowUnknown<E>();
}

// Values inside or next to a table's range that have no row.
template <typename E>
void ExpectNoRows(const std::vector<int32_t>& values) {
    const Morvane::string fallback("gap");
    for (int32_t value : values) {
        SCOPED_TRACE(value);
        EXPECT_STREQ(DbEnum<E>::NameOf(value), "");
        EXPECT_EQ(DbEnum<E>::NameOf(value, fallback), fallback.c_str());
    }
}
