/*
 * Tests the case-folding name hash by itself and then the index built on it. The index is first
 * driven by hand through adding, finding, removing and clearing, then compared with an ordered map
 * over thousands of random changes. Since it stores pointers to the names, each test keeps its
 * strings alive and unmoved while they are indexed.
 */
#include "foundation/options/name_index.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cctype>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Morvane::FoldedNameHash;
using Morvane::NameIndex;

TEST(FoldedNameHash, NamesEqualIgnoringCaseHashAlike) {
    // The lengths cover no input, a tail alone, and whole words with a tail: the 21 characters of
    // MODEM_PARAMETERS_1234 make two 8-byte words and 5 bytes over.
    const char* pairs[][2] = {{"", ""},
                              {"a", "A"},
                              {"rx_freq", "RX_FREQ"},
                              {"MODEM_PARAMETERS_1234", "modem_parameters_1234"},
                              {"Sat0_1:2:3", "sAT0_1:2:3"}};
    for (const auto& pair : pairs) {
        EXPECT_EQ(FoldedNameHash(pair[0], uint32_t(strlen(pair[0]))),
                  FoldedNameHash(pair[1], uint32_t(strlen(pair[1]))))
            << pair[0];
    }
    // Names that differ past a whole word, and by length alone, still differ.
    EXPECT_NE(FoldedNameHash("MODEM_PARAMETERS_1", 18), FoldedNameHash("MODEM_PARAMETERS_2", 18));
    // Folding turns the zero padding after "SAT" into 0x20, the same byte as the space in "SAT ".
    // Both give the same word, so only the length mixed into the start value separates them.
    EXPECT_NE(FoldedNameHash("SAT", 3), FoldedNameHash("SAT ", 4));
}

TEST(NameIndex, FindsIgnoringCaseAndForgetsRemovedNames) {
    std::string a = "Alpha", b = "BETA";
    int va = 1, vb = 2;
    NameIndex<int> index;
    EXPECT_EQ(index.Find("alpha"), nullptr);
    ASSERT_TRUE(index.Add(a.c_str(), &va));
    ASSERT_TRUE(index.Add(b.c_str(), &vb));
    EXPECT_EQ(index.Find("ALPHA"), &va);
    EXPECT_EQ(index.Find("beta"), &vb);
    // A prefix and a longer name must both miss, so a match needs the whole name.
    EXPECT_EQ(index.Find("alph"), nullptr);
    EXPECT_EQ(index.Find("alphab"), nullptr);
    // Removal goes by the very text that was added.
    std::string copy = "alpha";
    // The copy has the same letters apart from case but another address, so the entry must stay.
    index.Remove(copy.c_str());
    EXPECT_EQ(index.Find("alpha"), &va);
    index.Remove(a.c_str());
    EXPECT_EQ(index.Find("alpha"), nullptr);
    EXPECT_EQ(index.Size(), 1u);
    index.Clear();
    EXPECT_EQ(index.Find("beta"), nullptr);
    EXPECT_TRUE(index.Usable());
}

// Random adds and removes over few slots, so that probe runs wrap around the
// table and removals shift entries back across the wrap, checked against a
// map ordered as the option store's is.
TEST(NameIndex, AgreesWithACaseInsensitiveMapOverManyChanges) {
    struct CaseLess {
        bool operator()(const std::string& x, const std::string& y) const {
            return strcasecmp(x.c_str(), y.c_str()) < 0;
        }
    };
    // Short strings may keep their characters inside the std::string object. Holding each through
    // a unique_ptr keeps those addresses fixed while the vector grows.
    std::vector<std::unique_ptr<std::string>> names;
    for (int i = 0; i < 60; ++i) {
        names.push_back(
            std::make_unique<std::string>((i % 2 ? "sat_" : "SAT_") + std::to_string(i)));
    }
    std::map<std::string, const std::string*, CaseLess> model;
    NameIndex<const std::string> index;
    // The fixed seed repeats the same sequence, so a failure returns at the same step.
    std::mt19937 random(11);
    for (int step = 0; step < 20000; ++step) {
        const std::string& name = *names[random() % names.size()];
        auto at = model.find(name);
        // An absent name is added two times in three and a present one is always removed, so about
        // 24 of the 60 names are present at a time.
        if (at == model.end() && random() % 3 != 0) {
            ASSERT_TRUE(index.Add(name.c_str(), &name));
            model.emplace(name, &name);
        } else if (at != model.end()) {
            // The index entry goes first, through the pointer the model stored, because erasing
            // makes the iterator invalid.
            index.Remove(at->second->c_str());
            model.erase(at);
        }
        ASSERT_EQ(index.Size(), model.size());
        // All 60 names are looked up after each step with their letter case flipped, so wrongly
        // lost and wrongly kept entries both show up at once.
        for (const auto& probe : names) {
            std::string other = *probe;
            for (char& c : other)
                if (isalpha(static_cast<unsigned char>(c))) c = char(c ^ 0x20);
            auto it = model.find(other);
            ASSERT_EQ(index.Find(other.c_str()), it == model.end() ? nullptr : it->second)
                << other << " at step " << step;
        }
    }
}

}  // namespace
