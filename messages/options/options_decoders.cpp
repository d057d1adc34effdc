#include "messages/options/options_decoders.h"

#include "messages/options/compressed_options_data_msg.h"
#include "messages/options/options_messages.h"

std::span<const MessageDecoder> OptionsMessageDecoders() {
    using Morvane::CompressedOptionsDataMsg;
    static const MessageDecoder kRows[] = {
        // Coded without a header, so it has no type to be found by.
        {Message::kNoType, "CompressedOptionsDataMsg", DecodeReceivedAs<CompressedOptionsDataMsg>},
        MRV_DECODER_ROW(OptionsDataMsg),
        MRV_DECODER_ROW(OptionsDownloadRspMsg),
        MRV_DECODER_ROW(NmsOptionsReqMsg),
        MRV_DECODER_ROW(VKBOptionsDataMsg),
        MRV_DECODER_ROW(VKBOptionsRspMsg),
        MRV_DECODER_ROW(QuarnOptUpdateMsg),
        MRV_DECODER_ROW(QuarnOptUpdateRspMsg),
        MRV_DECODER_ROW(QuarnOptRequestMsg),
        MRV_DECODER_ROW(QuarnOptRequestRspMsg),
        MRV_DECODER_ROW(QuarnNmsHeartbeatMsg),
        MRV_DECODER_ROW(ZEVNmsHeartbeatMsg),
    };
    return kRows;
}
