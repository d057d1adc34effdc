#include "messages/hub_timing/hub_timing_decoders.h"

#include "messages/hub_timing/hub_timing_messages.h"

namespace {

// Both link maintenance forms share type 281; the segmented one comes first.
const MessageDecoder kRows[] = {
    {Morvane::OOB_GeoLocationMsg::kType, "OOB_GeoLocationMsg",
     DecodeReceivedAs<Morvane::OOB_GeoLocationMsg>},
    {OOB_InfoMsg::kType, "OOB_InfoMsg", DecodeReceivedAs<OOB_InfoMsg>},
    {HubOffsetMsg::kType, "HubOffsetMsg", DecodeReceivedAs<HubOffsetMsg>},
    {TimeplanSeqSyncMsg::kType, "TimeplanSeqSyncMsg", DecodeReceivedAs<TimeplanSeqSyncMsg>},
    {PowerMgmtMsg::kType, "PowerMgmtMsg", DecodeReceivedAs<PowerMgmtMsg>},
    {PowerOffsetSyncMsg::kType, "PowerOffsetSyncMsg", DecodeReceivedAs<PowerOffsetSyncMsg>},
    {IGrpTimePlanMsg_9_0::kType, "IGrpTimePlanMsg_9_0", DecodeReceivedAs<IGrpTimePlanMsg_9_0>},
    {Morvane::LinkMaintenanceMsg_14_0::kType, "LinkMaintenanceMsg_14_0",
     DecodeReceivedAs<Morvane::LinkMaintenanceMsg_14_0>},
    {Morvane::LinkMaintenanceMsg::kType, "LinkMaintenanceMsg",
     DecodeReceivedAs<Morvane::LinkMaintenanceMsg>},
};

}  // namespace

std::span<const MessageDecoder> HubTimingMessageDecoders() { return kRows; }
