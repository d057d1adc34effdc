/*
 * Lists the hub control message classes as decoder rows and hands the table out as a read-only
 * view. The shared base OduSwitchMsg has no row; TxODUMsg and RxODUMsg each have their own.
 */
#include "messages/hub_control/hub_control_decoders.h"

#include "messages/hub_control/hub_control_messages.h"

namespace {

const MessageDecoder kRows[] = {
    MRV_DECODER_ROW(StopTxMsg),
    MRV_DECODER_ROW(ResetMsg),
    MRV_DECODER_ROW(PanicMsg),
    MRV_DECODER_ROW(FlashDACMsg),
    MRV_DECODER_ROW(ENCMsg),
    MRV_DECODER_ROW(TxODUMsg),
    MRV_DECODER_ROW(RxODUMsg),
    MRV_DECODER_ROW(CrossPolTestMsg),
    MRV_DECODER_ROW(TxPowerMsg),
    MRV_DECODER_ROW(RouterPriorityMsg),
    MRV_DECODER_ROW(TxFrequencyMsg),
    MRV_DECODER_ROW(TxFrequencyRspMsg),
    MRV_DECODER_ROW(TxSymbolRateMsg),
    MRV_DECODER_ROW(TxSymbolRateRspMsg),
    MRV_DECODER_ROW(TxParamsRspMsg),
    MRV_DECODER_ROW(RmtLanStatusMsg),
    MRV_DECODER_ROW(BeamSwitchMessage),
    MRV_DECODER_ROW(SbcRmtHelloMsg),
};

}  // namespace

// The span does not own the rows. It stays valid because kRows has static storage.
std::span<const MessageDecoder> HubControlMessageDecoders() { return kRows; }
