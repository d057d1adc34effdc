/*
 * Refuses release from RX-only mode while a Kestrom unit's Tx-disable input is active; the veto
 * sits in the process-wide RX-only state.
 */
#include "oob/remote/rx_only_veto.h"

#include "board/board_queries.h"
#include "board/ext_intf.h"
#include "board/state/rx_only_mode.h"

namespace Morvane {
namespace OOB {

bool KestromReleaseVeto::invoke() {
    BoardQueries* queries = GetBoardQueries();
    // The model check comes before the query, so other outdoor units are never asked.
    if (m_facade == nullptr || queries == nullptr || !queries->IsKestromModel()) return false;
    return m_facade->Odu_GetTxExtDisStatus() != 0;
}

void InstallKestromReleaseVeto(ExtIntf* facade) {
    RxOnlyModeState& state = GetRxOnlyModeState();
    if (facade == nullptr) {
        state.m_release_veto.Release();
        return;
    }
    state.m_release_veto = new KestromReleaseVeto(facade);
}

}  // namespace OOB
}  // namespace Morvane
