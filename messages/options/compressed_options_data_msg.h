// Morvane::CompressedOptionsDataMsg: option-file text pushed between the
// features controllers, compressed, across the message segmentation.
//
// Unlike every other message it codes no header word: its bytes are only
// the compressed text block (algorithm, length, original length, data).
#pragma once

#include <cstdint>

#include "foundation/core/string.h"
#include "messages/xdr/message.h"

namespace Morvane {

class CompressedOptionsDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 0;
    static constexpr uint16_t kVersion = 0;

    CompressedOptionsDataMsg() : Message(kType, kVersion) {}
    MRV_RECEIVED_CONSTRUCTOR(CompressedOptionsDataMsg, Message(kType, kVersion))

    // Encoding compresses the text; decoding restores it. A failure leaves
    // the compressor's or the codec's text in GetError.
    bool XdrProc(CXDR* xdr) override;

    void SetText(const Morvane::string& text) { m_text = text; }
    Morvane::string GetText() const { return m_text; }
    const Morvane::string& GetError() const { return m_error; }

  private:
    Morvane::string m_text;
    Morvane::string m_error;
};

}  // namespace Morvane
