/*
 * Checks how the light configuration records treat duplicates, ordering, copying and deletion.
 * Print output is caught by a TraceCapture and compared as whole texts, so the tests also fix the
 * wording and order of the trace lines.
 */
#include "foundation/options/light_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/test_support.h"

namespace {

using Morvane::Testing::TraceCapture;
using Texts = std::vector<std::string>;

TEST(LightConfig, ProcessListKeepsDuplicatesWhileSetsDoNot) {
    TraceCapture capture;
    Morvane::ProcCfgLight process(12, "nms", 3);
    NetworkRemoteList* network = process.AddNetwork(4);
    // The list keeps both fives and reports size 3; the set further down gets the same input and
    // holds 2.
    for (int32_t remote : {5, 5, 7}) network->AddRemote(remote);
    // The new record starts empty and leaves the first alone, which is why the trace shows id 4
    // twice, with sizes 3 and 0.
    process.AddNetwork(4);  // a second record of the same id
    process.PrintNet();
    EXPECT_EQ(capture.texts(),
              (Texts{"void Morvane::ProcCfgLight::PrintNet() process type 3 - id 12\n",
                     "netork id 4, remote size 3\n", "netork id 4, remote size 0\n"}));

    NetworkRemoteSet set(4);
    for (int32_t remote : {5, 5, 7}) set.AddRemote(remote);
    EXPECT_EQ(set.m_remotes.size(), 2u);
    // Removing an absent remote returns 0 and changes nothing, while a present one returns 1.
    EXPECT_EQ(set.RemoveRemote(9), 0u);
    EXPECT_EQ(set.m_remotes.size(), 2u);
    EXPECT_EQ(set.RemoveRemote(5), 1u);
    EXPECT_FALSE(set.Contains(5));
    EXPECT_TRUE(set.Contains(7));
}

TEST(LightConfig, UniqueRecordsPrintInAscendingIdOrder) {
    TraceCapture capture;
    Morvane::ProcCfgLightUnique process(2, "proc");
    // Id 30 goes in before 10, so the expected order 10, 30 can only come from the map and not
    // from insertion.
    NetworkRemoteSet* late = process.AddNetwork(30);
    late->AddRemote(1);
    process.AddNetwork(10);
    // Asking for a known id must return the same record, otherwise the remote added above would be
    // lost.
    EXPECT_EQ(process.AddNetwork(30), late);
    process.PrintNet();

    Morvane::NetworkCfgLightUniqueInroutes network(7);
    NetworkRemoteSet* inroute = network.AddInroute(9);
    EXPECT_EQ(network.AddInroute(9), inroute);
    inroute->AddRemote(100);
    inroute->AddRemote(101);
    network.AddInroute(3);
    EXPECT_EQ(network.FindInroute(9), inroute);
    // A failed lookup returns null and creates nothing: inroute 4 doesn't appear in the output
    // below.
    EXPECT_EQ(network.FindInroute(4), nullptr);
    network.PrintNet();

    EXPECT_EQ(capture.texts(),
              (Texts{"void Morvane::ProcCfgLightUnique::PrintNet() network id 2\n",
                     "network 10 - remote size 0\n", "network 30 - remote size 1\n",
                     "void Morvane::NetworkCfgLightUniqueInroutes::PrintNet() - m_id 7\n",
                     "network 3 - remote size 0\n", "network 9 - remote size 2\n"}));
}

TEST(LightConfig, InrouteCopiesAreDeepAndContainersDeleteTheirRecords) {
    Morvane::NetworkCfgLightUniqueInroutes original(7);
    original.AddInroute(1)->AddRemote(11);
    Morvane::NetworkCfgLightUniqueInroutes copy(original);
    // Remote 12 goes only into the copy, so the original must still count one.
    copy.FindInroute(1)->AddRemote(12);
    EXPECT_EQ(original.FindInroute(1)->m_remotes.size(), 1u);

    Morvane::NetworkCfgLightUniqueInroutes assigned(99);
    // Inroute 5 exists only in the target, which shows that assignment replaces the old content
    // and doesn't merge into it.
    assigned.AddInroute(5);
    assigned = copy;
    EXPECT_EQ(assigned.GetId(), 7);
    EXPECT_EQ(assigned.FindInroute(5), nullptr);
    ASSERT_NE(assigned.FindInroute(1), nullptr);
    // Equal content at different addresses proves that the sets were cloned. Shared sets would be
    // freed twice.
    EXPECT_NE(assigned.FindInroute(1), copy.FindInroute(1));
    EXPECT_EQ(assigned.FindInroute(1)->m_remotes.size(), 2u);

    // Key 1 holds a copy of network 7, so the first line printed names id 7: printing follows the
    // map key, not the id inside the record.
    NetworkCfgMap map{{2, new Morvane::NetworkCfgLightUniqueInroutes(2)},
                      {1, new Morvane::NetworkCfgLightUniqueInroutes(original)}};
    {
        TraceCapture capture;
        PrintNetworkCfgs(map);
        EXPECT_EQ(capture.texts().front(),
                  "void Morvane::NetworkCfgLightUniqueInroutes::PrintNet() - m_id 7\n");
    }
    DeleteNetworkCfgs(&map);  // ASan reports anything left behind
    EXPECT_TRUE(map.empty());

    ProcCfgLightList list{new Morvane::ProcCfgLight(1, "a", 0),
                          new Morvane::ProcCfgLight(2, "b", 0)};
    {
        TraceCapture capture;
        PrintProcCfgLights(list);
        // A process without networks prints just its header line, so two processes give two texts.
        EXPECT_EQ(capture.texts().size(), 2u);
    }
    DeleteProcCfgLights(&list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
