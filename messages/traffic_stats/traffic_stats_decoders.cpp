/*
 * Lists the five statistics classes, data records and collections alike, as decoder rows in a
 * static table that outlives the returned span.
 */
#include "messages/traffic_stats/traffic_stats_decoders.h"

#include "messages/traffic_stats/traffic_stats_messages.h"

std::span<const MessageDecoder> TrafficStatsMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(IpStatDataMsg),      MRV_DECODER_ROW(IpStatCollectMsg),
        MRV_DECODER_ROW(OTACastStatDataMsg), MRV_DECODER_ROW(OTAStatDataMsg),
        MRV_DECODER_ROW(OTAStatCollectMsg),
    };
    return kRows;
}
