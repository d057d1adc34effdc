#include "messages/info_request/info_request_decoders.h"

#include "messages/info_request/info_request_messages.h"

std::span<const MessageDecoder> InfoRequestMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {NmsInfoRequestDataMsg::kType, "NmsInfoRequestDataMsg",
         DecodeReceivedAs<NmsInfoRequestDataMsg>},
        {NmsInfoRequestRspMsg::kType, "NmsInfoRequestRspMsg",
         DecodeReceivedAs<NmsInfoRequestRspMsg>},
        {NmsInfoRequestQueryMsg::kType, "NmsInfoRequestQueryMsg",
         DecodeReceivedAs<NmsInfoRequestQueryMsg>},
        {NmsInfoRequestQueryRspMsg::kType, "NmsInfoRequestQueryRspMsg",
         DecodeReceivedAs<NmsInfoRequestQueryRspMsg>},
    };
    return kRows;
}
