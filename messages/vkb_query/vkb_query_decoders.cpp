/*
 * Lists the four query message decoders in a function-local static table, so the returned span
 * stays valid after the call.
 */
#include "messages/vkb_query/vkb_query_decoders.h"

#include "messages/vkb_query/vkb_query_messages.h"

std::span<const MessageDecoder> VkbQueryMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(NmsQueryVKBMsg),
        MRV_DECODER_ROW(NmsQueryVKBRspMsg),
        MRV_DECODER_ROW(NmsQueryMcastBladeReqMsg),
        MRV_DECODER_ROW(NmsQueryMcastBladeRspMsg),
    };
    return kRows;
}
