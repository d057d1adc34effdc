// Name tables of the equipment, carrier mode, modulation and coding
// enumerations.
#include "dbenums/equipment_enums.h"

namespace {

const DbEnumEntry kDownlinkBandRows[] = {
    {0, "3.625-4.2 GHz"},
    {1, "10.95-11.7 GHz"},
    {2, "11.7-12.2 GHz"},
    {3, "12.2-12.75 GHz"},
    {-1, ""},
};

const DbEnumEntry kAntennaSizeRows[] = {
    {0, "1.2 meter"},
    {1, "1.8 meter"},
    {2, "2.4 meter"},
    {-1, ""},
};

const DbEnumEntry kAntennaMountRows[] = {
    {0, "non-penetrating mount"},
    {1, "penetrating mount"},
    {2, "pole mount"},
    {-1, ""},
};

const DbEnumEntry kBucTypeRows[] = {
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
    {20, "4W Uni Ku-band"},     {-1, ""},
};

const DbEnumEntry kModemTypeRows[] = {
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
    {-1, ""},
};

const DbEnumEntry kRedundancyRoleRows[] = {
    {0, "Primary"},
    {1, "Standby"},
    {-1, ""},
};

const DbEnumEntry kMasterSlaveRoleRows[] = {
    {0, "Solo"},
    {1, "Master"},
    {2, "Slave"},
    {-1, ""},
};

const DbEnumEntry kSerialInterfaceTypeRows[] = {
    {0, "OFF"}, {2, "RS-232"}, {4, "RS-449/530"}, {14, "V.35"}, {-1, ""},
};

const DbEnumEntry kTxDataSourceRows[] = {
    {0, "LAN"},         {1, "DIM, Slot 1"}, {2, "DIM, Slot 2"},  {3, "DIM, Slot 3"},
    {4, "Tx Test: CW"}, {5, "Tx Test: PN"}, {6, "Tx Test: 1/0"}, {-1, ""},
};

const DbEnumEntry kLockStateRows[] = {
    {0, "Off"}, {1, "Acquiring"}, {2, "Locked"}, {3, "Unlocked"}, {-1, ""},
};

const DbEnumEntry kCarrierModeWithDvbs2Rows[] = {
    {0, "TDMA"}, {2, "SCPC"}, {4, "Disabled"}, {6, "DVB-S2"}, {-1, ""},
};

const DbEnumEntry kCarrierModeRows[] = {
    {0, "TDMA"},
    {1, "SCPC"},
    {2, "Disabled"},
    {-1, ""},
};

const DbEnumEntry kRxClockSourceRows[] = {
    {0, "Receive Timing"},
    {1, "Terminal Timing"},
    {-1, ""},
};

const DbEnumEntry kTxClockSourceRows[] = {
    {0, "Station Timing"},
    {1, "Terminal Timing"},
    {-1, ""},
};

const DbEnumEntry kModulationTypeRows[] = {
    {0, "BPSK"},  {1, "QPSK"},     {2, "8PSK"},
    {3, "16PSK"}, {4, "CCM"},      {5, "ACM"},
    {6, "SSB"},   {7, "Adaptive"}, {10, "Adaptive Spread"},
    {8, "None"},  {9, "ACM"},      {11, "Invalid"},
    {-1, ""},
};

const DbEnumEntry kSpreadingFactorRows[] = {
    {0, "Non Spread"}, {2, "SF2"}, {4, "SF4"}, {8, "SF8"}, {16, "SF16"}, {-1, ""},
};

const DbEnumEntry kCodeRateRows[] = {
    {1, "1/3"}, {2, "1/2"}, {3, "2/3"}, {4, "3/4"},     {5, "4/5"},
    {6, "5/6"}, {7, "6/7"}, {8, "7/8"}, {9, "Invalid"}, {-1, ""},
};

const DbEnumEntry kFecBlockSizeRows[] = {
    {0, "100"}, {1, "170"}, {2, "438"}, {3, "8"}, {4, "Reserved"}, {-1, ""},
};

}  // namespace

MRV_DBENUM_DEFINE(EDownlinkBand, kDownlinkBandRows);
MRV_DBENUM_DEFINE(EAntennaSize, kAntennaSizeRows);
MRV_DBENUM_DEFINE(EAntennaMount, kAntennaMountRows);
MRV_DBENUM_DEFINE(EBucType, kBucTypeRows);
MRV_DBENUM_DEFINE(EModemType, kModemTypeRows);
MRV_DBENUM_DEFINE(ERedundancyRole, kRedundancyRoleRows);
MRV_DBENUM_DEFINE(EMasterSlaveRole, kMasterSlaveRoleRows);
MRV_DBENUM_DEFINE(ESerialInterfaceType, kSerialInterfaceTypeRows);
MRV_DBENUM_DEFINE(ETxDataSource, kTxDataSourceRows);
MRV_DBENUM_DEFINE(ELockState, kLockStateRows);
MRV_DBENUM_DEFINE(ECarrierModeWithDvbs2, kCarrierModeWithDvbs2Rows);
MRV_DBENUM_DEFINE(ECarrierMode, kCarrierModeRows);
MRV_DBENUM_DEFINE(ERxClockSource, kRxClockSourceRows);
MRV_DBENUM_DEFINE(ETxClockSource, kTxClockSourceRows);
MRV_DBENUM_DEFINE(EModulationType, kModulationTypeRows);
MRV_DBENUM_DEFINE(ESpreadingFactor, kSpreadingFactorRows);
MRV_DBENUM_DEFINE(ECodeRate, kCodeRateRows);
MRV_DBENUM_DEFINE(EFecBlockSize, kFecBlockSizeRows);
