#include "tx/scpc/kelvra_scpc_tx_ctrl.h"

#include <cmath>

#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "tx/ctrl/tx_config.h"

namespace Morvane {

bool KelvraScpcTxCtrl::LoadFamilyOptionsLate(Options* options) {
    Group* odu = options ? options->FindGroup("ODU") : nullptr;
    if (odu) odu->m_used = 1;
    uint32_t mhz = 10;
    GroupGetULong(odu, "odu_tx_clk_ref", mhz, 10u);
    m_ref_clock = mhz * 1000000u;
    EventArgs::Word clock{m_ref_clock};
    Send(E_Event_LFC_SetTxRefClock, DEV_TX_LFC, &clock);
    return true;
}

void KelvraScpcTxCtrl::GetUcpPhaseIncFreq(double& out) {
    uint32_t lsb = 0;
    if (m_config) {
        m_config->GetUcpPhaseIncMsb();  // read for its side of the latch; only the LSB counts
        lsb = m_config->GetUcpPhaseIncLsb();
    }
    EventArgs::Word clock;
    Send(E_Event_GetClockDDS, DEV_TX_DDS, &clock);
    out = std::ldexp(static_cast<double>(static_cast<int32_t>(lsb)) * clock.m_value, -28);
}

void KelvraScpcTxCtrl::ProgramSynthesizer() {
    EventArgs::Word word{m_ref_clock};
    Send(E_Event_SetRefClock, DEV_TX_SYNTH, &word);
    word.m_value = m_tx_frequency;
    Send(E_Event_ProgSynth, DEV_TX_SYNTH, &word);
}

}  // namespace Morvane
