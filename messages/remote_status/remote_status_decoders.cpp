#include "messages/remote_status/remote_status_decoders.h"

#include "messages/remote_status/remote_status_messages.h"

std::span<const MessageDecoder> RemoteStatusMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(NmsNRDRemoteStatusMsg),
        MRV_DECODER_ROW(NmsKeepAliveReqMsg),
        MRV_DECODER_ROW(NmsKeepAliveStatsMsg),
    };
    return kRows;
}
