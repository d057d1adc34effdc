/*
 * Lists one decoder row for each of the six concrete test-signal classes; the table is static
 * because the returned span only refers to it.
 */
#include "messages/test_signal/test_signal_decoders.h"

#include "messages/test_signal/test_signal_messages.h"

std::span<const MessageDecoder> TestSignalMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(PointingMsg),           MRV_DECODER_ROW(ContinuousWaveMsg),
        MRV_DECODER_ROW(ContinuousWaveRspMsg),  MRV_DECODER_ROW(ModulateCarrierMsg),
        MRV_DECODER_ROW(ModulateCarrierRspMsg), MRV_DECODER_ROW(PointingRspMsg),
    };
    return kRows;
}
