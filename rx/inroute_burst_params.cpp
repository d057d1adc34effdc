#include "rx/inroute_burst_params.h"

#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "rx/phy/phy_tables.h"

namespace Morvane {

InrouteBurstPayload InrouteBurstPayloadOf(uint32_t block_size, bool transec_firmware) {
    struct Row {
        uint32_t m_block;
        InrouteBurstPayload m_plain;
        InrouteBurstPayload m_transec;
    };
    static const Row kRows[] = {
        {100, {98, 100, 0}, {78, 84, 0}},
        {170, {168, 172, 0}, {142, 156, 6}},
        {438, {436, 440, 0}, {414, 424, 2}},
    };
    for (const Row& row : kRows) {
        if (row.m_block == block_size) return transec_firmware ? row.m_transec : row.m_plain;
    }
    return kRows[0].m_plain;
}

bool InrouteFirmwareTransec(Options* options) {
    Group* group = options ? options->FindGroup("TRANSEC") : nullptr;
    bool enc_flag = false;
    GroupGetBool(group, "enc_flag", enc_flag, false);
    if (!enc_flag) return false;
    bool firmware = true;
    GroupGetBool(group, "inroute_firmware_transec", firmware, true);
    return firmware;
}

void GetInrouteBurstParams(Options* options, int32_t fec_type, int32_t& fp, int32_t& ft,
                           int32_t& wt) {
    const FecParams fec = FecTypeParams(fec_type);
    const uint32_t block = fec.m_block_bytes > 0 ? static_cast<uint32_t>(fec.m_block_bytes) : 0;
    const InrouteBurstPayload payload =
        InrouteBurstPayloadOf(block, InrouteFirmwareTransec(options));
    fp = payload.m_fp;
    ft = payload.m_ft;
    wt = payload.m_wt;
}

}  // namespace Morvane
