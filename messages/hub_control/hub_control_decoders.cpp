#include "messages/hub_control/hub_control_decoders.h"

#include "messages/hub_control/hub_control_messages.h"

namespace {

const MessageDecoder kRows[] = {
    {StopTxMsg::kType, "StopTxMsg", DecodeReceivedAs<StopTxMsg>},
    {ResetMsg::kType, "ResetMsg", DecodeReceivedAs<ResetMsg>},
    {PanicMsg::kType, "PanicMsg", DecodeReceivedAs<PanicMsg>},
    {FlashDACMsg::kType, "FlashDACMsg", DecodeReceivedAs<FlashDACMsg>},
    {ENCMsg::kType, "ENCMsg", DecodeReceivedAs<ENCMsg>},
    {TxODUMsg::kType, "TxODUMsg", DecodeReceivedAs<TxODUMsg>},
    {RxODUMsg::kType, "RxODUMsg", DecodeReceivedAs<RxODUMsg>},
    {CrossPolTestMsg::kType, "CrossPolTestMsg", DecodeReceivedAs<CrossPolTestMsg>},
    {TxPowerMsg::kType, "TxPowerMsg", DecodeReceivedAs<TxPowerMsg>},
    {RouterPriorityMsg::kType, "RouterPriorityMsg", DecodeReceivedAs<RouterPriorityMsg>},
    {TxFrequencyMsg::kType, "TxFrequencyMsg", DecodeReceivedAs<TxFrequencyMsg>},
    {TxFrequencyRspMsg::kType, "TxFrequencyRspMsg", DecodeReceivedAs<TxFrequencyRspMsg>},
    {TxSymbolRateMsg::kType, "TxSymbolRateMsg", DecodeReceivedAs<TxSymbolRateMsg>},
    {TxSymbolRateRspMsg::kType, "TxSymbolRateRspMsg", DecodeReceivedAs<TxSymbolRateRspMsg>},
    {TxParamsRspMsg::kType, "TxParamsRspMsg", DecodeReceivedAs<TxParamsRspMsg>},
    {RmtLanStatusMsg::kType, "RmtLanStatusMsg", DecodeReceivedAs<RmtLanStatusMsg>},
    {BeamSwitchMessage::kType, "BeamSwitchMessage", DecodeReceivedAs<BeamSwitchMessage>},
    {SbcRmtHelloMsg::kType, "SbcRmtHelloMsg", DecodeReceivedAs<SbcRmtHelloMsg>},
};

}  // namespace

std::span<const MessageDecoder> HubControlMessageDecoders() { return kRows; }
