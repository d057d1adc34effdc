// The queues against the searching queues they replace: the same random
// starts, cancels and firings on twin managers, one with the queue in use and
// one with a walk-based queue, must give the same order, firings, owner calls,
// listing and tree shape after every step.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "foundation/loop/tick.h"
#include "foundation/loop/timer.h"
#include "foundation/testing/test_support.h"

namespace {

using Morvane::Timer::Base;
using Morvane::Timer::Group;
using Morvane::Timer::Manager;
using Morvane::Timer::Node;
using Morvane::Timer::Root;

// ---- The walking queues, as the queues were before they were indexed.

class WalkList : public Root {
  public:
    void Remove(Node* node) override {
        if (!node || (!node->m_prev && m_head != node)) return;
        Node* prev = node->m_prev;
        Node* next = node->m_next;
        if (prev)
            prev->m_next = next;
        else
            m_head = next;
        if (next)
            next->m_prev = prev;
        else
            m_tail = prev;
        node->m_prev = nullptr;
        node->m_next = nullptr;
    }
    void ForEach(VisitFn fn, void* context) override {
        for (Node* node = m_head; node;) {
            Node* next = node->m_next;
            fn(node, context);
            node = next;
        }
    }
    Node* First() override { return m_head; }

  protected:
    void InsertBefore(Node* node, Node* at) {
        if (!at) {
            node->m_prev = m_tail;
            node->m_next = nullptr;
            if (m_tail)
                m_tail->m_next = node;
            else
                m_head = node;
            m_tail = node;
            return;
        }
        node->m_next = at;
        node->m_prev = at->m_prev;
        if (at->m_prev)
            at->m_prev->m_next = node;
        else
            m_head = node;
        at->m_prev = node;
    }
    void InsertAfter(Node* node, Node* at) {
        if (!at) {
            node->m_prev = nullptr;
            node->m_next = m_head;
            if (m_head)
                m_head->m_prev = node;
            else
                m_tail = node;
            m_head = node;
            return;
        }
        node->m_prev = at;
        node->m_next = at->m_next;
        if (at->m_next)
            at->m_next->m_prev = node;
        else
            m_tail = node;
        at->m_next = node;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

class WalkHead : public WalkList {
  public:
    void Insert(Node* node) override {
        if (!node) return;
        uint32_t now = GetTickMs();
        uint32_t remaining = node->Remaining(now);
        Node* at = m_head;
        while (at && at->Remaining(now) <= remaining) at = at->m_next;
        InsertBefore(node, at);
    }
};

class WalkTail : public WalkList {
  public:
    void Insert(Node* node) override {
        if (!node) return;
        uint32_t now = GetTickMs();
        uint32_t remaining = node->Remaining(now);
        Node* at = m_tail;
        while (at && at->Remaining(now) > remaining) at = at->m_prev;
        InsertAfter(node, at);
    }
};

class WalkTree : public Root {
  public:
    void Insert(Node* node) override {
        if (!node) return;
        uint32_t now = GetTickMs();
        uint32_t remaining = node->Remaining(now);
        Node** link = &m_root;
        while (*link)
            link = remaining < (*link)->Remaining(now) ? &(*link)->m_prev : &(*link)->m_next;
        *link = node;
        node->m_tree_link = link;
        node->m_prev = nullptr;
        node->m_next = nullptr;
    }
    void Remove(Node* node) override {
        if (!node || !node->m_tree_link) return;
        Node* left = node->m_prev;
        Node* right = node->m_next;
        Node* heir = right;
        if (left) {
            heir = left;
            if (right) {
                Node* rightmost = left;
                while (rightmost->m_next) rightmost = rightmost->m_next;
                rightmost->m_next = right;
                right->m_tree_link = &rightmost->m_next;
            }
        }
        *node->m_tree_link = heir;
        if (heir) heir->m_tree_link = node->m_tree_link;
        node->m_tree_link = nullptr;
        node->m_prev = nullptr;
        node->m_next = nullptr;
    }
    void ForEach(VisitFn fn, void* context) override {
        std::vector<Node*> pending;
        Node* node = m_root;
        while (node || !pending.empty()) {
            while (node) {
                pending.push_back(node);
                node = node->m_prev;
            }
            Node* visit = pending.back();
            pending.pop_back();
            node = visit->m_next;
            fn(visit, context);
        }
    }
    Node* First() override {
        Node* node = m_root;
        if (node)
            while (node->m_prev) node = node->m_prev;
        return node;
    }

  private:
    Node* m_root = nullptr;
};

std::unique_ptr<Root> WalkQueue(int kind) {
    if (kind == 0) return std::make_unique<WalkHead>();
    if (kind == 1) return std::make_unique<WalkTail>();
    return std::make_unique<WalkTree>();
}

// ---- Twin sides

using Log = std::vector<int>;

class Owner : public Manager {
  public:
    explicit Owner(int kind) : Manager("root", kind) {}
    bool OnNextChanged() override {
        ++m_changes;
        return true;
    }
    int m_changes = 0;
};

// Logs its id when it fires; every few firings it starts itself again from
// within, so that insertions also meet a manager that is firing.
class Probe : public Morvane::Timer::Oneshot {
  public:
    Probe(int id, Log* log) : Oneshot(("t" + std::to_string(id)).c_str()), m_id(id), m_log(log) {}
    void OnTimeout(uint32_t) override {
        m_log->push_back(m_id);
        if (++m_fired % 5 == m_id % 5) Start(uint32_t(m_id % 7) * 3);
    }
    int m_id;
    Log* m_log;
    int m_fired = 0;
};

constexpr int kGroupId = -1;

// A root manager with a group in it and the timers, a quarter of them in the
// group; with walk set, both managers use walking queues.
struct Side {
    Side(int kind, int group_kind, int count, bool walk) : root(kind), group("grp", group_kind) {
        if (walk) {
            root_queue = WalkQueue(kind);
            group_queue = WalkQueue(group_kind);
            root.m_queue = root_queue.get();
            group.m_queue = group_queue.get();
        }
        group.SetManager(&root);
        for (int id = 0; id < count; ++id) {
            timers.push_back(std::make_unique<Probe>(id, &log));
            timers.back()->SetManager(id % 4 == 0 ? static_cast<Manager*>(&group) : &root);
        }
    }
    // First, so that the walking queues outlive everything queued in them.
    std::unique_ptr<Root> root_queue;
    std::unique_ptr<Root> group_queue;
    Owner root;
    Group group;
    std::vector<std::unique_ptr<Probe>> timers;
    Log log;
};

int IdOf(const Node* node) {
    if (!node) return -2;
    auto* probe = dynamic_cast<const Probe*>(static_cast<const Base*>(node));
    return probe ? probe->m_id : kGroupId;
}

std::vector<int> Order(Manager& manager) {
    std::vector<int> ids;
    manager.ForEach(
        [](Base* timer, void* context) {
            static_cast<std::vector<int>*>(context)->push_back(IdOf(timer));
        },
        &ids);
    return ids;
}

std::string Listing(Manager& manager) {
    Morvane::Testing::RecordingWritable out;
    const char* argv[] = {"timer", "list"};
    Morvane::Timer::TimerCommand(&manager, &out, 2, argv);
    return out.m_text;
}

// Each queued node's children in a tree, by id.
std::map<int, std::pair<int, int>> Shape(Manager& manager) {
    std::map<int, std::pair<int, int>> shape;
    manager.m_queue->ForEach(
        [](Node* node, void* context) {
            (*static_cast<std::map<int, std::pair<int, int>>*>(context))[IdOf(node)] = {
                IdOf(node->m_prev), IdOf(node->m_next)};
        },
        &shape);
    return shape;
}

void ExpectSameManager(Manager& ours, Manager& walk, int kind) {
    ASSERT_EQ(Order(ours), Order(walk));
    ASSERT_EQ(IdOf(ours.m_queue->First()), IdOf(walk.m_queue->First()));
    ASSERT_EQ(ours.TimeToNext(), walk.TimeToNext());
    if (kind != 0 && kind != 1) {
        ASSERT_EQ(Shape(ours), Shape(walk));
    }
}

struct Case {
    const char* name;
    int kind;
    int group_kind;
    uint32_t ms_before_wrap;  // 0: the tick starts at 0
    int timers;
    int steps;
    long index_nodes;  // nodes each index may allocate; -1: no limit
    int index_from;    // the queues' size for an index
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TimerQueueTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        Morvane::ResetTickDefaults();
        Morvane::SetClock(&m_clock);
        // From offset 0 the tick reads minus the offset.
        AdjustTickOffset(GetParam().ms_before_wrap);
    }
    void TearDown() override { Morvane::ResetTickDefaults(); }

    Morvane::ManualClock m_clock;
};

// Delays that often repeat (runs of equal keys), 0 among them, and some far
// apart; now and then a base in the past or ahead, as a periodic timer or a
// direct Activate leaves it.
TEST_P(TimerQueueTest, RandomStartsCancelsAndFiringsKeepTheWalkingOrder) {
    const Case& c = GetParam();
    Side ours(c.kind, c.group_kind, c.timers, false);
    Side walk(c.kind, c.group_kind, c.timers, true);
    for (Manager* manager :
         {static_cast<Manager*>(&ours.root), static_cast<Manager*>(&ours.group)}) {
        manager->m_head_queue.m_index_from = uint32_t(c.index_from);
        manager->m_tree_queue.m_index_from = uint32_t(c.index_from);
        if (c.index_nodes < 0) continue;
        manager->m_head_queue.m_index.LimitAllocations(c.index_nodes);
        manager->m_tree_queue.m_index.LimitAllocations(c.index_nodes);
    }
    static const uint32_t kCommon[] = {0, 0, 5, 20, 20, 100, 1000, 1000, 5000};
    std::mt19937 random(99);
    // The root's queue searches while short and is indexed while long; out of
    // memory, it searches until it has been empty.
    auto indexed = [&] {
        return ours.root.m_head_queue.m_indexed || ours.root.m_tree_queue.m_indexed;
    };
    auto failed = [&] {
        return ours.root.m_head_queue.m_index_failed || ours.root.m_tree_queue.m_index_failed;
    };
    bool was_indexed = false;
    bool fell_back = false;
    bool indexed_again = false;
    for (int step = 0; step < c.steps; ++step) {
        SCOPED_TRACE(step);
        if (step % 2500 == 2499) {
            // Every queue empties now and then.
            for (int id = 0; id < c.timers; ++id) {
                ours.timers[id]->Deactivate();
                walk.timers[id]->Deactivate();
            }
        }
        const int action = int(random() % 20);
        const int id = int(random() % uint32_t(c.timers));
        Probe& a = *ours.timers[id];
        Probe& b = *walk.timers[id];
        if (random() % 100 == 0) {
            // One delay for many timers a millisecond apart, as a list of
            // retransmissions: the tree grows a long chain.
            const uint32_t delay = kCommon[random() % std::size(kCommon)];
            for (int n = 0; n < 60; ++n) {
                const int next = (id + n) % c.timers;
                m_clock.AdvanceMs(random() % 2);
                ASSERT_EQ(ours.timers[next]->Start(delay), walk.timers[next]->Start(delay));
            }
        } else if (action < 9) {
            const uint32_t delay = random() % 3 ? kCommon[random() % std::size(kCommon)]
                                                : random() % (random() % 2 ? 100 : 100000);
            ASSERT_EQ(a.Start(delay), b.Start(delay));
        } else if (action < 11) {
            // A base up to a day behind or ahead, its due time well within
            // half the tick range of now.
            const uint32_t now = GetTickMs();
            const uint32_t shift = random() % 86400000u;
            const uint32_t interval = random() % 86400000u;
            const uint32_t base = random() % 2 ? now - shift : now + shift;
            ASSERT_EQ(a.Activate(base, interval), b.Activate(base, interval));
        } else if (action < 16) {
            a.Deactivate();
            b.Deactivate();
        } else {
            const uint32_t r = random() % 10;
            const int64_t advance = r < 6   ? random() % 30
                                    : r < 9 ? random() % 3000
                                            : random() % 200000;
            m_clock.AdvanceMs(advance);
            ASSERT_EQ(ours.root.RunExpired(), walk.root.RunExpired());
        }
        ASSERT_EQ(a.IsActive(), b.IsActive());
        ASSERT_EQ(ours.log, walk.log);
        ASSERT_EQ(ours.root.m_changes, walk.root.m_changes);
        ASSERT_NO_FATAL_FAILURE(ExpectSameManager(ours.root, walk.root, c.kind));
        ASSERT_NO_FATAL_FAILURE(ExpectSameManager(ours.group, walk.group, c.group_kind));
        if (step % 64 == 0) {
            ASSERT_EQ(Listing(ours.root), Listing(walk.root));
        }
        if (indexed()) was_indexed = true;
        if (fell_back && indexed()) indexed_again = true;
        if (failed() && !fell_back) {
            fell_back = true;
            // From now on there is memory: the queue indexes again once it
            // has been empty.
            for (Manager* manager :
                 {static_cast<Manager*>(&ours.root), static_cast<Manager*>(&ours.group)}) {
                manager->m_head_queue.m_index.LimitAllocations(-1);
                manager->m_tree_queue.m_index.LimitAllocations(-1);
            }
        }
    }
    const bool indexes = c.kind != 1;
    EXPECT_EQ(was_indexed, indexes);
    EXPECT_EQ(fell_back, indexes && c.index_nodes >= 0);
    EXPECT_EQ(indexed_again, indexes && c.index_nodes >= 0);
    // Everything left fires in the same order.
    m_clock.AdvanceMs(200000000);
    ASSERT_EQ(ours.root.RunExpired(), walk.root.RunExpired());
    ASSERT_EQ(ours.log, walk.log);
    ASSERT_EQ(ours.root.m_changes, walk.root.m_changes);
}

// The small cases index from any size, so that the index comes and goes
// often; the large ones only above a size, as the queues are built to.
const Case kCases[] = {
    {"Head", 0, 0, 0, 200, 20000, -1, 0},
    {"Tail", 1, 1, 0, 200, 20000, -1, 0},
    {"Tree", 2, 2, 0, 200, 20000, -1, 0},
    {"HeadWithTreeGroup", 0, 2, 0, 200, 20000, -1, 0},
    {"TreeWithHeadGroup", 2, 0, 0, 200, 20000, -1, 0},
    // Starting 5 s before the tick wraps past 2^32.
    {"HeadAcrossTheWrap", 0, 0, 5000, 200, 20000, -1, 0},
    {"TreeAcrossTheWrap", 2, 2, 5000, 200, 20000, -1, 0},
    // Enough timers for indexes of several levels, started and dropped at a
    // size.
    {"HeadLarge", 0, 2, 0, 3000, 12000, -1, 64},
    {"TreeLarge", 2, 0, 0, 3000, 12000, -1, 64},
    // The indexes run out of memory: the queues search until they are empty,
    // then index again.
    {"HeadOutOfMemory", 0, 0, 0, 200, 20000, 2, 0},
    {"TreeOutOfMemory", 2, 2, 0, 200, 20000, 2, 0},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TimerQueueTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

// A queue keeps its index only while long: below a thousand timers a search
// costs less than the index's upkeep.
TEST(TimerQueueIndex, OnlyALongQueueWithLongSearchesKeepsAnIndex) {
    Morvane::ResetTickDefaults();
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    for (int kind : {0, 2}) {
        SCOPED_TRACE(kind);
        Owner owner(kind);
        Log log;
        std::vector<std::unique_ptr<Probe>> timers;
        auto indexed = [&] {
            return kind == 0 ? owner.m_head_queue.m_indexed : owner.m_tree_queue.m_indexed;
        };
        // Ascending delays: every search walks the whole head list, and the
        // tree grows one long chain.
        for (int id = 0; id < 2000; ++id) {
            timers.push_back(std::make_unique<Probe>(id, &log));
            timers.back()->SetManager(&owner);
            timers.back()->Start(uint32_t(1000 + id));
            if (id == 1000) {
                EXPECT_FALSE(indexed());
            }
        }
        EXPECT_TRUE(indexed());
        for (int id = 0; id < 2000 - 300; ++id) timers[id]->Deactivate();
        EXPECT_TRUE(indexed());
        for (int id = 2000 - 300; id < 2000 - 250; ++id) timers[id]->Deactivate();
        EXPECT_FALSE(indexed());
        timers.clear();
    }
    Morvane::ResetTickDefaults();
}

// A queue that went more than 2^31 ms without an insertion still places a
// new timer by its remaining time, beside a later one and beside overdue ones.
TEST(TimerQueueIndex, AQueueLeftAloneForWeeksPlacesNewTimersByTheirTime) {
    constexpr uint32_t kDay = 86400000;
    Morvane::ResetTickDefaults();
    Morvane::ManualClock clock;
    Morvane::SetClock(&clock);
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        Owner owner(kind);
        Log log;
        Probe month(0, &log), week(1, &log), day(2, &log), now(3, &log), soon(4, &log);
        for (Probe* p : {&month, &week, &day, &now, &soon}) p->SetManager(&owner);
        month.Start(30 * kDay);
        day.Start(kDay);
        clock.AdvanceMs(int64_t{25} * kDay);  // day is overdue by 24 days
        week.Start(10 * kDay);                // due after month
        now.Start(0);                         // after the overdue day
        soon.Start(1000);
        EXPECT_EQ(Order(owner), (std::vector<int>{2, 3, 4, 0, 1}));
        EXPECT_TRUE(owner.RunExpired());
        EXPECT_EQ(log, (Log{2, 3}));
        clock.AdvanceMs(int64_t{5} * kDay);
        owner.RunExpired();
        EXPECT_EQ(log, (Log{2, 3, 4, 0}));
        clock.AdvanceMs(int64_t{5} * kDay);
        owner.RunExpired();
        EXPECT_EQ(log, (Log{2, 3, 4, 0, 1}));
    }
    Morvane::ResetTickDefaults();
}

}  // namespace
