/*
 * Lists the decoder rows of the four info request message classes in a static table and hands out
 * a view of it.
 */
#include "messages/info_request/info_request_decoders.h"

#include "messages/info_request/info_request_messages.h"

std::span<const MessageDecoder> InfoRequestMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(NmsInfoRequestDataMsg),
        MRV_DECODER_ROW(NmsInfoRequestRspMsg),
        MRV_DECODER_ROW(NmsInfoRequestQueryMsg),
        MRV_DECODER_ROW(NmsInfoRequestQueryRspMsg),
    };
    return kRows;
}
