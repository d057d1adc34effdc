#include "tx/scpc/vorna_scpc_tx_ctrl.h"

#include "board/device_ids.h"
#include "board/event_args.h"
#include "board/event_codes.h"

namespace Morvane {

bool VornaScpcTxCtrl::LoadFamilyOptionsLate(Options* options) { return LoadFamilyOptions(options); }

void VornaScpcTxCtrl::ProgramSynthesizer() {
    EventArgs::Word word{m_ref_clock};
    Send(E_Event_ADRF_SetTxRefClk, DEV_TX_ADRF6755, &word);
    Send(E_Event_ADRF_Init, DEV_TX_ADRF6755, nullptr);
    word.m_value = m_tx_frequency;
    Send(E_Event_ADRF_ProgramSynthesizer, DEV_TX_ADRF6755, &word);
}

}  // namespace Morvane
