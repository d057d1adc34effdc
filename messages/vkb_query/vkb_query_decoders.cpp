#include "messages/vkb_query/vkb_query_decoders.h"

#include "messages/vkb_query/vkb_query_messages.h"

std::span<const MessageDecoder> VkbQueryMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {NmsQueryVKBMsg::kType, "NmsQueryVKBMsg", DecodeReceivedAs<NmsQueryVKBMsg>},
        {NmsQueryVKBRspMsg::kType, "NmsQueryVKBRspMsg", DecodeReceivedAs<NmsQueryVKBRspMsg>},
        {NmsQueryMcastBladeReqMsg::kType, "NmsQueryMcastBladeReqMsg",
         DecodeReceivedAs<NmsQueryMcastBladeReqMsg>},
        {NmsQueryMcastBladeRspMsg::kType, "NmsQueryMcastBladeRspMsg",
         DecodeReceivedAs<NmsQueryMcastBladeRspMsg>},
    };
    return kRows;
}
