#include "accel/udp/compression_layer.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/number_helpers.h"
#include "messages/xdr/compress.h"

namespace Morvane {

namespace {

const ParamDef kOptionDefs[CompressionLayer::kOptionCount] = {
    {"Threshold", Value(int32_t{::Compress::kDefaultThreshold})}};

constexpr int kDebugLevel = 3;
constexpr const char kUsage[] = "Usage: params|stats|reset\n";

}  // namespace

CompressionLayer::CompressionLayer()
    : Protocol("CompressionLayer"),
      m_options(kOptionCount, m_option_values, kOptionDefs),
      m_compressor(std::make_unique<ZlibCompress>()) {
    m_options.Reset();
}

CompressionLayer::~CompressionLayer() = default;

void CompressionLayer::Apply() {
    m_compressor->SetThreshold(m_options.GetInt(kThreshold));
    Stats().Reset();
}

bool CompressionLayer::CompressMssg(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    StartTiming();
    const uint32_t clear = buffer->m_length;
    const int result = m_compressor->CompressPacket(buffer);
    if (result > ::Compress::kTooSmall) ChannelLevelPrintf(&m_trace, 0, "retCompress=%d\n", result);
    if (result == ::Compress::kNoHeadroom) {
        ChannelLevelPrintf(&m_trace, 0, "HeaderFailure, packet len: %d\n",
                           static_cast<int>(buffer->m_length));
    }
    if (result == ::Compress::kNotSmaller) {
        ChannelLevelPrintf(&m_trace, 0, "Uncompressible: %s\n", m_compressor->GetError().c_str());
    }
    CountCompression(result, clear, buffer->m_length);
    if (result == ::Compress::kNoHeadroom) return false;
    ChannelLevelPrintf(&m_trace, 4, "compressed mssg, compressed size=%d\n",
                       static_cast<int>(buffer->m_length));
    return true;
}

bool CompressionLayer::DecompressMssg(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    StartTiming();
    const int result = m_compressor->DecompressPacket(buffer);
    CountDecompression(result);
    ChannelLevelPrintf(&m_trace, 4, "CompressionLayer::DecompressMssg orig size=%d\n",
                       static_cast<int>(buffer->m_length));
    return result == ::Compress::kOk || result == ::Compress::kNotCompressed;
}

int CompressionLayer::Console(Writable* out, int argc, const char* const argv[]) {
    if (out == nullptr) return 0;
    const char* word = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
    if (std::strcmp(word, "stats") == 0) return Stats().HandleCommand(out, argc - 2, argv + 2);
    if (std::strcmp(word, "params") == 0) return m_options.HandleCommand(out, argc - 2, argv + 2);
    if (std::strcmp(word, "reset") == 0) {
        Apply();
        return 0;
    }
    if (std::strcmp(word, "debug") == 0) {
        const char* how = argc > 2 && argv[2] != nullptr ? argv[2] : "on";
        if (std::strcmp(how, "off") == 0) {
            out->Printf("Quenching Compression debug output\n");
            m_trace.RemoveMember(out);
            return 0;
        }
        if (std::strcmp(how, "on") == 0) {
            m_trace.AddMember(kDebugLevel, out);
            return 0;
        }
        if (IsDecimalWord(how)) {
            const unsigned long value = std::strtoul(how, nullptr, 10);
            m_trace.AddMember(value > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(value), out);
            return 0;
        }
    }
    out->Printf("%s", kUsage);
    return 0;
}

int UdpCompressCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    if (context == nullptr) return 0;
    return static_cast<CompressionLayer*>(context)->Console(out, argc, argv);
}

}  // namespace Morvane
