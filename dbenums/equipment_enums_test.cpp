#include "dbenums/equipment_enums.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbenums/db_enum_test_util.h"
#include "foundation/core/string.h"

namespace {

// The rows as the NMS database defines them, in stored order.
const GoldenRow kDownlinkBand[] = {
    {0, "3.625-4.2 GHz"},
    {1, "10.95-11.7 GHz"},
    {2, "11.7-12.2 GHz"},
    {3, "12.2-12.75 GHz"},
};
const GoldenRow kAntennaSize[] = {
    {0, "1.2 meter"},
    {1, "1.8 meter"},
    {2, "2.4 meter"},
};
const GoldenRow kAntennaMount[] = {
    {0, "non-penetrating mount"},
    {1, "penetrating mount"},
    {2, "pole mount"},
};
const GoldenRow kBucType[] = {
    {0, "2W Ku-band"},          {1, "4W Ku-band"},
    {2, "4W C-band"},           {3, "8W Hi-Power Ku-band"},
    {4, "10W Hi-Power C-band"}, {5, "20W Hi-Power C-band"},
    {6, "5W C-band"},           {7, "2W C-band"},
    {8, "1W Ku-band"},          {9, "16W Hi-Power Ku-band"},
    {10, "7W Ku-band"},         {11, "5W Ku-band"},
    {12, "3W Ku-band"},         {13, "3W Ku-band ext"},
    {14, "1.5W Ku-band ext"},   {15, "4W Ku-band ext"},
    {16, "1.5W Ku-band"},       {17, "3W Ka-band"},
    {18, "1.5W Std Ku-band"},   {19, "3W Uni Ku-band"},
    {20, "4W Uni Ku-band"},
};
const GoldenRow kModemType[] = {
    {0, "Hub_RxTx_Solo"},
    {1, "Hub_RxTx_Master"},
    {2, "Hub_Rx_Slave"},
    {3, "Hub_Tx_Master"},
    {4, "Hub_Rx_Master_FS_Repeater"},
    {5, "Hub_Standby"},
    {6, "Remote"},
    {7, "Remote_Rx"},
    {8, "Pnt_To_Pnt"},
    {9, "Hub_Rx_Slave_With_TxNoise"},
};
const GoldenRow kRedundancyRole[] = {
    {0, "Primary"},
    {1, "Standby"},
};
const GoldenRow kMasterSlaveRole[] = {
    {0, "Solo"},
    {1, "Master"},
    {2, "Slave"},
};
const GoldenRow kSerialInterfaceType[] = {
    {0, "OFF"},
    {2, "RS-232"},
    {4, "RS-449/530"},
    {14, "V.35"},
};
const GoldenRow kTxDataSource[] = {
    {0, "LAN"},         {1, "DIM, Slot 1"}, {2, "DIM, Slot 2"},  {3, "DIM, Slot 3"},
    {4, "Tx Test: CW"}, {5, "Tx Test: PN"}, {6, "Tx Test: 1/0"},
};
const GoldenRow kLockState[] = {
    {0, "Off"},
    {1, "Acquiring"},
    {2, "Locked"},
    {3, "Unlocked"},
};
const GoldenRow kCarrierModeWithDvbs2[] = {
    {0, "TDMA"},
    {2, "SCPC"},
    {4, "Disabled"},
    {6, "DVB-S2"},
};
const GoldenRow kCarrierMode[] = {
    {0, "TDMA"},
    {1, "SCPC"},
    {2, "Disabled"},
};
const GoldenRow kRxClockSource[] = {
    {0, "Receive Timing"},
    {1, "Terminal Timing"},
};
const GoldenRow kTxClockSource[] = {
    {0, "Station Timing"},
    {1, "Terminal Timing"},
};
const GoldenRow kModulationType[] = {
    {0, "BPSK"},  {1, "QPSK"},     {2, "8PSK"},
    {3, "16PSK"}, {4, "CCM"},      {5, "ACM"},
    {6, "SSB"},   {7, "Adaptive"}, {10, "Adaptive Spread"},
    {8, "None"},  {9, "ACM"},      {11, "Invalid"},
};
const GoldenRow kSpreadingFactor[] = {
    {0, "Non Spread"}, {2, "SF2"}, {4, "SF4"}, {8, "SF8"}, {16, "SF16"},
};
const GoldenRow kCodeRate[] = {
    {1, "1/3"}, {2, "1/2"}, {3, "2/3"}, {4, "3/4"},     {5, "4/5"},
    {6, "5/6"}, {7, "6/7"}, {8, "7/8"}, {9, "Invalid"},
};
const GoldenRow kFecBlockSize[] = {
    {0, "100"}, {1, "170"}, {2, "438"}, {3, "8"}, {4, "Reserved"},
};

}  // namespace

TEST(EquipmentEnumsTest, DownlinkBand) { ExpectTableMatches<EDownlinkBand>(kDownlinkBand); }
TEST(EquipmentEnumsTest, AntennaSize) { ExpectTableMatches<EAntennaSize>(kAntennaSize); }
TEST(EquipmentEnumsTest, AntennaMount) { ExpectTableMatches<EAntennaMount>(kAntennaMount); }
TEST(EquipmentEnumsTest, BucType) { ExpectTableMatches<EBucType>(kBucType); }
TEST(EquipmentEnumsTest, ModemType) { ExpectTableMatches<EModemType>(kModemType); }
TEST(EquipmentEnumsTest, RedundancyRole) { ExpectTableMatches<ERedundancyRole>(kRedundancyRole); }
TEST(EquipmentEnumsTest, MasterSlaveRole) {
    ExpectTableMatches<EMasterSlaveRole>(kMasterSlaveRole);
}
TEST(EquipmentEnumsTest, SerialInterfaceType) {
    ExpectTableMatches<ESerialInterfaceType>(kSerialInterfaceType);
}
TEST(EquipmentEnumsTest, TxDataSource) { ExpectTableMatches<ETxDataSource>(kTxDataSource); }
TEST(EquipmentEnumsTest, LockState) { ExpectTableMatches<ELockState>(kLockState); }
TEST(EquipmentEnumsTest, CarrierModeWithDvbs2) {
    ExpectTableMatches<ECarrierModeWithDvbs2>(kCarrierModeWithDvbs2);
}
TEST(EquipmentEnumsTest, CarrierMode) { ExpectTableMatches<ECarrierMode>(kCarrierMode); }
TEST(EquipmentEnumsTest, RxClockSource) { ExpectTableMatches<ERxClockSource>(kRxClockSource); }
TEST(EquipmentEnumsTest, TxClockSource) { ExpectTableMatches<ETxClockSource>(kTxClockSource); }
TEST(EquipmentEnumsTest, ModulationType) { ExpectTableMatches<EModulationType>(kModulationType); }
TEST(EquipmentEnumsTest, SpreadingFactor) {
    ExpectTableMatches<ESpreadingFactor>(kSpreadingFactor);
}
TEST(EquipmentEnumsTest, CodeRate) { ExpectTableMatches<ECodeRate>(kCodeRate); }
TEST(EquipmentEnumsTest, FecBlockSize) { ExpectTableMatches<EFecBlockSize>(kFecBlockSize); }

TEST(EquipmentEnumsTest, ModulationDuplicateName) {
    // "ACM" is stored under 5 and again under 9.
    EXPECT_STREQ(DbEnum<EModulationType>::NameOf(5), "ACM");
    EXPECT_STREQ(DbEnum<EModulationType>::NameOf(9), "ACM");
    EXPECT_EQ(DbEnum<EModulationType>::ValueOf("ACM"), 9);
    EXPECT_EQ(DbEnum<EModulationType>::ValueOfNoCase("acm", -5), 5);
    EXPECT_EQ(DbEnum<EModulationType>::ValueOfNoCase("ACM", -5), 5);
    EXPECT_EQ(DbEnum<EModulationType>::Count(), 12u);
    int acm = 0;
    for (const std::string& name : DbEnum<EModulationType>::Names()) acm += name == "ACM";
    EXPECT_EQ(acm, 2);
}

TEST(EquipmentEnumsTest, ModulationStoredOrderAndCase) {
    const auto& names = DbEnum<EModulationType>::Names();
    ASSERT_EQ(names.size(), 12u);
    const std::vector<std::string> tail(names.end() - 5, names.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"Adaptive", "Adaptive Spread", "None", "ACM", "Invalid"}));
    EXPECT_STREQ(DbEnum<EModulationType>::NameOf(10), "Adaptive Spread");
    EXPECT_STREQ(DbEnum<EModulationType>::NameOf(8), "None");

    EXPECT_EQ(DbEnum<EModulationType>::ValueOf("qpsk"), -1);
    EXPECT_EQ(DbEnum<EModulationType>::ValueOfNoCase("qpsk", -5), 1);

    const Morvane::string fallback("?");
    EXPECT_STREQ(DbEnum<EModulationType>::NameOf(99), "");
    EXPECT_EQ(DbEnum<EModulationType>::NameOf(99, fallback), fallback.c_str());
    // The transmit console reads the modulation as an unsigned 16-bit code.
    const uint16_t code = 0xFFFF;
    EXPECT_STREQ(DbEnum<EModulationType>::NameOf(code), "");
}

TEST(EquipmentEnumsTest, SparseCodesAreUnknown) {
    const Morvane::string fallback("n/a");
    for (int32_t code : {1, 3, 13}) {
        EXPECT_STREQ(DbEnum<ESerialInterfaceType>::NameOf(code), "") << code;
        EXPECT_STREQ(DbEnum<ESerialInterfaceType>::NameOf(code, fallback), "n/a") << code;
    }
    for (int32_t code : {1, 3, 5}) {
        EXPECT_STREQ(DbEnum<ECarrierModeWithDvbs2>::NameOf(code), "") << code;
        EXPECT_STREQ(DbEnum<ECarrierModeWithDvbs2>::NameOf(code, fallback), "n/a") << code;
    }
    for (int32_t code : {1, 3, 6}) {
        EXPECT_STREQ(DbEnum<ESpreadingFactor>::NameOf(code), "") << code;
        EXPECT_STREQ(DbEnum<ESpreadingFactor>::NameOf(code, fallback), "n/a") << code;
    }
    EXPECT_STREQ(DbEnum<ECodeRate>::NameOf(0), "");
}

TEST(EquipmentEnumsTest, NamesMapBackExactly) {
    // Block sizes are named by their payload, not by their code.
    EXPECT_EQ(DbEnum<EFecBlockSize>::ValueOf("8"), 3);
    EXPECT_EQ(DbEnum<EFecBlockSize>::ValueOf("100"), 0);
    EXPECT_EQ(DbEnum<EFecBlockSize>::ValueOf("3"), -1);

    EXPECT_EQ(DbEnum<ESerialInterfaceType>::ValueOf("RS-449/530"), 4);
    EXPECT_EQ(DbEnum<ETxDataSource>::ValueOf("Tx Test: 1/0"), 6);
    EXPECT_EQ(DbEnum<ETxDataSource>::ValueOf("DIM, Slot 2"), 2);
    EXPECT_EQ(DbEnum<EDownlinkBand>::ValueOf("3.625-4.2 GHz"), 0);

    EXPECT_EQ(DbEnum<ESerialInterfaceType>::ValueOf("off"), -1);
    EXPECT_EQ(DbEnum<ESerialInterfaceType>::ValueOfNoCase("off", -5), 0);
    for (const char* off : {"Off", "off", "OFF", "oFf"}) {
        EXPECT_EQ(DbEnum<ELockState>::ValueOfNoCase(off, -5), 0) << off;
    }

    // The end row is never loaded.
    EXPECT_STREQ(DbEnum<ECodeRate>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<ECodeRate>::ValueOf(""), -1);
    EXPECT_EQ(DbEnum<ECodeRate>::ValueOfNoCase("", -5), -5);
}

TEST(EquipmentEnumsTest, SameNameInTwoInstances) {
    EXPECT_EQ(DbEnum<ECarrierModeWithDvbs2>::ValueOf("SCPC"), 2);
    EXPECT_EQ(DbEnum<ECarrierMode>::ValueOf("SCPC"), 1);
    EXPECT_EQ(DbEnum<ECarrierModeWithDvbs2>::ValueOf("Disabled"), 4);
    EXPECT_EQ(DbEnum<ECarrierMode>::ValueOf("Disabled"), 2);
    EXPECT_EQ(DbEnum<ECarrierMode>::ValueOf("DVB-S2"), -1);
    EXPECT_EQ(DbEnum<ERxClockSource>::ValueOf("Terminal Timing"), 1);
    EXPECT_EQ(DbEnum<ETxClockSource>::ValueOf("Terminal Timing"), 1);
    EXPECT_EQ(DbEnum<ETxClockSource>::ValueOf("Receive Timing"), -1);
}
