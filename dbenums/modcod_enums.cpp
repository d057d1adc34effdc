// Name tables of the MODCOD, FEC, logging and platform enumerations and of the
// board models.
#include "dbenums/modcod_enums.h"

namespace {

// One row per line, as the database lists them.
// clang-format off
const DbEnumEntry kDvbs2ModcodRows[] = {
    {0, "QPSK-1/4"},
    {1, "QPSK-1/3"},
    {2, "QPSK-2/5"},
    {3, "QPSK-1/2"},
    {4, "QPSK-3/5"},
    {5, "QPSK-2/3"},
    {6, "QPSK-3/4"},
    {7, "QPSK-4/5"},
    {8, "QPSK-5/6"},
    {9, "QPSK-8/9"},
    {10, "QPSK-9/10"},
    {11, "8PSK-3/5"},
    {12, "8PSK-2/3"},
    {13, "8PSK-3/4"},
    {14, "8PSK-5/6"},
    {15, "8PSK-8/9"},
    {16, "8PSK-9/10"},
    {17, "16APSK-2/3"},
    {18, "16APSK-3/4"},
    {19, "16APSK-4/5"},
    {20, "16APSK-5/6"},
    {21, "16APSK-8/9"},
    {22, "16APSK-9/10"},
    {23, "32APSK-3/4"},
    {24, "32APSK-4/5"},
    {25, "32APSK-5/6"},
    {26, "32APSK-8/9"},
    {27, "32APSK-9/10"},
    {29, "BPSK-1/3"},
    {30, "BPSK-1/2"},
    {31, "BPSK-2/3"},
    {32, "BPSK-3/4"},
    {33, "BPSK-4/5"},
    {34, "BPSK-5/6"},
    {35, "BPSK-6/7"},
    {36, "BPSK-7/8"},
    {37, "QPSK-6/7"},
    {38, "QPSK-7/8"},
    {39, "8PSK-1/3"},
    {40, "8PSK-1/2"},
    {41, "8PSK-4/5"},
    {42, "8PSK-6/7"},
    {43, "8PSK-7/8"},
    {-1, ""},
};

const DbEnumEntry kPskModcodRows[] = {
    {1, "BPSK1/3"},
    {2, "BPSK1/2"},
    {3, "BPSK2/3"},
    {4, "BPSK3/4"},
    {5, "BPSK4/5"},
    {6, "BPSK5/6"},
    {7, "BPSK6/7"},
    {8, "BPSK7/8"},
    {21, "QPSK1/4"},
    {22, "QPSK1/3"},
    {23, "QPSK2/5"},
    {24, "QPSK1/2"},
    {25, "QPSK3/5"},
    {26, "QPSK2/3"},
    {27, "QPSK3/4"},
    {28, "QPSK4/5"},
    {29, "QPSK5/6"},
    {30, "QPSK6/7"},
    {31, "QPSK7/8"},
    {32, "QPSK8/9"},
    {33, "QPSK9/10"},
    {41, "8PSK1/3"},
    {42, "8PSK1/2"},
    {43, "8PSK2/3"},
    {44, "8PSK3/4"},
    {45, "8PSK4/5"},
    {46, "8PSK5/6"},
    {47, "8PSK6/7"},
    {48, "8PSK7/8"},
    {49, "8PSK8/9"},
    {50, "8PSK9/10"},
    {-1, ""},
};

const DbEnumEntry kCotmSpreadingFactorRows[] = {
    {0, "No Spreading"},
    {1, "COTM SF=1"},
    {2, "COTM SF=2"},
    {4, "COTM SF=4"},
    {8, "COTM SF=8"},
    {16, "COTM SF=16"},
    {-1, ""},
};

const DbEnumEntry kIdrV35ModeRows[] = {
    {0, "OFF"},
    {1, "IDR"},
    {2, "V35"},
    {-1, ""},
};

const DbEnumEntry kOnOffStateRows[] = {
    {0, "OFF"},
    {1, "ON"},
    {-1, ""},
};

const DbEnumEntry kInversionModeRows[] = {
    {0, "Normal"},
    {1, "Inverted"},
    {-1, ""},
};

const DbEnumEntry kBandSelectionRows[] = {
    {0, "Low Band"},
    {1, "High Band"},
    {-1, ""},
};

const DbEnumEntry kPolModeRows[] = {
    {0, "X-Pol Mode (19V)"},
    {1, "Co-Pol Mode (14V)"},
    {-1, ""},
};

const DbEnumEntry kBurstingStateRows[] = {
    {0, "Disabled"},
    {1, "Standby"},
    {2, "Enabled"},
    {3, "Bursting"},
    {-1, ""},
};

const DbEnumEntry kFecTypeRows[] = {
    {0, "OFF"},
    {2, "Viterbi Rate 3/4"},
    {3, "Viterbi Rate 1/2"},
    {4, "Viterbi Rate 1/3"},
    {5, "TPC-676/1024 (.66)"},
    {6, "Reed"},
    {7, "Viterbi-1/2, RS-112/126"},
    {8, "Viterbi-1/2, RS-178/194"},
    {9, "Viterbi-1/2, RS-201/219"},
    {10, "Viterbi-1/2, RS-205/225"},
    {11, "Viterbi-3/4, RS-112/126"},
    {12, "Viterbi-3/4, RS-178/194"},
    {13, "Viterbi-3/4, RS-201/219"},
    {14, "Viterbi-3/4, RS-205/225"},
    {15, "TPC-3249/4096 (.79)"},
    {16, "TCM-2/3"},
    {17, "TCM-2/3, RS-201/219"},
    {18, "TPC-2028/4096 (.49)"},
    {19, "TPC-14400/16384 (.879)"},
    {20, "TPC-546/1024 (.533)"},
    {21, "TPC-441/1024 (.431)"},
    {22, "LDPC  BCH "},
    {23, "KX4R-100bytes  (1/3)"},
    {24, "KX4R-100bytes  (1/2)"},
    {25, "KX4R-100bytes  (2/3)"},
    {26, "KX4R-100bytes  (3/4)"},
    {27, "KX4R-100bytes  (4/5)"},
    {28, "KX4R-100bytes  (5/6)"},
    {29, "KX4R-100bytes  (6/7)"},
    {30, "KX4R-100bytes  (7/8)"},
    {31, "KX4R-170bytes  (1/3)"},
    {32, "KX4R-170bytes  (1/2)"},
    {33, "KX4R-170bytes  (2/3)"},
    {34, "KX4R-170bytes  (3/4)"},
    {35, "KX4R-170bytes  (4/5)"},
    {36, "KX4R-170bytes  (5/6)"},
    {37, "KX4R-170bytes  (6/7)"},
    {38, "KX4R-170bytes  (7/8)"},
    {39, "KX4R-438bytes  (1/3)"},
    {40, "KX4R-438bytes  (1/2)"},
    {41, "KX4R-438bytes  (2/3)"},
    {42, "KX4R-438bytes  (3/4)"},
    {43, "KX4R-438bytes  (4/5)"},
    {44, "KX4R-438bytes  (5/6)"},
    {45, "KX4R-438bytes  (6/7)"},
    {46, "KX4R-438bytes  (7/8)"},
    {47, "100 byte payload"},
    {48, "170 byte payload"},
    {49, "438 byte payload"},
    {50, "not adaptive"},
    {-1, ""},
};

const DbEnumEntry kAvailabilityStateRows[] = {
    {0, "Available"},
    {1, "Unavailable"},
    {2, "Reserved"},
    {3, "Aquisition"},
    {-1, ""},
};

const DbEnumEntry kLogLevelRows[] = {
    {0, "Information"},
    {1, "Warning"},
    {2, "Error"},
    {3, "Fatal"},
    {4, "Nms"},
    // Never loaded: loading stops at the first -1.
    {-1, "All"},
    {-1, ""},
};

const DbEnumEntry kLogCategoryRows[] = {
    {0, "Gbl"},
    {1, "Evt"},
    {2, "Cpp"},
    {3, "Cps"},
    {4, "Ms"},
    {5, "Cu"},
    {6, "Dama"},
    {7, "LL"},
    {8, "Crm"},
    {9, "Cd"},
    {10, "Os"},
    {11, "Mc"},
    {12, "Cf"},
    {13, "Ut"},
    {14, "Sd"},
    {15, "Cp"},
    {16, "Cpm"},
    {17, "Time"},
    {18, "Ncp"},
    {19, "Tmt"},
    {20, "Root"},
    {21, "Mr"},
    {22, "Mif"},
    {23, "Mdm"},
    {24, "Dl"},
    {25, "Ft"},
    {26, "Pvc"},
    {27, "Conf"},
    {28, "Down"},
    {29, "Warning"},
    {30, "Up"},
    {31, "Stats"},
    {32, "Heartbeat"},
    {33, "UCP"},
    {34, "ACQ"},
    // Never loaded: loading stops at the first -1.
    {-1, "All"},
    {-1, ""},
};

const DbEnumEntry kScopeLevelRows[] = {
    {0, "Global"},
    {1, "Network"},
    {2, "Hub"},
    {3, "Remote"},
    {-1, ""},
};

const DbEnumEntry kPlatformFamilyRows[] = {
    {0, "PELLORIN"},
    {1, "PELLORIN_PLUS"},
    {2, "PELLORIN_PLUS_HLC"},
    {3, "CALVEX"},
    {4, "KELVRA"},
    {5, "PELLORIN_HLC"},
    {6, "VORNA"},
    {7, "BRIMSTAL"},
    {-1, ""},
};

const DbEnumEntry kMeshModeRows[] = {
    {0, "Non-Mesh"},
    {1, "Mesh"},
    {2, "Mesh Tx Only"},
    {-1, ""},
};

// Board model number to model name, grouped by board family; a model outside
// the three named families is "Model <number>". Device ids are parsed back from
// these names, so no value or name may occur twice, not even ignoring case, and
// every name fits the 14 characters that the board configuration reply carries.
const DbEnumEntry kQuadruneVersionTypeRows[] = {
    {103, "Yltra 103"},
    {104, "Yltra 104"},
    {105, "Yltra 105"},
    {129, "Yltra 129"},
    {132, "Yltra 132"},
    {128, "Kelvra 128"},
    {133, "Kelvra 133"},
    {139, "Vorna 139"},
    {146, "Vorna 146"},
    {147, "Vorna 147"},
    {156, "Vorna 156"},
    {157, "Vorna 157"},
    {160, "Vorna 160"},
    {0, "Model 0"},
    {1, "Model 1"},
    {18, "Model 18"},
    {19, "Model 19"},
    {20, "Model 20"},
    {21, "Model 21"},
    {22, "Model 22"},
    {23, "Model 23"},
    {24, "Model 24"},
    {25, "Model 25"},
    {26, "Model 26"},
    {29, "Model 29"},
    {31, "Model 31"},
    {32, "Model 32"},
    {33, "Model 33"},
    {34, "Model 34"},
    {35, "Model 35"},
    {36, "Model 36"},
    {37, "Model 37"},
    {40, "Model 40"},
    {42, "Model 42"},
    {44, "Model 44"},
    {45, "Model 45"},
    {47, "Model 47"},
    {49, "Model 49"},
    {50, "Model 50"},
    {100, "Model 100"},
    {101, "Model 101"},
    {102, "Model 102"},
    {134, "Model 134"},
    {135, "Model 135"},
    {140, "Model 140"},
    {141, "Model 141"},
    {143, "Model 143"},
    {144, "Model 144"},
    {145, "Model 145"},
    {148, "Model 148"},
    {149, "Model 149"},
    {150, "Model 150"},
    {151, "Model 151"},
    {152, "Model 152"},
    {153, "Model 153"},
    {154, "Model 154"},
    {161, "Model 161"},
    {163, "Model 163"},
    {164, "Model 164"},
    {1024, "Model 1024"},
    {-1, ""},
};

const DbEnumEntry kModemStackTypeRows[] = {
    {0, "Error Stack"},
    {1, "Line Card"},
    {2, "Remote"},
    {4, "Remote: Peer Mode"},
    {8, "Boot"},
    {16, "Loopback"},
    {32, "Remote: SCPC Return Mode"},
    // Never loaded: loading stops at the first -1.
    {-1, "No Modem"},
    {-1, ""},
};
// clang-format on

}  // namespace

MRV_DBENUM_DEFINE(EDvbs2Modcod, kDvbs2ModcodRows);
MRV_DBENUM_DEFINE(EPskModcod, kPskModcodRows);
MRV_DBENUM_DEFINE(ECotmSpreadingFactor, kCotmSpreadingFactorRows);
MRV_DBENUM_DEFINE(EIdrV35Mode, kIdrV35ModeRows);
MRV_DBENUM_DEFINE(EOnOffState, kOnOffStateRows);
MRV_DBENUM_DEFINE(EInversionMode, kInversionModeRows);
MRV_DBENUM_DEFINE(EBandSelection, kBandSelectionRows);
MRV_DBENUM_DEFINE(EPolMode, kPolModeRows);
MRV_DBENUM_DEFINE(EBurstingState, kBurstingStateRows);
MRV_DBENUM_DEFINE(EFecType, kFecTypeRows);
MRV_DBENUM_DEFINE(EAvailabilityState, kAvailabilityStateRows);
MRV_DBENUM_DEFINE(ELogLevel, kLogLevelRows);
MRV_DBENUM_DEFINE(ELogCategory, kLogCategoryRows);
MRV_DBENUM_DEFINE(EScopeLevel, kScopeLevelRows);
MRV_DBENUM_DEFINE(EPlatformFamily, kPlatformFamilyRows);
MRV_DBENUM_DEFINE(EMeshMode, kMeshModeRows);
MRV_DBENUM_DEFINE(EQuadruneVersionType, kQuadruneVersionTypeRows);
MRV_DBENUM_DEFINE(EModemStackType, kModemStackTypeRows);
