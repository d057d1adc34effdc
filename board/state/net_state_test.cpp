#include "board/state/net_state.h"

#include <gtest/gtest.h>

#include <string>

#include "board/state/rx_only_mode.h"

namespace Morvane {
namespace {

struct Listener {
    std::string* log;
    char name;
    void Told(bool up) {
        log->push_back(name);
        log->push_back(up ? '+' : '-');
    }
};

TEST(NetStateListenersTest, ToldInKeyOrderOncePerChange) {
    NetStateListeners registry;
    std::string log;
    Listener a{&log, 'a'};
    Listener b{&log, 'b'};
    EXPECT_FALSE(AddNetStateListener(registry, 20,
                                     new MemberCallback1<Listener, bool>(&b, &Listener::Told)));
    EXPECT_FALSE(AddNetStateListener(registry, 10,
                                     new MemberCallback1<Listener, bool>(&a, &Listener::Told)));
    NotifyNetStateListeners(registry, false);  // already down
    NotifyNetStateListeners(registry, true);
    NotifyNetStateListeners(registry, true);
    EXPECT_EQ(log, "a+b+");
    EXPECT_TRUE(registry.m_state);
    // Joining while up says so; a key present again takes the new callback.
    EXPECT_TRUE(AddNetStateListener(registry, 20,
                                    new MemberCallback1<Listener, bool>(&a, &Listener::Told)));
    NotifyNetStateListeners(registry, false);
    EXPECT_EQ(log, "a+b+a-a-");
    EXPECT_TRUE(RemoveNetStateListener(registry, 10));
    EXPECT_FALSE(RemoveNetStateListener(registry, 10));
    NotifyNetStateListeners(registry, true);
    EXPECT_EQ(log, "a+b+a-a-a+");
}

struct Remover {
    NetStateListeners* registry;
    uint32_t other;
    int calls = 0;
    void Told(bool) {
        ++calls;
        RemoveNetStateListener(*registry, other);
    }
};

TEST(NetStateListenersTest, ListenerMayRemoveAnotherWhileTold) {
    NetStateListeners registry;
    Remover first{&registry, 2};
    Remover second{&registry, 1};
    AddNetStateListener(registry, 1, new MemberCallback1<Remover, bool>(&first, &Remover::Told));
    AddNetStateListener(registry, 2, new MemberCallback1<Remover, bool>(&second, &Remover::Told));
    NotifyNetStateListeners(registry, true);
    // The round was fixed when it began: both were told, and both keys are gone.
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(registry.m_listeners.empty());
}

TEST(NetStateListenersTest, ProcessRegistryStartsDown) {
    NetStateListeners& registry = GetNetStateListeners();
    EXPECT_EQ(&registry, &GetNetStateListeners());
    const uint32_t key = NewStateListenerKey();
    EXPECT_FALSE(AddNetStateListener(registry, key, nullptr));
    EXPECT_TRUE(RemoveNetStateListener(registry, key));
}

}  // namespace
}  // namespace Morvane
