/*
 * Keeps one static table with a decoder row for each of the eleven pseudowire, layer-2 and trap
 * messages, and returns a view of it that stays valid after the call.
 */
#include "messages/pwe/pwe_decoders.h"

#include "messages/pwe/pwe_messages.h"

std::span<const MessageDecoder> PweMessageDecoders() {
    using Morvane::TrapMessage;
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(PWRequest),           MRV_DECODER_ROW(PWReply),
        MRV_DECODER_ROW(PWConnected),         MRV_DECODER_ROW(PWTerminate),
        MRV_DECODER_ROW(ConnectionRequest),   MRV_DECODER_ROW(ConnectionReply),
        MRV_DECODER_ROW(ConnectionConnected), MRV_DECODER_ROW(ConnectionTerminate),
        MRV_DECODER_ROW(L2Request),           MRV_DECODER_ROW(L2Response),
        MRV_DECODER_ROW(TrapMessage),
    };
    return kRows;
}
