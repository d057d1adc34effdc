// Name tables of the hardware, network and routing enumerations.
#include "dbenums/hardware_enums.h"

namespace {

// One row per line, as the database lists them.
// clang-format off
const DbEnumEntry kAdcTypeRows[] = {
    {0, "65 Mhz ADC"},
    {1, "120 Mhz ADC"},
    {-1, ""},
};

const DbEnumEntry kDacTypeRows[] = {
    {0, "8-bit DAC @ 120 Mhz"},
    {1, "10-Bit DAC @ 120 Mhz"},
    {-1, ""},
};

const DbEnumEntry kFpgaTypeRows[] = {
    {0, "No FPGA"},
    {1, "XC 3S-400 FPGA"},
    {2, "XC 3S-1000 FPGA"},
    {3, "Reserved for future use"},
    {-1, ""},
};

const DbEnumEntry kIgcNumberRows[] = {
    {1, "IGC#1"},
    {2, "IGC#2"},
    {3, "IGC#3"},
    {4, "IGC#4"},
    {5, "IGC#5"},
    {6, "IGC#6"},
    {7, "IGC#7"},
    {8, "IGC#8"},
    {-1, ""},
};

const DbEnumEntry kNetworkElementTypeRows[] = {
    {0, "Remote"},
    {1, "Line Card"},
    {2, "Blade"},
    {-1, ""},
};

const DbEnumEntry kRefClockTypeRows[] = {
    {0, "Disabled"},
    {1, "10 MHz"},
    {2, "50 MHz"},
    {-1, ""},
};

const DbEnumEntry kVlanModeRows[] = {
    {0, "VLAN"},
    {1, "QinQ"},
    {2, "Access"},
    {-1, ""},
};

const DbEnumEntry kL2VpnTypeRows[] = {
    {0, "VPLS"},
    {1, "VPWSEPC"},
    {2, "VPWS"},
    {-1, ""},
};

const DbEnumEntry kSimpleAdvancedModeRows[] = {
    {0, "Disable"},
    {1, "Simple"},
    {2, "Advanced"},
    {-1, ""},
};

const DbEnumEntry kNetworkLayerModeRows[] = {
    {0, "L3"},
    {1, "L2"},
    {2, "L2/L3 Hybrid"},
    {-1, ""},
};

const DbEnumEntry kLoginTypeRows[] = {
    {1, "User Login"},
    {2, "Remote Login"},
    {4, "Protocol Processor Login"},
    {8, "Linecard Login"},
    {15, "All Login"},
    {-1, ""},
};

const DbEnumEntry kSortOrderRows[] = {
    {0, "None"},
    {1, "Ascending"},
    {2, "Descending"},
    {-1, ""},
};

const DbEnumEntry kStartStopActionRows[] = {
    {0, "Start"},
    {1, "Stop"},
    {-1, ""},
};

const DbEnumEntry kIpVersionRows[] = {
    {0, "IPV4"},
    {1, "IPV6"},
    {-1, ""},
};

const DbEnumEntry kSubAddressFamilyRows[] = {
    {0, "Both"},
    {1, "VPN"},
    {2, "Multicast"},
    {3, "Unicast"},
    {-1, ""},
};

const DbEnumEntry kBgpAggregateTypeRows[] = {
    {1, "None"},
    {2, "Summary"},
    {3, "ASSet"},
    {4, "Summary AS Set"},
    {5, "AS Append"},
    {6, "Summary AS Append"},
    {-1, ""},
};

const DbEnumEntry kBgpPeerTypeRows[] = {
    {1, "IBGP"},
    {2, "EBGP"},
    {3, "ConfederatedEBGP"},
    {-1, ""},
};

const DbEnumEntry kDropWarnActionRows[] = {
    {1, "Drop"},
    {2, "Warn"},
    {-1, ""},
};
// clang-format on

}  // namespace

MRV_DBENUM_DEFINE(EAdcType, kAdcTypeRows);
MRV_DBENUM_DEFINE(EDacType, kDacTypeRows);
MRV_DBENUM_DEFINE(EFpgaType, kFpgaTypeRows);
MRV_DBENUM_DEFINE(EIgcNumber, kIgcNumberRows);
MRV_DBENUM_DEFINE(ENetworkElementType, kNetworkElementTypeRows);
MRV_DBENUM_DEFINE(ERefClockType, kRefClockTypeRows);
MRV_DBENUM_DEFINE(EVlanMode, kVlanModeRows);
MRV_DBENUM_DEFINE(EL2VpnType, kL2VpnTypeRows);
MRV_DBENUM_DEFINE(ESimpleAdvancedMode, kSimpleAdvancedModeRows);
MRV_DBENUM_DEFINE(ENetworkLayerMode, kNetworkLayerModeRows);
MRV_DBENUM_DEFINE(ELoginType, kLoginTypeRows);
MRV_DBENUM_DEFINE(ESortOrder, kSortOrderRows);
MRV_DBENUM_DEFINE(EStartStopAction, kStartStopActionRows);
MRV_DBENUM_DEFINE(EIpVersion, kIpVersionRows);
MRV_DBENUM_DEFINE(ESubAddressFamily, kSubAddressFamilyRows);
MRV_DBENUM_DEFINE(EBgpAggregateType, kBgpAggregateTypeRows);
MRV_DBENUM_DEFINE(EBgpPeerType, kBgpPeerTypeRows);
MRV_DBENUM_DEFINE(EDropWarnAction, kDropWarnActionRows);
