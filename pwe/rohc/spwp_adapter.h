// What the header-compression engine sees of a pseudowire: the frame's buffer
// through five operations, and the pseudowire layer's ROHC options through an
// interface the layer implements, read at each use so that a changed option
// acts on the next packet.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"

namespace l2_rohc {

// Buffer type of the engine's templates.
class SpwpBufAdapter {
  public:
    static constexpr uint32_t kCapacity = MssgBuf::kDataSize;

    explicit SpwpBufAdapter(MssgBuf* buffer) : m_buffer(buffer) {}

    uint8_t* data() { return m_buffer->Data(); }
    const uint8_t* data() const { return m_buffer->Data(); }
    uint32_t length() const { return m_buffer->m_length; }
    uint32_t headroom() const { return m_buffer->m_headroom; }
    // Each refuses (false, nothing changed) what the buffer cannot give.
    [[nodiscard]] bool remove_front(uint32_t n) { return m_buffer->StripFront(n); }
    [[nodiscard]] bool prepend(uint32_t n) { return m_buffer->Prepend(n); }
    [[nodiscard]] bool shorten(uint32_t length) { return m_buffer->Shorten(length); }
    // Grows the data by n octets copied from `bytes`; refused beyond the capacity.
    [[nodiscard]] bool append(uint32_t n, const void* bytes) { return m_buffer->Append(n, bytes); }
    static constexpr uint32_t capacity() { return kCapacity; }
    MssgBuf* buffer() const { return m_buffer; }

  private:
    MssgBuf* m_buffer;
};

// The ten options, in the order of the pseudowire layer's parameter table.
enum class RohcOption {
    kCompressorN,
    kCompressorT1,
    kCompressorT2,
    kCompressorT3,
    kCoCommonChain,
    kProfilesL2,
    kProfilesL3,
    kOptionsL2,
    kOptionsL3,
    kAllowPayloadCompression,
};
constexpr int kRohcOptionCount = 10;
// The option's key in the "SPWP" group.
const char* rohc_option_name(RohcOption option);

// Implemented by the pseudowire layer.
class RohcOptionSource {
  public:
    virtual int32_t GetRohcOption(RohcOption option) const = 0;

  protected:
    ~RohcOptionSource() = default;
};

// Channel type of the engine's templates: the pseudowire layer behind it.
struct point_to_point_channel_t {
    const RohcOptionSource* spwp = nullptr;

    // 0 without a layer.
    int32_t option(RohcOption which) const {
        return spwp != nullptr ? spwp->GetRohcOption(which) : 0;
    }
    int32_t rohc_compressor_n() const { return option(RohcOption::kCompressorN); }
    int32_t rohc_compressor_t1() const { return option(RohcOption::kCompressorT1); }
    int32_t rohc_compressor_t2() const { return option(RohcOption::kCompressorT2); }
    int32_t rohc_compressor_t3() const { return option(RohcOption::kCompressorT3); }
    int32_t rohc_co_common_chain() const { return option(RohcOption::kCoCommonChain); }
    int32_t rohc_profiles_l2() const { return option(RohcOption::kProfilesL2); }
    int32_t rohc_profiles_l3() const { return option(RohcOption::kProfilesL3); }
    int32_t rohc_options_l2() const { return option(RohcOption::kOptionsL2); }
    int32_t rohc_options_l3() const { return option(RohcOption::kOptionsL3); }
    int32_t rohc_allow_payload_compression() const {
        return option(RohcOption::kAllowPayloadCompression);
    }
};

// The names the trace texts use for the two types.
using buf_t = SpwpBufAdapter;
using channel_t = point_to_point_channel_t;

}  // namespace l2_rohc
