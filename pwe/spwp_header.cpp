/*
 * Builds outgoing pseudowire packets: a control message is encoded behind reserved headroom, where
 * the two-byte header is later put in front of it.
 */
#include "pwe/spwp_header.h"

#include "foundation/core/mssg_buf.h"
#include "messages/xdr/message.h"

namespace Morvane {

bool WriteSpwpHeader(MssgBuf* buffer, uint8_t type, int pw_id, uint8_t rohc_flags) {
    if (buffer == nullptr || !buffer->Prepend(kSpwpHeaderSize)) return false;
    uint8_t* header = buffer->Data();
    // Type 1 on PW 5 gives 0xC0 | 0x10 | 0x05 = 0xD5; the masks keep oversized values out of
    // neighbouring fields.
    header[0] = static_cast<uint8_t>(kSpwpVersion << 6 | (type & 3) << 4 | (pw_id & 15));
    header[1] = static_cast<uint8_t>((rohc_flags & 31) << 3 | (buffer->m_priority & 7));
    return true;
}

MssgBuf* EncodeSpwpControl(Message& message, const char* owner) {
    MssgBuf* buffer = MssgBuf::Allocate(owner, kSpwpControlHeadroom);
    if (buffer == nullptr) return nullptr;
    uint32_t length = MssgBuf::kDataSize - kSpwpControlHeadroom;
    // length goes in as the room after the headroom and comes back as the encoded size, which
    // Append then claims.
    if (!message.Encode(buffer->Data(), &length) || !buffer->Append(length)) {
        MssgBuf::Release(buffer, owner);
        return nullptr;
    }
    buffer->m_flags = (buffer->m_flags | kSpwpEthernetFrameFlag) & ~kSpwpPassThroughFlag;
    return buffer;
}

}  // namespace Morvane
