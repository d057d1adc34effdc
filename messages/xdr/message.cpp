/*
 * Codes the header word first, then the field a subclass adds, which is skipped when the header
 * fails.
 */
#include "messages/xdr/message.h"

bool Message::XdrProc(CXDR* xdr) { return xdr->XdrUInt(&m_header); }

int32_t Message::PeekType(const void* data, uint32_t length) {
    if (data == nullptr || length < 4) return kNoType;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Bytes 00 01 00 6F give 111; the version is ignored.
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[2]) << 8 | bytes[3]);
}

bool MessageTimeStamp::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrUInt(&m_time); }

bool ResponseMessage::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrInt(&m_result); }
