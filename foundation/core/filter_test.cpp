#include "foundation/core/filter.h"

#include <gtest/gtest.h>

#include <string>

namespace Morvane {
namespace {

// A leaf with a fixed answer that counts how often it is asked.
class Leaf : public Filter {
  public:
    Leaf(const char* name, bool answer = true) : m_name(name), m_answer(answer) { ++s_live; }
    ~Leaf() override { --s_live; }

    bool Match(const void*) const override {
        ++m_calls;
        return m_answer;
    }
    string ToString() const override { return string(m_name); }

    int Calls() const { return m_calls; }

    static inline int s_live = 0;

  private:
    const char* m_name;
    bool m_answer;
    mutable int m_calls = 0;
};

std::string Text(const Filter* tree) { return tree ? tree->ToString().c_str() : ""; }

class FilterTest : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_EQ(Leaf::s_live, 0) << "leaf leaked"; }
};

const int kItem = 42;

TEST_F(FilterTest, EmptyTreeOrNullItemLetsEverythingThrough) {
    Filter* tree = nullptr;
    EXPECT_TRUE(Filter::Evaluate(tree, &kItem));
    EXPECT_TRUE(Filter::Evaluate(tree, nullptr));

    Leaf* refuses = new Leaf("r", false);
    tree = refuses;
    EXPECT_TRUE(Filter::Evaluate(tree, nullptr));
    EXPECT_EQ(refuses->Calls(), 0);
    EXPECT_FALSE(Filter::Evaluate(tree, &kItem));
    EXPECT_EQ(refuses->Calls(), 1);
    delete tree;
}

TEST_F(FilterTest, OperatorsAskTheRightOperandOnlyWhenNeeded) {
    struct Case {
        int op;
        bool left;
        bool right;
        bool result;
        int right_calls;
    };
    const Case cases[] = {
        {kFilterAnd, false, true, false, 0}, {kFilterAnd, false, false, false, 0},
        {kFilterAnd, true, false, false, 1}, {kFilterAnd, true, true, true, 1},
        {kFilterOr, true, false, true, 0},   {kFilterOr, true, true, true, 0},
        {kFilterOr, false, true, true, 1},   {kFilterOr, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.op << " " << c.left << " " << c.right);
        Filter* tree = nullptr;
        Leaf* left = new Leaf("l", c.left);
        Leaf* right = new Leaf("r", c.right);
        ASSERT_TRUE(CombineFilter(tree, kFilterSet, left));
        ASSERT_TRUE(CombineFilter(tree, c.op, right));
        EXPECT_EQ(Filter::Evaluate(tree, &kItem), c.result);
        EXPECT_EQ(left->Calls(), 1);
        EXPECT_EQ(right->Calls(), c.right_calls);

        ASSERT_TRUE(CombineFilter(tree, kFilterNot, nullptr));
        EXPECT_EQ(Filter::Evaluate(tree, &kItem), !c.result);
        delete tree;
    }
}

TEST_F(FilterTest, CombineSingleSteps) {
    struct Case {
        const char* name;
        bool tree_given;  // a leaf "x" before the step
        int op;
        bool term_given;  // a leaf "t" as the term
        bool ok;
        const char* text;  // the tree afterwards
    };
    const Case cases[] = {
        {"set on empty", false, kFilterSet, true, true, "t"},
        {"set of nothing", false, kFilterSet, false, false, ""},
        {"set on non-empty", true, kFilterSet, true, false, "x"},
        {"and on empty", false, kFilterAnd, true, true, "t"},
        {"and of nothing", true, kFilterAnd, false, true, "x"},
        {"and of nothing on empty", false, kFilterAnd, false, false, ""},
        {"and", true, kFilterAnd, true, true, "(AND, x, t)"},
        {"or on empty", false, kFilterOr, true, true, "t"},
        {"or of nothing", true, kFilterOr, false, true, "x"},
        {"or", true, kFilterOr, true, true, "(OR, x, t)"},
        {"not of term on empty", false, kFilterNot, true, true, "(NOT, t)"},
        {"not of term on non-empty", true, kFilterNot, true, false, "x"},
        {"not of empty tree", false, kFilterNot, false, false, ""},
        {"not of tree", true, kFilterNot, false, true, "(NOT, x)"},
        {"op 4", true, 4, true, false, "x"},
        {"op 4 on empty", false, 4, true, false, ""},
        {"op -1", false, -1, true, false, ""},
    };
    for (bool release : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (release ? ", releasing" : ""));
            Filter* tree = c.tree_given ? new Leaf("x") : nullptr;
            Filter* const before = tree;
            Filter* term = c.term_given ? new Leaf("t") : nullptr;
            Filter* const given = term;

            const bool ok = release ? CombineFilterAndRelease(tree, c.op, term)
                                    : CombineFilter(tree, c.op, term);
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(Text(tree), c.text);
            if (!ok) {
                EXPECT_EQ(tree, before);
            }
            if (c.ok && std::string(c.text) == "t") {
                EXPECT_EQ(tree, given) << "the term itself, not a node around it";
            }
            // On failure the caller still owns the term; on success only the
            // releasing form clears the caller's pointer.
            EXPECT_EQ(term, release && ok ? nullptr : given);
            if (!ok) delete term;
            delete tree;
        }
    }
}

TEST_F(FilterTest, TermsGroupToTheLeft) {
    Filter* tree = nullptr;
    ASSERT_TRUE(CombineFilter(tree, kFilterSet, new Leaf("a")));
    ASSERT_TRUE(CombineFilter(tree, kFilterOr, new Leaf("b")));
    ASSERT_TRUE(CombineFilter(tree, kFilterAnd, new Leaf("c")));
    EXPECT_EQ(Text(tree), "(AND, (OR, a, b), c)");
    ASSERT_TRUE(CombineFilter(tree, kFilterNot, nullptr));
    EXPECT_EQ(Text(tree), "(NOT, (AND, (OR, a, b), c))");
    EXPECT_EQ(Leaf::s_live, 3);
    delete tree;  // the root takes every leaf with it

    tree = nullptr;
    ASSERT_TRUE(CombineFilter(tree, kFilterAnd, new Leaf("a")));
    ASSERT_TRUE(CombineFilter(tree, kFilterAnd, new Leaf("b")));
    ASSERT_TRUE(CombineFilter(tree, kFilterAnd, new Leaf("c")));
    EXPECT_EQ(Text(tree), "(AND, (AND, a, b), c)");
    delete tree;
}

TEST_F(FilterTest, TreeJoinedWithItselfIsRefused) {
    // Both operands would own the same node, deleting it twice.
    Filter* tree = new Leaf("a");
    EXPECT_FALSE(CombineFilter(tree, kFilterAnd, tree));
    EXPECT_FALSE(CombineFilter(tree, kFilterOr, tree));
    EXPECT_EQ(Text(tree), "a");
    delete tree;
}

TEST_F(FilterTest, NullOperandsBuiltByHandAreHarmless) {
    const NotFilter lone_not(nullptr);
    const AndFilter lone_and(nullptr, nullptr);
    EXPECT_FALSE(lone_not.Match(&kItem));
    EXPECT_TRUE(lone_and.Match(&kItem));
    EXPECT_EQ(Text(&lone_not), "(NOT, )");
    EXPECT_EQ(Text(&lone_and), "(AND, , )");
}

}  // namespace
}  // namespace Morvane
