#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/core.h"
#include "qos/testing/distributor_support.h"

namespace Morvane::Testing {
namespace {

using QoS::Distributor::Core;
using QoS::Distributor::DistributorCommand;
using QoS::Distributor::ServiceLevel;

// Levels in all three groups: two by priority, one cost based, one best effort.
const char* const kLevels =
    "[SERVICE_LEVEL_A]\nservice_level_id = 1\nname = Voice\ntype = priority\npriority = 5\n"
    "[SERVICE_LEVEL_B]\nservice_level_id = 2\nname = Video\ntype = priority\npriority = 3\n"
    "[SERVICE_LEVEL_C]\nservice_level_id = 3\nname = Bulk\ntype = cost_based\n"
    "[SERVICE_LEVEL_D]\nservice_level_id = 4\nname = Web\ntype = best_effort\n";

const char* const kHeader =
    "Serv Lvl Name   SL-Id  DepthBytes DepthPkts TxBytes    TxPkts   DropPkts RjtPkts Bps      "
    "Pps \r\n";

std::string Row(const char* name, int id, unsigned tx_bytes = 0, unsigned tx_packets = 0) {
    return Format("%-15s %-6d %-10u %-9u %-10u %-8u %-8u %-7u %-8u %-4u\r\n", name, id, 0u, 0u,
                  tx_bytes, tx_packets, 0u, 0u, 0u, 0u);
}

class CoreConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(m_driven.Reload(kLevels)); }
    std::string Run(std::vector<const char*> words) {
        RecordingWritable out;
        m_driven.m_core.Console(&out, static_cast<int>(words.size()), words.data());
        return out.m_text;
    }
    void Sent(uint32_t id, uint32_t bytes) {
        ServiceLevel* level = m_driven.m_core.GetServiceLevel(id);
        level->GetLevelStats().SetUInt(ServiceLevel::kTxBytes, bytes);
        level->GetLevelStats().SetUInt(ServiceLevel::kTxPackets, 1);
    }

    DrivenCore m_driven{QoS::Distributor::REMOTE_DISTRIBUTOR, 0};
};

TEST_F(CoreConsoleTest, TheServiceLevelTableGroupByGroup) {
    const std::string all = std::string(kHeader) + "\n[PriGrp(5)   ]\n" + Row("Voice", 1) +
                            "\n[PriGrp(3)   ]\n" + Row("Video", 2) + "\n[CBWFQ       ]\n" +
                            Row("Bulk", 3) + "\n[BESTEFFORT  ]\n" + Row("Web", 4) +
                            Row("ServiceLevel_0", 0);
    EXPECT_EQ(Run({"status"}), all);
    // Nothing sent yet: not even the header.
    EXPECT_EQ(Run({"active"}), "");
    Sent(2, 500);
    Sent(4, 70);
    EXPECT_EQ(Run({"active"}), std::string(kHeader) + "\n[PriGrp(3)   ]\n" +
                                   Row("Video", 2, 500, 1) + "\n[BESTEFFORT  ]\n" +
                                   Row("Web", 4, 70, 1));
    EXPECT_EQ(Run({"reset"}), "");
    EXPECT_EQ(Run({"active"}), "");
    // "activ" is not "active": the unit's console takes it, and has no such word.
    EXPECT_EQ(Run({"activ"}), Run({}));

    DrivenCore empty(QoS::Distributor::REMOTE_DISTRIBUTOR, 7);
    ASSERT_TRUE(empty.Reload(""));
    RecordingWritable out;
    empty.m_core.PrintServiceLevels(&out);
    EXPECT_EQ(out.m_text, "");
}

TEST_F(CoreConsoleTest, SubCommands) {
    const std::string usage =
        "Usage:\tactive|reset|demand|chop|assembler|pkt_id_mgr|sl {ID|*|dumpb {up|down} <count> "
        "<size>}|params|gparams|stats|gstats|status|gstatus|alloc|NMSGQoSstats|debug {level|off}";
    EXPECT_EQ(Run({}), usage);
    EXPECT_EQ(Run({"chop"}), "Usage:\tparams|stats");
    EXPECT_EQ(Run({"chop", "x"}), "Usage:\tparams|stats");
    EXPECT_EQ(Run({"chop", "params", "show", "max_efficiency"}), "max_efficiency = 1\n");
    EXPECT_EQ(Run({"chop", "stats", "show", "tx_partial_packet"}), "tx_partial_packet = 0\n");
    EXPECT_EQ(Run({"params", "show", "request_add"}), "request_add = 5\n");
    EXPECT_EQ(Run({"stats", "show", "num_pulldown"}), "num_pulldown = 0\n");

    EXPECT_EQ(Run({"assembler", "list"}), "Total 0 assemblers based on SRC HDLC: \n");
    m_driven.m_core.GetAssembler(9);
    m_driven.m_core.GetAssembler(3);
    EXPECT_EQ(Run({"assembler", "list"}), "Total 2 assemblers based on SRC HDLC: [3] [9] \n");
    EXPECT_EQ(Run({"assembler", "5", "status"}), "Invalid assembler ID 5\n");
    EXPECT_EQ(Run({"assembler", "3", "status"}), "No Packet ID in re-assemble process\n");
    EXPECT_EQ(Run({"assembler"}), "Usage:\tlist|{ID <Command>}");
    EXPECT_EQ(Run({"assembler", "x"}), "Usage:\tlist|{ID <Command>}");
    EXPECT_EQ(m_driven.m_core.AssemblerCount(), 2u);  // looking did not make one

    EXPECT_EQ(Run({"sl", "40", "stats"}), "Invalid Service Level ID\n");
    EXPECT_EQ(Run({"sl", "5", "stats"}), "Invalid Service Level ID\n");
    EXPECT_EQ(Run({"sl"}), "");
    EXPECT_EQ(Run({"sl", "x"}), "");
    EXPECT_EQ(Run({"sl", "4", "NMSSLstats"}).substr(0, 7), "\n\"Web\"\n");
    const std::string each = Run({"sl", "*", "params", "show", "type"});
    EXPECT_EQ(each,
              "\n\"Voice\"\ntype = \"priority\"\n\n\"Video\"\ntype = \"priority\"\n"
              "\n\"Bulk\"\ntype = \"cost_based\"\n\n\"Web\"\ntype = \"best_effort\"\n"
              "\n\"ServiceLevel_0\"\ntype = \"best_effort\"\n");

    EXPECT_FALSE(Run({"pkt_id_mgr", "status"}).empty());
    DrivenCore no_ids(QoS::Distributor::REMOTE_DISTRIBUTOR, 2, 0, false);
    RecordingWritable quiet;
    const char* pkt[] = {"pkt_id_mgr", "status"};
    no_ids.m_core.Console(&quiet, 2, pkt);
    EXPECT_EQ(quiet.m_text, "");
}

TEST_F(CoreConsoleTest, DumpsAndTheDemandTrace) {
    EXPECT_EQ(Run({"dumpb", "down", "5"}),
              std::string("Usage:\t") + m_driven.m_core.ConsoleUsage());
    EXPECT_EQ(Run({"dumpb", "sideways", "5", "64"}), "");
    EXPECT_EQ(Run({"dumpb", "down", "2", "4"}), "");
    std::string dumped;
    {
        TraceCapture traces;
        for (int i = 0; i < 3; ++i) {
            MssgBuf* packet = PacketOf({.length = 100, .service_level = 4, .seed = 0x40});
            if (!m_driven.m_core.PushDown(packet)) MssgBuf::Release(packet, "test");
        }
        for (const std::string& text : traces.texts()) dumped += text;
    }
    // The first 4 bytes of the next two packets.
    EXPECT_EQ(CountOf(dumped, "40 47 4E 55"), 2u);
    EXPECT_EQ(CountOf(dumped, "PushDown\n"), 2u);
    EXPECT_EQ(Run({"dumpb", "up", "-1", "8"}), "");

    RecordingWritable demand;
    const char* words[] = {"demand", "2"};
    m_driven.m_core.Console(&demand, 2, words);
    EXPECT_TRUE(m_driven.m_core.GetDemandChannel().FindMember(&demand));
    m_driven.m_core.GetDemandChannel().RemoveMember(&demand);
    const char* plain[] = {"demand"};
    m_driven.m_core.Console(&demand, 1, plain);
    EXPECT_TRUE(m_driven.m_core.GetDemandChannel().FindMember(&demand));
    m_driven.m_core.GetDemandChannel().RemoveMember(&demand);
}

TEST(QosForwarders, MissingObjectsAndTheWordsPassedOn) {
    const char* words[] = {"mcqos", "chop"};
    RecordingWritable out;
    EXPECT_EQ(DistributorCommand(nullptr, &out, 2, words), 0);
    EXPECT_EQ(out.m_text, "Invalid distributor\r\n");
    EXPECT_EQ(DistributorCommand(nullptr, nullptr, 2, words), 0);
    DrivenCore driven(QoS::Distributor::MULTICAST_DISTRIBUTOR, 0);
    RecordingWritable usage;
    DistributorCommand(&driven.m_core, &usage, 2, words);
    EXPECT_EQ(usage.m_text, "Usage:\tparams|stats");
}

}  // namespace
}  // namespace Morvane::Testing
