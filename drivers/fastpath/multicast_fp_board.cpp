/*
 * Turns the fast path's hardware requests into calls on the board facade, moving the receiver flag
 * from the first argument to the last. The board family and the second demodulator's state come
 * from the board query object instead, which is looked up again on each call, so installing or
 * removing it takes effect at once.
 */
#include "drivers/fastpath/multicast_fp_board.h"

#include "board/board_queries.h"
#include "board/ext_intf.h"

namespace Morvane {

bool BoardMulticastFpHardware::SetMcastCtrl(bool second, uint32_t base, uint32_t bitmap,
                                            bool enable) {
    return m_facade->SetMcastCtrl(base, bitmap, enable, second);
}

bool BoardMulticastFpHardware::SetMcastCtrlQueue(bool second, bool on) {
    return m_facade->SetMcastCtrlQueue(on ? 1 : 0, second);
}

uint32_t BoardMulticastFpHardware::GetMcastTotalCnt(bool second) {
    return m_facade->GetMcastTotalCnt(second);
}

uint32_t BoardMulticastFpHardware::GetMcastRmtCnt(bool second) {
    return m_facade->GetMcastRmtCnt(second);
}

uint32_t BoardMulticastFpHardware::ResetMcastTotalCnt(bool second) {
    // The facade's result is folded to 1 or 0, so a caller gets the outcome of the reset and not a
    // count.
    return m_facade->ResetMcastTotalCnt(second) ? 1 : 0;
}

uint32_t BoardMulticastFpHardware::ResetMcastRmtCnt(bool second) {
    return m_facade->ResetMcastRmtCnt(second) ? 1 : 0;
}

void BoardMulticastFpHardware::SetMcFpEncryption(bool second, bool on) {
    m_facade->SetMcFpEncFlag(on, second);
}

uint32_t BoardMulticastFpHardware::GetProductMode() { return m_facade->GetProductMode(); }

int BoardMulticastFpHardware::GetBoardFamily() {
    const BoardQueries* queries = GetBoardQueries();
    // Family 0 stands for no answer.
    return queries != nullptr ? queries->GetBoardFamily() : 0;
}

bool BoardMulticastFpHardware::IsDemod2Active() {
    const BoardQueries* queries = GetBoardQueries();
    return queries != nullptr && queries->IsDemod2Active();
}

}  // namespace Morvane
