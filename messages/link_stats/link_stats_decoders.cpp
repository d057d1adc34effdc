#include "messages/link_stats/link_stats_decoders.h"

#include "messages/link_stats/link_stats_messages.h"

std::span<const MessageDecoder> LinkStatsMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {DVBS2_HLCTunnelStatsMsg::kType, "DVBS2_HLCTunnelStatsMsg",
         DecodeReceivedAs<DVBS2_HLCTunnelStatsMsg>},
        {DVBSTunnelMode_HLCTunnelStatsMsg::kType, "DVBSTunnelMode_HLCTunnelStatsMsg",
         DecodeReceivedAs<DVBSTunnelMode_HLCTunnelStatsMsg>},
        {DVBS2_RemoteACMStatsMsg::kType, "DVBS2_RemoteACMStatsMsg",
         DecodeReceivedAs<DVBS2_RemoteACMStatsMsg>},
        {DVBS2X_RemoteStatsMsg::kType, "DVBS2X_RemoteStatsMsg",
         DecodeReceivedAs<DVBS2X_RemoteStatsMsg>},
    };
    return kRows;
}
