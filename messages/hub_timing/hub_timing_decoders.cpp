#include "messages/hub_timing/hub_timing_decoders.h"

#include "messages/hub_timing/hub_timing_messages.h"

namespace {

using Morvane::LinkMaintenanceMsg;
using Morvane::LinkMaintenanceMsg_14_0;
using Morvane::OOB_GeoLocationMsg;

// Both link maintenance forms share type 281; the segmented one comes first.
const MessageDecoder kRows[] = {
    MRV_DECODER_ROW(OOB_GeoLocationMsg),  MRV_DECODER_ROW(OOB_InfoMsg),
    MRV_DECODER_ROW(HubOffsetMsg),        MRV_DECODER_ROW(TimeplanSeqSyncMsg),
    MRV_DECODER_ROW(PowerMgmtMsg),        MRV_DECODER_ROW(PowerOffsetSyncMsg),
    MRV_DECODER_ROW(IGrpTimePlanMsg_9_0), MRV_DECODER_ROW(LinkMaintenanceMsg_14_0),
    MRV_DECODER_ROW(LinkMaintenanceMsg),
};

}  // namespace

std::span<const MessageDecoder> HubTimingMessageDecoders() { return kRows; }
