#include "rx/inroute_burst_params.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/options/options.h"

namespace Morvane {
namespace {

struct Sizes {
    int32_t m_fp;
    int32_t m_ft;
    int32_t m_wt;
};

TEST(InrouteBurstParams, PayloadTableByBlockSize) {
    struct Case {
        uint32_t m_block;
        Sizes m_plain;
        Sizes m_transec;
    };
    const Case cases[] = {
        {100, {98, 100, 0}, {78, 84, 0}},    {170, {168, 172, 0}, {142, 156, 6}},
        {438, {436, 440, 0}, {414, 424, 2}}, {250, {98, 100, 0}, {98, 100, 0}},
        {0, {98, 100, 0}, {98, 100, 0}},     {1, {98, 100, 0}, {98, 100, 0}},
        {171, {98, 100, 0}, {98, 100, 0}},
    };
    for (const Case& c : cases) {
        const InrouteBurstPayload plain = InrouteBurstPayloadOf(c.m_block, false);
        EXPECT_EQ(plain.m_fp, c.m_plain.m_fp) << c.m_block;
        EXPECT_EQ(plain.m_ft, c.m_plain.m_ft) << c.m_block;
        EXPECT_EQ(plain.m_wt, c.m_plain.m_wt) << c.m_block;
        const InrouteBurstPayload transec = InrouteBurstPayloadOf(c.m_block, true);
        EXPECT_EQ(transec.m_fp, c.m_transec.m_fp) << c.m_block;
        EXPECT_EQ(transec.m_ft, c.m_transec.m_ft) << c.m_block;
        EXPECT_EQ(transec.m_wt, c.m_transec.m_wt) << c.m_block;
    }
}

TEST(InrouteBurstParams, FirmwareTransecOnlyUnderEncFlag) {
    struct Case {
        const char* m_enc_flag;  // null: key absent
        const char* m_firmware;  // null: key absent
        bool m_want;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {"0", "1", false},    {"1", nullptr, true}, {"1", "1", true},
        {"1", "0", false},         {"2", nullptr, true}, {"junk", "1", false},
    };
    for (const Case& c : cases) {
        Options options;
        options.GetGroup("TRANSEC", true);
        if (c.m_enc_flag) options.SetValue("TRANSEC", "enc_flag", c.m_enc_flag);
        if (c.m_firmware) options.SetValue("TRANSEC", "inroute_firmware_transec", c.m_firmware);
        EXPECT_EQ(InrouteFirmwareTransec(&options), c.m_want)
            << (c.m_enc_flag ? c.m_enc_flag : "-") << " " << (c.m_firmware ? c.m_firmware : "-");
    }
    Options empty;
    EXPECT_FALSE(InrouteFirmwareTransec(&empty));
    EXPECT_FALSE(InrouteFirmwareTransec(nullptr));
}

TEST(InrouteBurstParams, SizesOfTheInrouteFecType) {
    struct Case {
        int32_t m_fec_type;
        Sizes m_plain;
        Sizes m_transec;
    };
    const Case cases[] = {
        {23, {98, 100, 0}, {78, 84, 0}},     // 100-byte block, 1/3
        {30, {98, 100, 0}, {78, 84, 0}},     // 100-byte block, 7/8
        {47, {98, 100, 0}, {78, 84, 0}},     // 100-byte block without a rate
        {31, {168, 172, 0}, {142, 156, 6}},  // 170-byte block
        {38, {168, 172, 0}, {142, 156, 6}}, {48, {168, 172, 0}, {142, 156, 6}},
        {39, {436, 440, 0}, {414, 424, 2}},  // 438-byte block
        {46, {436, 440, 0}, {414, 424, 2}}, {49, {436, 440, 0}, {414, 424, 2}},
        {5, {98, 100, 0}, {98, 100, 0}},  // a turbo code: no block of the table
        {0, {98, 100, 0}, {98, 100, 0}},    {-1, {98, 100, 0}, {98, 100, 0}},
        {50, {98, 100, 0}, {98, 100, 0}},
    };
    Options plain;
    Options transec;
    transec.SetValue("TRANSEC", "enc_flag", "1");
    for (const Case& c : cases) {
        int32_t fp = -1, ft = -1, wt = -1;
        GetInrouteBurstParams(&plain, c.m_fec_type, fp, ft, wt);
        EXPECT_EQ(fp, c.m_plain.m_fp) << c.m_fec_type;
        EXPECT_EQ(ft, c.m_plain.m_ft) << c.m_fec_type;
        EXPECT_EQ(wt, c.m_plain.m_wt) << c.m_fec_type;
        GetInrouteBurstParams(&transec, c.m_fec_type, fp, ft, wt);
        EXPECT_EQ(fp, c.m_transec.m_fp) << c.m_fec_type;
        EXPECT_EQ(ft, c.m_transec.m_ft) << c.m_fec_type;
        EXPECT_EQ(wt, c.m_transec.m_wt) << c.m_fec_type;
    }
}

TEST(InrouteBurstParams, FirmwareWithoutTransecFramingGivesThePlainSizes) {
    Options options;
    options.SetValue("TRANSEC", "enc_flag", "1");
    options.SetValue("TRANSEC", "inroute_firmware_transec", "0");
    int32_t fp = 0, ft = 0, wt = 0;
    GetInrouteBurstParams(&options, 31, fp, ft, wt);
    EXPECT_EQ(fp, 168);
    EXPECT_EQ(ft, 172);
    EXPECT_EQ(wt, 0);
    GetInrouteBurstParams(nullptr, 39, fp, ft, wt);
    EXPECT_EQ(fp, 436);
    EXPECT_EQ(ft, 440);
    EXPECT_EQ(wt, 0);
}

}  // namespace
}  // namespace Morvane
