// CompressedText: a text held zlib-compressed (or as it is, when that does
// not pay), with the XDR form messages carry large texts in:
//   algorithm u32, length u32, originalLength u32, then length raw bytes
// without padding. An empty text is 12 zero bytes.
//
// A decoded holder is not trusted: originalLength comes from the peer, so
// Decompress refuses sizes the stored bytes cannot inflate to before it
// allocates anything.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/string.h"
#include "messages/xdr/xdr.h"

class CompressedText {
  public:
    static constexpr uint32_t kStored = 0;  // the data is the text itself
    // Deflate's best case: one 258-byte match in about two bits, so no
    // stream inflates by more than this.
    static constexpr uint64_t kMaxExpansion = 1032;

    CompressedText() = default;

    // Replaces what is held by the text, compressed when that makes it
    // shorter. False only on an allocation or compressor failure.
    bool Compress(const char* text);
    // The held text into *text (emptied first); true with an empty text when
    // nothing is held.
    bool Decompress(Morvane::string* text);
    [[nodiscard]] bool XdrProc(CXDR* xdr);

    const Morvane::string& GetError() const { return m_error; }
    uint32_t GetAlgorithm() const { return m_algorithm; }
    uint32_t GetLength() const { return m_length; }
    uint32_t GetOriginalLength() const { return m_originalLength; }
    const uint8_t* GetData() const { return m_data.get(); }

  private:
    void Reset();

    // Invariant: m_data is null exactly when m_length is 0.
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_length = 0;
    uint32_t m_originalLength = 0;
    uint32_t m_algorithm = kStored;
    Morvane::string m_error;
};
