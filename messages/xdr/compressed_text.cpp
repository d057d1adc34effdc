/*
 * A text is packed into an owned byte array, carried through XDR in either direction and unpacked
 * again. Compress and a decoding XdrProc both start by dropping what was held, and their failures
 * leave the holder empty, so Decompress then yields an empty text. The compressor lives only for
 * the length of a call; its error text is copied into m_error where it matters.
 */
#include "messages/xdr/compressed_text.h"

#include <cstring>
#include <new>

#include "messages/xdr/compress.h"
#include "messages/xdr/xdr_helpers.h"

// Leaves m_error alone, which lets XdrProc set the text first and reset afterwards.
void CompressedText::Reset() {
    m_data.reset();
    m_length = 0;
    m_originalLength = 0;
    m_algorithm = kStored;
}

bool CompressedText::Compress(const char* text) {
    Reset();
    if (text == nullptr || text[0] == '\0') return true;
    const size_t textLength = strlen(text);
    // The lengths are u32 on the wire, so a longer text could not be described.
    if (textLength > UINT32_MAX) {
        m_error = "out of memory";
        return false;
    }
    const uint32_t original = static_cast<uint32_t>(textLength);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[original]);
    if (!data) {
        m_error = "out of memory";
        return false;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    ZlibCompress compressor;
    // Room for no more than the text itself: output that does not fit would
    // not have paid anyway.
    uint32_t produced = original;
    const int code = compressor.CompressData(data.get(), &produced, bytes, original);
    // The leading :: is needed because inside this class Compress names the member function.
    // Results that mean "no gain" fall back to the plain text: "abc" is shorter than any zlib
    // stream, so it is stored with length 3.
    switch (code) {
        case ::Compress::kOk:
            m_algorithm = compressor.GetAlgorithm();
            m_length = produced;
            break;
        case ::Compress::kTooSmall:
        case ::Compress::kNotSmaller:
        case ::Compress::kNotCompressed:
            // Overwrites whatever the compressor may have left in the buffer, which is large
            // enough because it was sized for the text.
            memcpy(data.get(), bytes, original);
            m_algorithm = kStored;
            m_length = original;
            break;
        default:
            m_error = compressor.GetError();
            return false;
    }
    m_originalLength = original;
    m_data = std::move(data);
    return true;
}

bool CompressedText::Decompress(Morvane::string* text) {
    if (text == nullptr) return false;
    *text = Morvane::string();
    if (!m_data) return true;
    if (m_algorithm == kStored) {
        *text = Morvane::string(reinterpret_cast<const char*>(m_data.get()), m_length);
        return true;
    }
    // originalLength is the peer's word: refuse what these bytes cannot
    // inflate to before allocating it.
    if (m_originalLength > uint64_t{m_length} * kMaxExpansion) {
        m_error = Morvane::string::Format(
            "original length %u is improbable for %u compressed bytes", m_originalLength, m_length);
        return false;
    }
    if (!text->SetCapacity(m_originalLength)) {
        m_error = "out of memory";
        return false;
    }
    char* buffer = text->GetBuffer(false);
    if (buffer == nullptr) {
        m_error = "out of memory";
        return false;
    }
    ZlibCompress compressor;
    uint32_t produced = m_originalLength;
    if (compressor.Decompress(reinterpret_cast<uint8_t*>(buffer), &produced, m_data.get(),
                              m_length) != ::Compress::kOk) {
        *text = Morvane::string();
        m_error = compressor.GetError();
        return false;
    }
    // The output room was m_originalLength, so a mismatch here means the stream ended early. The
    // partly filled text is emptied before returning.
    if (produced != m_originalLength) {
        *text = Morvane::string();
        m_error = Morvane::string::Format("uncompressed length %u differs from original length %u",
                                          produced, m_originalLength);
        return false;
    }
    buffer[produced] = '\0';
    return true;
}

bool CompressedText::XdrProc(CXDR* xdr) {
    if (xdr == nullptr) return false;
    const bool decoding = xdr->IsDecoding();
    if (decoding) Reset();
    // The order of these three calls is the wire format, for reading and writing alike.
    if (!xdr->XdrUInt(&m_algorithm) || !xdr->XdrUInt(&m_length) ||
        !xdr->XdrUInt(&m_originalLength)) {
        if (decoding) Reset();
        return false;
    }
    if (!decoding) {
        if (m_length == 0) return true;
        return m_data != nullptr && xdr->XdrBytes(m_data.get(), m_length);
    }
    // Checked before allocating, so a stated length can claim no more memory than the bytes that
    // remain in the message.
    if (m_length > xdr->GetRemaining()) {
        m_error = "improbable size given";
        Reset();
        return false;
    }
    // The algorithm and original length keep the decoded values here, but with no data held
    // Decompress ignores them and gives an empty text.
    if (m_length == 0) return true;
    m_data.reset(new (std::nothrow) uint8_t[m_length]);
    if (!m_data) {
        m_error = "out of memory";
        Reset();
        return false;
    }
    if (!xdr->XdrBytes(m_data.get(), m_length)) {
        Reset();
        return false;
    }
    return true;
}
