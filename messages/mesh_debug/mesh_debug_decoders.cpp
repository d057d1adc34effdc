#include "messages/mesh_debug/mesh_debug_decoders.h"

#include "messages/mesh_debug/mesh_debug_messages.h"

std::span<const MessageDecoder> MeshDebugMessageDecoders() {
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(NmsNRDMeshDebugRequestMsg),
        MRV_DECODER_ROW(NmsNRDMeshDebugRspMsg),
        MRV_DECODER_ROW(NmsNRDMeshDebugStatsMsg),
        MRV_DECODER_ROW(NmsNRDVRRPStatusMsg),
    };
    return kRows;
}
