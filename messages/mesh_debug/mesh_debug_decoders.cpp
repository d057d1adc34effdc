#include "messages/mesh_debug/mesh_debug_decoders.h"

#include "messages/mesh_debug/mesh_debug_messages.h"

std::span<const MessageDecoder> MeshDebugMessageDecoders() {
    static const MessageDecoder kRows[] = {
        {NmsNRDMeshDebugRequestMsg::kType, "NmsNRDMeshDebugRequestMsg",
         DecodeReceivedAs<NmsNRDMeshDebugRequestMsg>},
        {NmsNRDMeshDebugRspMsg::kType, "NmsNRDMeshDebugRspMsg",
         DecodeReceivedAs<NmsNRDMeshDebugRspMsg>},
        {NmsNRDMeshDebugStatsMsg::kType, "NmsNRDMeshDebugStatsMsg",
         DecodeReceivedAs<NmsNRDMeshDebugStatsMsg>},
        {NmsNRDVRRPStatusMsg::kType, "NmsNRDVRRPStatusMsg", DecodeReceivedAs<NmsNRDVRRPStatusMsg>},
    };
    return kRows;
}
