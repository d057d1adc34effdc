#include "messages/mesh/mesh_decoders.h"

#include "messages/mesh/mesh_messages.h"

std::span<const MessageDecoder> MeshMessageDecoders() {
    using namespace Morvane;
    static const MessageDecoder kRows[] = {
        {ArpUpdateMsg::kType, "ArpUpdateMsg", DecodeReceivedAs<ArpUpdateMsg>},
        {MeshrpUpdateMsg::kType, "MeshrpUpdateMsg", DecodeReceivedAs<MeshrpUpdateMsg>},
        {MeshTxmodeUpdateMsg::kType, "MeshTxmodeUpdateMsg", DecodeReceivedAs<MeshTxmodeUpdateMsg>},
        {MeshStatusMsg::kType, "MeshStatusMsg", DecodeReceivedAs<MeshStatusMsg>},
    };
    return kRows;
}
