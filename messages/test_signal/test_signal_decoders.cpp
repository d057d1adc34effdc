#include "messages/test_signal/test_signal_decoders.h"

#include "messages/test_signal/test_signal_messages.h"

std::span<const MessageDecoder> TestSignalMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {PointingMsg::kType, "PointingMsg", DecodeReceivedAs<PointingMsg>},
        {ContinuousWaveMsg::kType, "ContinuousWaveMsg", DecodeReceivedAs<ContinuousWaveMsg>},
        {ContinuousWaveRspMsg::kType, "ContinuousWaveRspMsg",
         DecodeReceivedAs<ContinuousWaveRspMsg>},
        {ModulateCarrierMsg::kType, "ModulateCarrierMsg", DecodeReceivedAs<ModulateCarrierMsg>},
        {ModulateCarrierRspMsg::kType, "ModulateCarrierRspMsg",
         DecodeReceivedAs<ModulateCarrierRspMsg>},
        {PointingRspMsg::kType, "PointingRspMsg", DecodeReceivedAs<PointingRspMsg>},
    };
    return kRows;
}
