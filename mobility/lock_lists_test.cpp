/*
 * Checks the order of calls, the filter on unchanged states and removal from inside a call, using
 * listeners that append to a shared vector. Local lists keep the first two tests apart; the last
 * one uses the process-wide lists and has to reset them itself.
 */
#include "mobility/lock_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Morvane {
namespace {

struct Listener {
    explicit Listener(std::string name, std::vector<std::string>* calls)
        : m_name(std::move(name)), m_calls(calls) {}
    // Listener a told true records "a+", told false "a-".
    void OnChange(bool state) { m_calls->push_back(m_name + (state ? "+" : "-")); }
    std::string m_name;
    std::vector<std::string>* m_calls;
};

TEST(LockListTest, CallsListenersOnlyOnChangeNewestFirst) {
    LockList list;
    std::vector<std::string> calls;
    Listener a("a", &calls), b("b", &calls);
    list.Push(new MemberCallback1<Listener, bool>(&a, &Listener::OnChange));
    list.Push(new MemberCallback1<Listener, bool>(&b, &Listener::OnChange));
    EXPECT_FALSE(list.Last());
    // A new list already stands at false, so this is no change.
    EXPECT_FALSE(list.Report(false));
    EXPECT_TRUE(list.Report(true));
    EXPECT_FALSE(list.Report(true));
    EXPECT_TRUE(list.Report(false));
    // Four entries from four reports: two changed the state, and each called b first because it
    // was pushed last.
    EXPECT_EQ(calls, (std::vector<std::string>{"b+", "a+", "b-", "a-"}));
}

TEST(LockListTest, StoresTheStateBeforeCallingAndSurvivesRemovalFromACall) {
    LockList list;
    std::vector<bool> seen;
    struct SelfRemover {
        LockList* m_list;
        LockListener* m_self = nullptr;
        std::vector<bool>* m_seen;
        void OnChange(bool state) {
            m_seen->push_back(m_list->Last() == state);
            m_list->Remove(m_self);
        }
    };
    SelfRemover remover{&list, nullptr, &seen};
    auto* callback = new MemberCallback1<SelfRemover, bool>(&remover, &SelfRemover::OnChange);
    // Set afterwards, because the callback needs the remover's address before it can exist.
    remover.m_self = callback;
    std::vector<std::string> calls;
    Listener after("after", &calls);
    list.Push(new MemberCallback1<Listener, bool>(&after, &Listener::OnChange));
    // Pushed last, so it is called first and the walk must get past the removed node to reach the
    // other listener.
    list.Push(callback);
    list.Report(true);
    list.Report(false);
    // One entry: the state was stored before the call, and the second report no longer found this
    // listener.
    EXPECT_EQ(seen, (std::vector<bool>{true}));
    EXPECT_EQ(calls, (std::vector<std::string>{"after+", "after-"}));
    EXPECT_FALSE(list.Remove(callback));
}

TEST(LockListTest, TheTwoProcessListsAreApart) {
    DemodLockList().Reset();
    NetworkLockList().Reset();
    DemodLockList().Report(true);
    EXPECT_TRUE(DemodLockList().Last());
    EXPECT_FALSE(NetworkLockList().Last());
    DemodLockList().Reset();
    EXPECT_FALSE(DemodLockList().Last());
}

}  // namespace
}  // namespace Morvane
