#include "messages/traffic_stats/traffic_stats_decoders.h"

#include "messages/traffic_stats/traffic_stats_messages.h"

std::span<const MessageDecoder> TrafficStatsMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {IpStatDataMsg::kType, "IpStatDataMsg", DecodeReceivedAs<IpStatDataMsg>},
        {IpStatCollectMsg::kType, "IpStatCollectMsg", DecodeReceivedAs<IpStatCollectMsg>},
        {OTACastStatDataMsg::kType, "OTACastStatDataMsg", DecodeReceivedAs<OTACastStatDataMsg>},
        {OTAStatDataMsg::kType, "OTAStatDataMsg", DecodeReceivedAs<OTAStatDataMsg>},
        {OTAStatCollectMsg::kType, "OTAStatCollectMsg", DecodeReceivedAs<OTAStatCollectMsg>},
    };
    return kRows;
}
