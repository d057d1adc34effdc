#include "foundation/core/dlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using List = Dlist<char>;

// Walks the list forwards from First and backwards from Last, checking that both
// directions, the count and every node's back-reference agree.
std::string Contents(const List& list) {
    std::string forward;
    for (const List::Node* n = list.First(); n; n = list.Next(n)) {
        EXPECT_EQ(n->m_list, &list);
        forward += n->m_value;
    }
    std::string backward;
    if (const List::Node* last = list.Last()) {
        const List::Node* n = last;
        do {
            backward.insert(backward.begin(), n->m_value);
            n = n->m_prev;
        } while (n != last);
    }
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(list.Count(), forward.size());
    EXPECT_EQ(list.IsEmpty(), forward.empty());
    return forward;
}

TEST(Dlist, PushBackKeepsOrderAndPushFrontPrepends) {
    List list;
    for (char c : std::string("ABC")) list.PushBack(new List::Node(c));
    EXPECT_EQ(Contents(list), "ABC");
    list.PushFront(new List::Node('D'));
    EXPECT_EQ(Contents(list), "DABC");
    EXPECT_EQ(list.Last()->m_value, 'C');
}

TEST(Dlist, PushFrontOnEmptyListMakesTheOnlyNode) {
    List list;
    auto* node = new List::Node('X');
    list.PushFront(node);
    EXPECT_EQ(list.First(), node);
    EXPECT_EQ(list.Last(), node);
    EXPECT_EQ(node->m_next, node);
    EXPECT_EQ(node->m_prev, node);
    EXPECT_EQ(list.Next(node), nullptr);
}

TEST(Dlist, InsertBeforeTheFirstNodeMakesItFirstWithoutMovingLast) {
    List list;
    auto* a = new List::Node('A');
    auto* b = new List::Node('B');
    list.PushBack(a);
    list.PushBack(b);
    list.InsertBefore(new List::Node('Z'), a);
    EXPECT_EQ(Contents(list), "ZAB");
    EXPECT_EQ(list.Last(), b);
    list.InsertBefore(new List::Node('M'), b);
    EXPECT_EQ(Contents(list), "ZAMB");
}

TEST(Dlist, RemoveRelinksAndLeavesTheNodeFree) {
    List list;
    auto* a = new List::Node('A');
    auto* b = new List::Node('B');
    auto* c = new List::Node('C');
    list.PushBack(a);
    list.PushBack(b);
    list.PushBack(c);

    list.Remove(c);  // the last node: last moves to the middle one
    EXPECT_EQ(list.Last(), b);
    EXPECT_EQ(Contents(list), "AB");
    EXPECT_EQ(c->m_list, nullptr);
    EXPECT_EQ(c->m_next, nullptr);
    EXPECT_EQ(c->m_prev, nullptr);

    list.Remove(a);
    EXPECT_EQ(Contents(list), "B");
    list.Remove(b);  // the only node
    EXPECT_EQ(list.Last(), nullptr);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(Contents(list), "");

    // A removed node may join another list.
    List other;
    other.PushBack(c);
    EXPECT_EQ(Contents(other), "C");
    delete a;
    delete b;
}

TEST(Dlist, DeletingANodeUnlinksIt) {
    List list;
    auto* a = new List::Node('A');
    auto* b = new List::Node('B');
    list.PushBack(a);
    list.PushBack(b);
    list.PushBack(new List::Node('C'));
    delete b;
    EXPECT_EQ(Contents(list), "AC");
    delete a;
    EXPECT_EQ(Contents(list), "C");
}

TEST(Dlist, RemovingTheCurrentNodeWhileWalking) {
    List list;
    for (char c : std::string("ABCDE")) list.PushBack(new List::Node(c));
    std::string seen;
    for (List::Node* n = list.First(); n;) {
        List::Node* following = list.Next(n);
        seen += n->m_value;
        if (n->m_value == 'B' || n->m_value == 'E') delete n;
        n = following;
    }
    EXPECT_EQ(seen, "ABCDE");
    EXPECT_EQ(Contents(list), "ACD");
}

// Counts destructions so that a list's destructor is seen to free each node once.
struct Tracked {
    static inline int destroyed = 0;
    struct Node : Dlist<int>::Node {
        using Dlist<int>::Node::Node;
        ~Node() override { ++destroyed; }
    };
};

TEST(Dlist, DestroyingAListDeletesEachNodeOnce) {
    Tracked::destroyed = 0;
    {
        Dlist<int> list;
        for (int i = 0; i < 4; ++i) list.PushBack(new Tracked::Node(i));
    }
    EXPECT_EQ(Tracked::destroyed, 4);
}

}  // namespace
