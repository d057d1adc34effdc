#include "messages/mesh/mesh_decoders.h"

#include "messages/mesh/mesh_messages.h"

std::span<const MessageDecoder> MeshMessageDecoders() {
    using namespace Morvane;
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(ArpUpdateMsg),
        MRV_DECODER_ROW(MeshrpUpdateMsg),
        MRV_DECODER_ROW(MeshTxmodeUpdateMsg),
        MRV_DECODER_ROW(MeshStatusMsg),
    };
    return kRows;
}
