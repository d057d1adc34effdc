#include "messages/remote_status/remote_status_decoders.h"

#include "messages/remote_status/remote_status_messages.h"

std::span<const MessageDecoder> RemoteStatusMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {NmsNRDRemoteStatusMsg::kType, "NmsNRDRemoteStatusMsg",
         DecodeReceivedAs<NmsNRDRemoteStatusMsg>},
        {NmsKeepAliveReqMsg::kType, "NmsKeepAliveReqMsg", DecodeReceivedAs<NmsKeepAliveReqMsg>},
        {NmsKeepAliveStatsMsg::kType, "NmsKeepAliveStatsMsg",
         DecodeReceivedAs<NmsKeepAliveStatsMsg>},
    };
    return kRows;
}
