/*
 * Checks that a requester and a registry end up with one matching registration whichever side
 * starts it. Registry keeps a list and calls SetController back on each change, while Requester
 * only supplies the required OptionsUpdated. The mutual calls end because SetController returns on
 * an unchanged pointer, Add on a listed requester and Remove on an unlisted one.
 */
#include "foundation/options/options_requester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using Morvane::OptionsRequester;
using Morvane::OptionsRequesterRegistry;

// Keeps its requesters as the remote controller does, and counts the calls.
class Registry : public OptionsRequesterRegistry {
  public:
    bool AddOptionsRequester(OptionsRequester* requester) override {
        ++m_adds;
        if (requester == nullptr || Has(requester)) return false;
        // Listed before the requester is told: SetController may call Add again, which then finds
        // the entry and refuses. In the other order the nested Add would list it as well, giving
        // two entries.
        m_list.push_back(requester);
        requester->SetController(this);
        return true;
    }
    bool RemoveOptionsRequester(OptionsRequester* requester) override {
        ++m_removes;
        auto at = std::find(m_list.begin(), m_list.end(), requester);
        if (requester == nullptr || at == m_list.end()) return false;
        // Unlisted first, or the nested Remove would erase the entry and leave at invalid.
        m_list.erase(at);
        requester->SetController(nullptr);
        return true;
    }
    // A requester listed twice counts as not held.
    bool Has(const OptionsRequester* requester) const {
        return std::count(m_list.begin(), m_list.end(), requester) == 1;
    }

    std::vector<OptionsRequester*> m_list;
    int m_adds = 0;
    int m_removes = 0;
};

class Requester : public OptionsRequester {
  public:
    void OptionsUpdated(Options* options) override { m_seen.push_back(options); }
    std::vector<Options*> m_seen;
};

TEST(OptionsRequester, RegistersFromEitherSideOnce) {
    // Declared before the requesters and so destroyed after them: their destructors still call
    // Remove on it.
    Registry a;
    Requester by_requester;
    Requester by_controller;
    EXPECT_EQ(by_requester.GetController(), nullptr);

    by_requester.SetController(&a);
    EXPECT_TRUE(a.AddOptionsRequester(&by_controller));
    EXPECT_EQ(by_requester.GetController(), &a);
    EXPECT_EQ(by_controller.GetController(), &a);
    EXPECT_EQ(a.m_list, (std::vector<OptionsRequester*>{&by_requester, &by_controller}));

    // A second registration, from either side, keeps the one entry.
    EXPECT_FALSE(a.AddOptionsRequester(&by_requester));
    const int adds = a.m_adds;
    by_requester.SetController(&a);
    EXPECT_EQ(a.m_adds, adds);
    EXPECT_EQ(a.m_list.size(), 2u);
}

TEST(OptionsRequester, MovesBetweenControllersAndLeavesOnRemoval) {
    Registry a;
    Registry b;
    Requester requester;
    requester.SetController(&a);

    // The requester clears its pointer and leaves a before b is stored and asked to add it.
    requester.SetController(&b);
    EXPECT_TRUE(a.m_list.empty());
    EXPECT_TRUE(b.Has(&requester));
    EXPECT_EQ(requester.GetController(), &b);

    EXPECT_TRUE(b.RemoveOptionsRequester(&requester));
    EXPECT_EQ(requester.GetController(), nullptr);
    EXPECT_FALSE(b.RemoveOptionsRequester(&requester));

    // Without a controller, clearing asks nobody.
    const int removes = a.m_removes + b.m_removes;
    requester.SetController(nullptr);
    EXPECT_EQ(a.m_removes + b.m_removes, removes);
}

TEST(OptionsRequester, DestroyedRequesterUnregisters) {
    Registry a;
    auto requester = std::make_unique<Requester>();
    requester->SetController(&a);
    ASSERT_TRUE(a.Has(requester.get()));
    requester.reset();
    EXPECT_TRUE(a.m_list.empty());
}

}  // namespace
