#include "dbenums/modcod_enums.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dbenums/db_enum_test_util.h"
#include "foundation/core/string.h"

namespace {

// The rows as the NMS database defines them, in stored order, one a line.
// clang-format off
const GoldenRow kDvbs2Modcod[] = {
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
};
const GoldenRow kPskModcod[] = {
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
};
const GoldenRow kCotmSpreadingFactor[] = {
    {0, "No Spreading"},
    {1, "COTM SF=1"},
    {2, "COTM SF=2"},
    {4, "COTM SF=4"},
    {8, "COTM SF=8"},
    {16, "COTM SF=16"},
};
const GoldenRow kIdrV35Mode[] = {
    {0, "OFF"},
    {1, "IDR"},
    {2, "V35"},
};
const GoldenRow kOnOffState[] = {
    {0, "OFF"},
    {1, "ON"},
};
const GoldenRow kInversionMode[] = {
    {0, "Normal"},
    {1, "Inverted"},
};
const GoldenRow kBandSelection[] = {
    {0, "Low Band"},
    {1, "High Band"},
};
const GoldenRow kPolMode[] = {
    {0, "X-Pol Mode (19V)"},
    {1, "Co-Pol Mode (14V)"},
};
const GoldenRow kBurstingState[] = {
    {0, "Disabled"},
    {1, "Standby"},
    {2, "Enabled"},
    {3, "Bursting"},
};
const GoldenRow kFecType[] = {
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
};
const GoldenRow kAvailabilityState[] = {
    {0, "Available"},
    {1, "Unavailable"},
    {2, "Reserved"},
    {3, "Aquisition"},
};
const GoldenRow kLogLevel[] = {
    {0, "Information"},
    {1, "Warning"},
    {2, "Error"},
    {3, "Fatal"},
    {4, "Nms"},
};
const GoldenRow kLogCategory[] = {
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
};
const GoldenRow kScopeLevel[] = {
    {0, "Global"},
    {1, "Network"},
    {2, "Hub"},
    {3, "Remote"},
};
const GoldenRow kPlatformFamily[] = {
    {0, "PELLORIN"},
    {1, "PELLORIN_PLUS"},
    {2, "PELLORIN_PLUS_HLC"},
    {3, "CALVEX"},
    {4, "KELVRA"},
    {5, "PELLORIN_HLC"},
    {6, "VORNA"},
    {7, "BRIMSTAL"},
};
const GoldenRow kMeshMode[] = {
    {0, "Non-Mesh"},
    {1, "Mesh"},
    {2, "Mesh Tx Only"},
};
const GoldenRow kModemStackType[] = {
    {0, "Error Stack"},
    {1, "Line Card"},
    {2, "Remote"},
    {4, "Remote: Peer Mode"},
    {8, "Boot"},
    {16, "Loopback"},
    {32, "Remote: SCPC Return Mode"},
};
// clang-format on

}  // namespace

TEST(ModcodEnumsTest, Dvbs2Modcod) { ExpectTableMatches<EDvbs2Modcod>(kDvbs2Modcod); }
TEST(ModcodEnumsTest, PskModcod) { ExpectTableMatches<EPskModcod>(kPskModcod); }
TEST(ModcodEnumsTest, CotmSpreadingFactor) {
    ExpectTableMatches<ECotmSpreadingFactor>(kCotmSpreadingFactor);
}
TEST(ModcodEnumsTest, IdrV35Mode) { ExpectTableMatches<EIdrV35Mode>(kIdrV35Mode); }
TEST(ModcodEnumsTest, OnOffState) { ExpectTableMatches<EOnOffState>(kOnOffState); }
TEST(ModcodEnumsTest, InversionMode) { ExpectTableMatches<EInversionMode>(kInversionMode); }
TEST(ModcodEnumsTest, BandSelection) { ExpectTableMatches<EBandSelection>(kBandSelection); }
TEST(ModcodEnumsTest, PolMode) { ExpectTableMatches<EPolMode>(kPolMode); }
TEST(ModcodEnumsTest, BurstingState) { ExpectTableMatches<EBurstingState>(kBurstingState); }
TEST(ModcodEnumsTest, FecType) { ExpectTableMatches<EFecType>(kFecType); }
TEST(ModcodEnumsTest, AvailabilityState) {
    ExpectTableMatches<EAvailabilityState>(kAvailabilityState);
}
TEST(ModcodEnumsTest, LogLevel) { ExpectTableMatches<ELogLevel>(kLogLevel); }
TEST(ModcodEnumsTest, LogCategory) { ExpectTableMatches<ELogCategory>(kLogCategory); }
TEST(ModcodEnumsTest, ScopeLevel) { ExpectTableMatches<EScopeLevel>(kScopeLevel); }
TEST(ModcodEnumsTest, PlatformFamily) { ExpectTableMatches<EPlatformFamily>(kPlatformFamily); }
TEST(ModcodEnumsTest, MeshMode) { ExpectTableMatches<EMeshMode>(kMeshMode); }
TEST(ModcodEnumsTest, ModemStackType) { ExpectTableMatches<EModemStackType>(kModemStackType); }

TEST(ModcodEnumsTest, EveryTableIsUniqueAndEndsBeforeTheEndRow) {
    ExpectUniqueAndClosed<EDvbs2Modcod>("EDvbs2Modcod");
    ExpectUniqueAndClosed<EPskModcod>("EPskModcod");
    ExpectUniqueAndClosed<ECotmSpreadingFactor>("ECotmSpreadingFactor");
    ExpectUniqueAndClosed<EIdrV35Mode>("EIdrV35Mode");
    ExpectUniqueAndClosed<EOnOffState>("EOnOffState");
    ExpectUniqueAndClosed<EInversionMode>("EInversionMode");
    ExpectUniqueAndClosed<EBandSelection>("EBandSelection");
    ExpectUniqueAndClosed<EPolMode>("EPolMode");
    ExpectUniqueAndClosed<EBurstingState>("EBurstingState");
    ExpectUniqueAndClosed<EFecType>("EFecType");
    ExpectUniqueAndClosed<EAvailabilityState>("EAvailabilityState");
    ExpectUniqueAndClosed<ELogLevel>("ELogLevel");
    ExpectUniqueAndClosed<ELogCategory>("ELogCategory");
    ExpectUniqueAndClosed<EScopeLevel>("EScopeLevel");
    ExpectUniqueAndClosed<EPlatformFamily>("EPlatformFamily");
    ExpectUniqueAndClosed<EMeshMode>("EMeshMode");
    ExpectUniqueAndClosed<EQuadruneVersionType>("EQuadruneVersionType");
    ExpectUniqueAndClosed<EModemStackType>("EModemStackType");
}

TEST(ModcodEnumsTest, GapsHaveNoName) {
    std::vector<int32_t> psk_gaps;
    for (int32_t v = 9; v <= 20; ++v) psk_gaps.push_back(v);
    for (int32_t v = 34; v <= 40; ++v) psk_gaps.push_back(v);
    ExpectNoRows<EDvbs2Modcod>({28});
    ExpectNoRows<EPskModcod>(psk_gaps);
    ExpectNoRows<ECotmSpreadingFactor>({3, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15});
    ExpectNoRows<EFecType>({1});
    ExpectNoRows<EModemStackType>({3});
}

TEST(ModcodEnumsTest, ReceiveDisplayOfTheEmptyMaximum) {
    // An empty MODCOD mask reports 28, which has no row: no display row
    // (0 to 27, all named) can match its empty name.
    const std::string none = DbEnum<EDvbs2Modcod>::NameOf(28);
    EXPECT_EQ(none, "");
    for (int32_t v = 0; v <= 27; ++v) EXPECT_NE(DbEnum<EDvbs2Modcod>::NameOf(v), none) << v;
}

TEST(ModcodEnumsTest, ExactAndCaseFreeMatching) {
    EXPECT_EQ(DbEnum<EDvbs2Modcod>::ValueOf("qpsk-1/4"), -1);
    EXPECT_EQ(DbEnum<EDvbs2Modcod>::ValueOfNoCase("qpsk-1/4", kFallback), 0);

    // Blanks count: two between the words and one at the end.
    EXPECT_EQ(DbEnum<EFecType>::ValueOf("LDPC  BCH "), 22);
    EXPECT_EQ(DbEnum<EFecType>::ValueOfNoCase("ldpc  bch ", kFallback), 22);
    for (const char* near : {"LDPC BCH ", "LDPC  BCH", "LDPC BCH"}) {
        SCOPED_TRACE(near);
        EXPECT_EQ(DbEnum<EFecType>::ValueOf(near), -1);
        EXPECT_EQ(DbEnum<EFecType>::ValueOfNoCase(near, kFallback), kFallback);
    }
    EXPECT_EQ(DbEnum<EFecType>::ValueOf("KX4R-170bytes  (2/3)"), 33);
    EXPECT_EQ(DbEnum<EFecType>::ValueOf("KX4R-170bytes (2/3)"), -1);
    EXPECT_EQ(DbEnum<EAvailabilityState>::ValueOf("Aquisition"), 3);
    EXPECT_EQ(DbEnum<EAvailabilityState>::ValueOf("Acquisition"), -1);
}

TEST(ModcodEnumsTest, TransmitFecHelpNamesEveryKx4rCode) {
    // The help prints 23 to 46: eight rates for each payload size.
    const char* sizes[] = {"100", "170", "438"};
    const char* rates[] = {"1/3", "1/2", "2/3", "3/4", "4/5", "5/6", "6/7", "7/8"};
    int32_t value = 23;
    for (const char* size : sizes) {
        for (const char* rate : rates) {
            const std::string expected = std::string("KX4R-") + size + "bytes  (" + rate + ")";
            EXPECT_EQ(DbEnum<EFecType>::NameOf(value), expected) << value;
            ++value;
        }
    }
}

TEST(ModcodEnumsTest, EachInstanceAnswersFromItsOwnRows) {
    EXPECT_EQ(DbEnum<EIdrV35Mode>::ValueOf("OFF"), 0);
    EXPECT_EQ(DbEnum<EOnOffState>::ValueOf("OFF"), 0);
    EXPECT_EQ(DbEnum<EFecType>::ValueOf("OFF"), 0);
    EXPECT_EQ(DbEnum<EOnOffState>::ValueOf("IDR"), -1);
    EXPECT_EQ(DbEnum<ELogLevel>::ValueOf("Warning"), 1);
    EXPECT_EQ(DbEnum<ELogCategory>::ValueOf("Warning"), 29);
    EXPECT_EQ(DbEnum<EScopeLevel>::ValueOf("Remote"), 3);
    EXPECT_EQ(DbEnum<EModemStackType>::ValueOf("Remote"), 2);
    EXPECT_EQ(DbEnum<EModemStackType>::ValueOfNoCase("remote: peer mode", kFallback), 4);
}

TEST(ModcodEnumsTest, NamedMinusOneRowsAreNeverLoaded) {
    EXPECT_STREQ(DbEnum<ELogLevel>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<ELogLevel>::ValueOf("All"), -1);
    EXPECT_EQ(DbEnum<ELogLevel>::ValueOfNoCase("All", kFallback), kFallback);
    EXPECT_EQ(DbEnum<ELogLevel>::Count(), 5u);

    EXPECT_STREQ(DbEnum<ELogCategory>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<ELogCategory>::ValueOf("All"), -1);
    EXPECT_EQ(DbEnum<ELogCategory>::ValueOfNoCase("all", kFallback), kFallback);
    EXPECT_EQ(DbEnum<ELogCategory>::Count(), 35u);

    EXPECT_EQ(DbEnum<EModemStackType>::Count(), 7u);
    EXPECT_STREQ(DbEnum<EModemStackType>::NameOf(-1), "");
    EXPECT_EQ(DbEnum<EModemStackType>::ValueOf("No Modem"), -1);
    EXPECT_EQ(DbEnum<EModemStackType>::ValueOfNoCase("No Modem", kFallback), kFallback);
}

// Board model names.

namespace {

// Models whose family the board record knows, and the family's name.
struct FamilyModels {
    const char* family;
    std::vector<int32_t> models;
};
const FamilyModels kFamilies[] = {
    {"Yltra", {103, 104, 105, 129, 132}},
    {"Kelvra", {128, 133}},
    {"Vorna", {139, 146, 147, 156, 157, 160}},
};

// Every model that the model helpers answer for by name.
const int32_t kHelperModels[] = {104, 105, 128, 129, 132, 133, 139, 140, 141,
                                 143, 144, 145, 146, 147, 148, 149, 150, 151,
                                 152, 153, 154, 156, 157, 160, 161, 163, 164};

// Every model that the start-up role check and the capability queries name.
const int32_t kBoardModels[] = {0,   1,   18,  19,  20,  21,  22,  23,  24,  25,  26,
                                29,  31,  32,  33,  34,  35,  36,  37,  40,  42,  44,
                                45,  47,  49,  50,  100, 101, 102, 103, 104, 105, 128,
                                129, 132, 133, 134, 135, 146, 147, 156, 157, 160};

bool HasModel(int32_t model) {
    for (const auto& entry : DbEnum<EQuadruneVersionType>::Entries()) {
        if (entry.first == model) return true;
    }
    return false;
}

}  // namespace

TEST(QuadruneVersionTypeTest, SixtyModelsOutOfOrderWithinRange) {
    const auto& entries = DbEnum<EQuadruneVersionType>::Entries();
    ASSERT_EQ(DbEnum<EQuadruneVersionType>::Count(), 60u);
    ASSERT_EQ(DbEnum<EQuadruneVersionType>::Names().size(), 60u);
    bool ascending = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_GE(entries[i].first, 0);
        EXPECT_LE(entries[i].first, 1024);
        EXPECT_FALSE(entries[i].second.empty());
        // The board configuration reply carries at most 14 characters.
        EXPECT_LE(entries[i].second.size(), 14u) << entries[i].second;
        EXPECT_EQ(DbEnum<EQuadruneVersionType>::Names()[i], entries[i].second);
        if (i > 0 && entries[i - 1].first > entries[i].first) ascending = false;
    }
    EXPECT_FALSE(ascending);
    ExpectUniqueIgnoringCase<EQuadruneVersionType>();
}

TEST(QuadruneVersionTypeTest, EveryRowRoundTrips) {
    for (const auto& entry : DbEnum<EQuadruneVersionType>::Entries()) {
        SCOPED_TRACE(entry.second);
        EXPECT_EQ(DbEnum<EQuadruneVersionType>::NameOf(entry.first), entry.second);
        EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOf(entry.second.c_str()), entry.first);
        EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOfNoCase(
                      db_enum_test::Recase(entry.second.c_str(), true).c_str(), kFallback),
                  entry.first);
    }
}

TEST(QuadruneVersionTypeTest, FamilyModelsCarryTheFamilyName) {
    for (const FamilyModels& family : kFamilies) {
        for (int32_t model : family.models) {
            const std::string expected = std::string(family.family) + " " + std::to_string(model);
            EXPECT_EQ(DbEnum<EQuadruneVersionType>::NameOf(model), expected);
        }
    }
    EXPECT_STREQ(DbEnum<EQuadruneVersionType>::NameOf(100), "Model 100");
    EXPECT_STREQ(DbEnum<EQuadruneVersionType>::NameOf(150), "Model 150");
    EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOf("Kelvra 133"), 133);
    EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOf("kelvra 133"), -1);
    EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOf("Kelvra"), -1);
}

TEST(QuadruneVersionTypeTest, EveryNamedModelHasARow) {
    for (int32_t model : kHelperModels) EXPECT_TRUE(HasModel(model)) << model;
    for (int32_t model : kBoardModels) EXPECT_TRUE(HasModel(model)) << model;
    // The short device-id form reserves type 1024.
    EXPECT_TRUE(HasModel(1024));

    // Whatever a helper singles out must be nameable too.
    for (int32_t v = 0; v <= 1100; ++v) {
        const auto model = static_cast<EQuadruneVersionType>(v);
        if (IsModelSetAOrB(model) || IsModelSetC(model) || IsModelSetD(model) ||
            GetModelTopBit(model) == 26 || GetModelTopBitAny(model) == 26) {
            EXPECT_TRUE(HasModel(v)) << v;
        }
    }
}

TEST(QuadruneVersionTypeTest, UnknownModels) {
    const Morvane::string fallback("?");
    for (int32_t model : {-1, 2, 99, 155, 165, 291, 1023, 1025}) {
        SCOPED_TRACE(model);
        EXPECT_STREQ(DbEnum<EQuadruneVersionType>::NameOf(model), "");
        EXPECT_EQ(DbEnum<EQuadruneVersionType>::NameOf(model, fallback), fallback.c_str());
    }
    EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOf(""), -1);
    EXPECT_EQ(DbEnum<EQuadruneVersionType>::ValueOf("Model 99"), -1);
}
