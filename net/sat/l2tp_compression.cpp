#include "net/sat/l2tp_compression.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/number_helpers.h"
#include "foundation/loop/tick.h"
#include "messages/xdr/compress.h"
#include "net/sat/sat_texts.h"

namespace Morvane {

namespace {

const ParamDef kParamDefs[L2TPCompressionLayer::kParamCount] = {
    {"Threshold", Value(int32_t{Compress::kDefaultThreshold})}};

constexpr int kDebugOnLevel = 3;
constexpr const char kUsage[] = "Usage: params|stats|reset\n";

}  // namespace

L2TPCompressionLayer::L2TPCompressionLayer()
    : Protocol("L2TPCompressionLayer"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_compressor(std::make_unique<ZlibCompress>()) {
    m_params.Reset();
}

L2TPCompressionLayer::~L2TPCompressionLayer() = default;

void L2TPCompressionLayer::ApplyThreshold() {
    m_compressor->SetThreshold(m_params.GetInt(kThreshold));
    Stats().Reset();
}

bool L2TPCompressionLayer::Compress(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    StartTiming();
    const uint32_t clear = buffer->m_length;
    const int result = m_compressor->CompressPacket(buffer);
    if (result != ::Compress::kOk && result != ::Compress::kTooSmall &&
        result != ::Compress::kNotSmaller) {
        ChannelLevelPrintf(&m_debug, kDebugOnLevel, SatTexts::kCompressFailed, result,
                           m_compressor->GetError().c_str());
    }
    CountCompression(result, clear, buffer->m_length);
    return result != ::Compress::kNoHeadroom;
}

bool L2TPCompressionLayer::Decompress(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    StartTiming();
    const int result = m_compressor->DecompressPacket(buffer);
    CountDecompression(result);
    if (result == ::Compress::kOk || result == ::Compress::kNotCompressed) return true;
    ChannelLevelPrintf(&m_debug, kDebugOnLevel, SatTexts::kDecompressFailed, result,
                       m_compressor->GetError().c_str());
    return false;
}

int L2tpCompressCommand(void* context, Writable* out, int argc, const char* const argv[]) {
    auto* layer = static_cast<L2TPCompressionLayer*>(context);
    if (out == nullptr) return 0;
    const char* word = argc > 1 && argv != nullptr && argv[1] != nullptr ? argv[1] : "";
    if (layer == nullptr) word = "";

    if (std::strcmp(word, "stats") == 0)
        return layer->Stats().HandleCommand(out, argc - 2, argv + 2);
    if (std::strcmp(word, "params") == 0) {
        return layer->Params().HandleCommand(out, argc - 2, argv + 2);
    }
    if (std::strcmp(word, "reset") == 0) {
        layer->ApplyThreshold();
        return 0;
    }
    if (std::strcmp(word, "debug") == 0) {
        int level = kDebugOnLevel;
        if (argc == 3 && argv[2] != nullptr) {
            const char* how = argv[2];
            if (std::strcmp(how, "off") == 0) {
                out->Printf("Quenching Compression debug output\n");
                layer->DebugChannel().RemoveMember(out);
                return 0;
            }
            if (IsDecimalWord(how)) {
                const unsigned long value = std::strtoul(how, nullptr, 10);
                level = value > 0x7FFFFFFFul ? 0x7FFFFFFF : static_cast<int>(value);
            } else if (std::strcmp(how, "on") != 0) {
                out->Printf("%s", SatTexts::kCompressDebugUsage);
                return 0;
            }
        }
        layer->DebugChannel().AddMember(level, out);
        return 0;
    }
    out->Printf("%s", kUsage);
    return 0;
}

}  // namespace Morvane
