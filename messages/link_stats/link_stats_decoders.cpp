/*
 * Hands out one static table with a row for each of the four statistics messages, so the returned
 * span stays valid after the call.
 */
#include "messages/link_stats/link_stats_decoders.h"

#include "messages/link_stats/link_stats_messages.h"

std::span<const MessageDecoder> LinkStatsMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(DVBS2_HLCTunnelStatsMsg),
        MRV_DECODER_ROW(DVBSTunnelMode_HLCTunnelStatsMsg),
        MRV_DECODER_ROW(DVBS2_RemoteACMStatsMsg),
        MRV_DECODER_ROW(DVBS2X_RemoteStatsMsg),
    };
    return kRows;
}
