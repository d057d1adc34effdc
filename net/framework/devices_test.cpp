#include "net/framework/devices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Morvane::Devices::Driver;
using Morvane::Devices::Interface;
using Morvane::Devices::Manager;

// Records every call the driver forwards, answering from fixed results.
class RecordingInterface : public Interface {
  public:
    uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) override {
        m_calls.push_back("alloc " + std::to_string(size) + " " + std::to_string(align) + " " +
                          std::to_string(reserve));
        return m_bytes;
    }
    void FreeRxBuffer(uint8_t* data) override { m_calls.push_back(data == m_bytes ? "free" : "?"); }
    bool ReceiveFrame(uint8_t* data, uint32_t length) override {
        m_calls.push_back("receive " + std::to_string(length) + (data == m_bytes ? "" : "?"));
        return true;
    }
    uint8_t* PullTxFrame(void* context, uint32_t* length) override {
        m_calls.push_back(context == this ? "pull" : "pull?");
        *length = 7;
        return m_bytes;
    }

    uint8_t m_bytes[8] = {};
    std::vector<std::string> m_calls;
};

class CountingDriver : public Driver {
  public:
    void EnableTx() override { ++m_kicks; }
    int m_kicks = 0;
};

TEST(DevicesTest, DriverForwardsToItsInterfaceAndIsKickedByIt) {
    RecordingInterface interface;
    CountingDriver driver;
    interface.KickDriver();  // no driver: nothing to call

    driver.SetInterface(&interface);
    interface.SetDriver(&driver);
    EXPECT_EQ(interface.GetDriver(), &driver);
    EXPECT_EQ(driver.GetInterface(), &interface);
    interface.KickDriver();
    EXPECT_EQ(driver.m_kicks, 1);

    EXPECT_EQ(driver.AllocRxBuffer(1518, 32, 2), interface.m_bytes);
    EXPECT_TRUE(driver.ReceiveFrame(interface.m_bytes, 60));
    uint32_t length = 0;
    EXPECT_EQ(driver.PullTxFrame(&interface, &length), interface.m_bytes);
    EXPECT_EQ(length, 7u);
    driver.FreeRxBuffer(interface.m_bytes);
    EXPECT_EQ(interface.m_calls,
              (std::vector<std::string>{"alloc 1518 32 2", "receive 60", "pull", "free"}));
}

TEST(DevicesTest, DriverWithoutInterfaceOrManagerAnswersNothing) {
    Driver driver;
    uint8_t byte = 0;
    uint32_t length = 99;
    EXPECT_EQ(driver.AllocRxBuffer(64, 4, 0), nullptr);
    EXPECT_FALSE(driver.ReceiveFrame(&byte, 1));
    EXPECT_EQ(driver.PullTxFrame(nullptr, &length), nullptr);
    EXPECT_EQ(length, 99u);
    driver.FreeRxBuffer(&byte);
    EXPECT_EQ(driver.GetPriority(), 16);
    EXPECT_FALSE(driver.HandleEvents(1));

    EXPECT_EQ(driver.AddEvent(), 0u);
    driver.RemoveEvent(1);
    EXPECT_FALSE(driver.PostEvents(1));
    EXPECT_EQ(driver.GetEventMask(), 0u);
    EXPECT_EQ(driver.GetNext(), &driver);
    EXPECT_EQ(driver.GetPrevious(), &driver);
}

// Handles events as told and records who was asked, in order.
class ScriptedDriver : public Driver {
  public:
    ScriptedDriver(int32_t priority, std::string name, std::vector<std::string>* log)
        : m_name(std::move(name)), m_log(log) {
        SetPriority(priority);
    }
    bool HandleEvents(uint32_t events) override {
        m_log->push_back(m_name + ":" + std::to_string(events));
        if (m_leave) RemoveEvent(GetEventMask());
        return m_handles;
    }
    std::string m_name;
    std::vector<std::string>* m_log;
    bool m_handles = false;
    bool m_leave = false;
};

class TestManager : public Manager {
  public:
    using Manager::Manager;
    bool Post(uint32_t events) override {
        m_posts.push_back(events);
        return true;
    }
    std::vector<uint32_t> m_posts;
};

TEST(DevicesTest, ManagerGrantsTheLowestFreeBitUntilAllAreTaken) {
    TestManager manager(0x5u);
    EXPECT_EQ(manager.AllocEventBit(), 0x2u);
    EXPECT_EQ(manager.AllocEventBit(), 0x8u);
    manager.FreeEventBits(0x2u);
    EXPECT_EQ(manager.AllocEventBit(), 0x2u);

    TestManager full(0xFFFFFFFFu);
    EXPECT_EQ(full.AllocEventBit(), 0u);
    EXPECT_EQ(full.GetAllocatedBits(), 0xFFFFFFFFu);

    ScriptedDriver driver(16, "d", nullptr);
    driver.SetManager(&full);
    EXPECT_EQ(driver.AddEvent(), 0u);
    EXPECT_EQ(full.First(), nullptr);  // granted nothing, so not listed
}

TEST(DevicesTest, DispatchWalksByPriorityAndPostsWhatTheFirstTakerLeaves) {
    std::vector<std::string> log;
    TestManager manager;
    ScriptedDriver first16(16, "first16", &log), eight(8, "eight", &log),
        second16(16, "second16", &log);
    for (ScriptedDriver* d : {&first16, &eight, &second16}) {
        d->SetManager(&manager);
        ASSERT_NE(d->AddEvent(), 0u);
    }
    // Bits in grant order: first16 1, eight 2, second16 4.
    std::vector<const Driver*> order;
    for (Driver* d = manager.First(); d; d = manager.Next(d)) order.push_back(d);
    EXPECT_EQ(order, (std::vector<const Driver*>{&eight, &first16, &second16}));

    // Every driver declines: no Post.
    manager.Dispatch(0x7u);
    EXPECT_EQ(log, (std::vector<std::string>{"eight:7", "first16:5", "second16:4"}));
    EXPECT_TRUE(manager.m_posts.empty());

    // The last one takes them: Post with the decliners' bits gone. A driver
    // without a matching bit is not asked.
    log.clear();
    second16.m_handles = true;
    manager.Dispatch(0x5u);
    EXPECT_EQ(log, (std::vector<std::string>{"first16:5", "second16:4"}));
    EXPECT_EQ(manager.m_posts, std::vector<uint32_t>{0x4u});

    // A driver giving its bits back in its handler leaves the list without
    // cutting the walk short.
    log.clear();
    eight.m_leave = true;
    second16.m_handles = false;
    manager.Dispatch(0x7u);
    EXPECT_EQ(log, (std::vector<std::string>{"eight:7", "first16:5", "second16:4"}));
    EXPECT_EQ(manager.First(), &first16);
    EXPECT_EQ(manager.GetAllocatedBits(), 0x5u);
    EXPECT_EQ(eight.GetNext(), &eight);
}

TEST(DevicesTest, DriverAndManagerMayGoInEitherOrder) {
    auto manager = std::make_unique<TestManager>();
    ScriptedDriver kept(16, "kept", nullptr);
    kept.SetManager(manager.get());
    ASSERT_EQ(kept.AddEvent(), 1u);
    {
        ScriptedDriver gone(4, "gone", nullptr);
        gone.SetManager(manager.get());
        ASSERT_EQ(gone.AddEvent(), 2u);
        ASSERT_EQ(manager->First(), &gone);
    }
    EXPECT_EQ(manager->First(), &kept);
    EXPECT_EQ(manager->Next(&kept), nullptr);
    manager.reset();
    EXPECT_EQ(kept.GetManager(), nullptr);
    EXPECT_EQ(kept.GetNext(), &kept);
    kept.RemoveEvent(1);  // no manager left: nothing happens
}

}  // namespace
