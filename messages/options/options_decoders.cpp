#include "messages/options/options_decoders.h"

#include "messages/options/compressed_options_data_msg.h"
#include "messages/options/options_messages.h"

std::span<const MessageDecoder> OptionsMessageDecoders() {
    using Morvane::CompressedOptionsDataMsg;
    static const MessageDecoder kRows[] = {
        {Message::kNoType, "CompressedOptionsDataMsg", DecodeReceivedAs<CompressedOptionsDataMsg>},
        {OptionsDataMsg::kType, "OptionsDataMsg", DecodeReceivedAs<OptionsDataMsg>},
        {OptionsDownloadRspMsg::kType, "OptionsDownloadRspMsg",
         DecodeReceivedAs<OptionsDownloadRspMsg>},
        {NmsOptionsReqMsg::kType, "NmsOptionsReqMsg", DecodeReceivedAs<NmsOptionsReqMsg>},
        {VKBOptionsDataMsg::kType, "VKBOptionsDataMsg", DecodeReceivedAs<VKBOptionsDataMsg>},
        {VKBOptionsRspMsg::kType, "VKBOptionsRspMsg", DecodeReceivedAs<VKBOptionsRspMsg>},
        {QuarnOptUpdateMsg::kType, "QuarnOptUpdateMsg", DecodeReceivedAs<QuarnOptUpdateMsg>},
        {QuarnOptUpdateRspMsg::kType, "QuarnOptUpdateRspMsg",
         DecodeReceivedAs<QuarnOptUpdateRspMsg>},
        {QuarnOptRequestMsg::kType, "QuarnOptRequestMsg", DecodeReceivedAs<QuarnOptRequestMsg>},
        {QuarnOptRequestRspMsg::kType, "QuarnOptRequestRspMsg",
         DecodeReceivedAs<QuarnOptRequestRspMsg>},
        {QuarnNmsHeartbeatMsg::kType, "QuarnNmsHeartbeatMsg",
         DecodeReceivedAs<QuarnNmsHeartbeatMsg>},
        {ZEVNmsHeartbeatMsg::kType, "ZEVNmsHeartbeatMsg", DecodeReceivedAs<ZEVNmsHeartbeatMsg>},
    };
    return kRows;
}
