#include "net/router/router_interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/router/router_group.h"
#include "net/router/router_layer.h"

namespace {

using Morvane::Router::Interface;

std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    Interface::ForEach(
        [](Interface* iface, void* context) {
            static_cast<std::vector<std::string>*>(context)->push_back(iface->GetName());
        },
        &names);
    return names;
}

class Recorder : public Interface::Handler {
  public:
    void OnInterfaceChange(Interface* iface) override { m_seen.push_back(iface); }
    std::vector<Interface*> m_seen;
};

// What the list holds besides a test's own interfaces (nothing, unless an
// earlier test left one linked).
std::vector<std::string> With(std::vector<std::string> before, std::vector<std::string> ours) {
    before.insert(before.end(), ours.begin(), ours.end());
    return before;
}

TEST(RouterInterfaceList, KeepsConstructionOrderAndUnlinksOnDestruction) {
    const std::vector<std::string> before = ListedNames();
    auto int0 = std::make_unique<Interface>("int0", 1);
    auto eth0 = std::make_unique<Interface>("eth0", 1);
    auto sat0 = std::make_unique<Interface>("sat0", 3);
    EXPECT_EQ(ListedNames(), With(before, {"int0", "eth0", "sat0"}));

    eth0.reset();
    EXPECT_EQ(ListedNames(), With(before, {"int0", "sat0"}));
    EXPECT_EQ(Interface::Find("eth0"), nullptr);

    // A new interface goes behind the others, not into the freed place.
    Interface int1("int1", 1);
    EXPECT_EQ(ListedNames(), With(before, {"int0", "sat0", "int1"}));

    int0.reset();
    sat0.reset();
    EXPECT_EQ(ListedNames(), With(before, {"int1"}));
}

TEST(RouterInterfaceList, ForEachSurvivesACallbackThatDeletesTheCurrentInterface) {
    const std::vector<std::string> before = ListedNames();
    struct Walk {
        std::vector<Interface*> owned;
        std::vector<std::string> deleted;
    } walk;
    walk.owned = {new Interface("a", 1), new Interface("b", 1), new Interface("c", 1)};
    Interface::ForEach(
        [](Interface* iface, void* context) {
            auto* w = static_cast<Walk*>(context);
            for (Interface* own : w->owned) {
                if (own == iface) {
                    w->deleted.push_back(iface->GetName());
                    delete iface;
                    return;
                }
            }
        },
        &walk);
    EXPECT_EQ(walk.deleted, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ListedNames(), before);
}

TEST(RouterInterfaceList, FindIgnoresCaseAndNeverAnswersTheHead) {
    Interface eth0("eth0", 1);
    Interface sat0("Sat0", 1);
    struct Case {
        const char* name;
        Interface* expected;
    };
    const Case cases[] = {
        {"eth0", &eth0},    {"ETH0", &eth0},     {"eTh0", &eth0},
        {"sat0", &sat0},    {"SAT0", &sat0},     {"eth", nullptr},  // no prefix match
        {"eth00", nullptr}, {"", nullptr},  // the anchor's name: never a member
        {nullptr, nullptr}, {"router", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Interface::Find(c.name), c.expected) << (c.name ? c.name : "(null)");
    }
}

TEST(RouterInterfaceList, TheAnchorIsNeverWalkedAndTheFirstOfTwoNamesakesIsFound) {
    const std::vector<std::string> before = ListedNames();
    for (const std::string& name : before) EXPECT_NE(name, "") << "the anchor was walked";

    Interface first("sat0", 1);
    Interface second("SAT0", 2);
    EXPECT_EQ(Interface::Find("sat0"), &first);
    EXPECT_EQ(Interface::Find("Sat0"), &first);
    EXPECT_EQ(ListedNames(), With(before, {"sat0", "SAT0"}));
}

TEST(RouterInterfaceList, SetNameCopiesTheTextAndFindFollowsIt) {
    char text[8] = "eth0";
    Interface iface(text, 1);
    text[0] = 'X';
    EXPECT_STREQ(iface.GetName(), "eth0");

    char renamed[8] = "ixp1";
    iface.SetName(renamed);
    renamed[0] = 'Z';
    EXPECT_STREQ(iface.GetName(), "ixp1");
    EXPECT_EQ(Interface::Find("IXP1"), &iface);
    EXPECT_EQ(Interface::Find("eth0"), nullptr);

    iface.SetName(nullptr);
    EXPECT_STREQ(iface.GetName(), "");
}

TEST(RouterInterface, StartsInactiveUnforcedWithTheGivenMetric) {
    Interface iface("eth0", 7);
    EXPECT_FALSE(iface.IsActive());
    EXPECT_FALSE(iface.IsForced());
    EXPECT_EQ(iface.GetMetric(), 7);
    EXPECT_EQ(iface.GetHandler(), nullptr);
    EXPECT_EQ(iface.GetLayer(), nullptr);
}

TEST(RouterInterface, TellsTheHandlerOnlyOfChanges) {
    Interface iface("eth0", 1);
    Recorder handler;
    iface.SetHandler(&handler);

    struct Step {
        const char* what;
        void (*apply)(Interface&);
        size_t calls_after;
    };
    const Step steps[] = {
        {"activate", [](Interface& i) { i.SetActive(true); }, 1},
        {"activate again", [](Interface& i) { i.SetActive(true); }, 1},
        {"deactivate", [](Interface& i) { i.SetActive(false); }, 2},
        {"same metric", [](Interface& i) { i.SetMetric(1); }, 2},
        {"new metric", [](Interface& i) { i.SetMetric(16); }, 3},
        {"metric again", [](Interface& i) { i.SetMetric(16); }, 3},
        {"force", [](Interface& i) { i.SetForced(true); }, 3},
        {"unforce", [](Interface& i) { i.SetForced(false); }, 3},
    };
    for (const Step& step : steps) {
        step.apply(iface);
        EXPECT_EQ(handler.m_seen.size(), step.calls_after) << step.what;
    }
    for (Interface* seen : handler.m_seen) EXPECT_EQ(seen, &iface);
    EXPECT_FALSE(iface.IsActive());
    EXPECT_EQ(iface.GetMetric(), 16);

    // The value is stored before the handler hears of it.
    struct Reader : Interface::Handler {
        void OnInterfaceChange(Interface* i) override {
            active = i->IsActive();
            metric = i->GetMetric();
        }
        bool active = false;
        uint8_t metric = 0;
    } reader;
    iface.SetHandler(&reader);
    iface.SetActive(true);
    EXPECT_TRUE(reader.active);
    iface.SetMetric(2);
    EXPECT_EQ(reader.metric, 2);
}

TEST(RouterInterface, ChangesWithoutAHandlerAreStillStored) {
    Interface iface("eth0", 1);
    iface.SetActive(true);
    iface.SetMetric(4);
    iface.SetForced(true);
    EXPECT_TRUE(iface.IsActive());
    EXPECT_EQ(iface.GetMetric(), 4);
    EXPECT_TRUE(iface.IsForced());
}

TEST(RouterInterface, ARouterLayerIsFoundByItsInterfaceNameAndGivesItsLayer) {
    Morvane::Router::Layer eth0(nullptr, nullptr, "eth0");
    EXPECT_EQ(eth0.GetMetric(), 1);
    EXPECT_STREQ(eth0.GetName(), "eth0");
    EXPECT_STREQ(eth0.Protocol::GetName().c_str(), "eth0");

    // The stack renames the LAN layer's interface after its device.
    eth0.SetName("ixp0");
    Interface* found = Interface::Find("IXP0");
    ASSERT_EQ(found, &eth0);
    EXPECT_EQ(found->GetLayer(), static_cast<Protocol*>(&eth0));
    EXPECT_STREQ(eth0.Protocol::GetName().c_str(), "eth0");
}

TEST(RouterGroup, KeepsTheVlanAndTheAddressGivenAsANumber) {
    const Morvane::Router::Group group(4095, 0xEFFF0102u);
    EXPECT_EQ(group.GetVlanId(), 4095);
    const uint8_t bytes[4] = {239, 255, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(group.GetAddress().m_bytes[i], bytes[i]) << i;
}

}  // namespace
