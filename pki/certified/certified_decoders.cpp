#include "pki/certified/certified_decoders.h"

#include "crypto/fips/fips_mode.h"
#include "messages/xdr/message.h"
#include "pki/certified/certified_messages.h"

std::span<const MessageDecoder> CertifiedMessageDecoders() {
    using namespace Morvane;
    // Rows of one type are told apart by their order here, which the fuzz
    // seeds rely on: add new rows of a type after the others.
    static const MessageDecoder kRows[] = {
        MRV_DECODER_ROW(TimestampMsg),
        MRV_DECODER_ROW(NetKeyMsg),
        MRV_DECODER_ROW(CSPResetMsg),
        MRV_DECODER_ROW(CSPResetAckMsg),
    };
    return kRows;
}

bool DecodeCertifiedInput(const uint8_t* data, uint32_t size, const MessageDecoder** rowOut) {
    if (rowOut != nullptr) *rowOut = nullptr;
    const std::span<const MessageDecoder> rows = CertifiedMessageDecoders();
    if (data == nullptr || size == 0) return false;
    const uint8_t selector = data[0];
    const uint8_t* message = data + 1;
    const uint32_t length = size - 1;

    const int32_t type = Message::PeekType(message, length);
    const MessageDecoder* chosen = PickDecoderRow(rows, type, selector & 0x7F, selector & 0x7F);
    if (rowOut != nullptr) *rowOut = chosen;
    const bool mode = IsFipsMode();
    SetFipsMode((selector & 0x80) != 0);
    const bool decoded = chosen->decode(message, length);
    SetFipsMode(mode);
    return decoded;
}
