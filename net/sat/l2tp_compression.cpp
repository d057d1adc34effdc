#include "net/sat/l2tp_compression.h"

#include <cstdlib>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/loop/tick.h"
#include "messages/xdr/compress.h"
#include "net/sat/sat_texts.h"

namespace Morvane {

namespace {

const ParamDef kParamDefs[L2TPCompressionLayer::kParamCount] = {
    {"Threshold", Value(int32_t{Compress::kDefaultThreshold})}};

const ParamDef kStatDefs[L2TPCompressionLayer::kStatCount] = {
    {"SmallPackets", Value(uint32_t{0})},    {"Compressed", Value(uint32_t{0})},
    {"Decompressed", Value(uint32_t{0})},    {"FailedToCompress", Value(uint32_t{0})},
    {"NotCompressed", Value(uint32_t{0})},   {"FailedToDecompress", Value(uint32_t{0})},
    {"Uncompressible", Value(uint32_t{0})},  {"CompressedBytes", Value(uint32_t{0})},
    {"ClearTextBytes", Value(uint32_t{0})},  {"CompressEfficiency", Value(0.0)},
    {"CompressTimeMin", Value(100.0)},       {"CompressTimeMax", Value(0.0)},
    {"CompressTimeAverage", Value(0.0)},     {"DecompressTimeMin", Value(100.0)},
    {"DecompressTimeMax", Value(0.0)},       {"DecompressTimeAverage", Value(0.0)},
    {"PushthruRefused", Value(uint32_t{0})}, {"PushthruFailed", Value(uint32_t{0})},
};

constexpr int kDebugOnLevel = 3;
constexpr const char kUsage[] = "Usage: params|stats|reset\n";

// One start time for the process: only one compression layer exists.
timeval g_measurement_start{};

bool IsDecimal(const char* text) {
    if (text == nullptr || *text == '\0') return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

}  // namespace

L2TPCompressionLayer::L2TPCompressionLayer()
    : Protocol("L2TPCompressionLayer"),
      m_params(kParamCount, m_param_values, kParamDefs),
      m_stats(kStatCount, m_stat_values, kStatDefs),
      m_compressor(std::make_unique<ZlibCompress>()) {
    m_params.Reset();
    m_stats.Reset();
}

L2TPCompressionLayer::~L2TPCompressionLayer() = default;

void L2TPCompressionLayer::ApplyThreshold() {
    m_compressor->SetThreshold(m_params.GetInt(kThreshold));
    m_stats.Reset();
}

void L2TPCompressionLayer::StartMeasurement() { GetWallClock(&g_measurement_start); }

void L2TPCompressionLayer::StopMeasurement(Stat min, Stat max, Stat average, Stat counter) {
    timeval now{};
    GetWallClock(&now);
    const double elapsed = static_cast<double>(now.tv_sec - g_measurement_start.tv_sec) * 1000.0 +
                           static_cast<double>(now.tv_usec - g_measurement_start.tv_usec) / 1000.0;
    if (elapsed > Double(max)) SetDouble(max, elapsed);
    if (elapsed < Double(min)) SetDouble(min, elapsed);
    const uint32_t count = m_stats.GetUInt(counter);
    if (count > 0) {
        SetDouble(average, (Double(average) * (count - 1) + elapsed) / count);
    }
}

bool L2TPCompressionLayer::Compress(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    StartMeasurement();
    m_stats.IncUInt(kClearTextBytes, buffer->m_length);

    const int result = m_compressor->CompressPacket(buffer);
    switch (result) {
        case ::Compress::kOk:
            m_stats.IncUInt(kCompressed);
            break;
        case ::Compress::kTooSmall:
            m_stats.IncUInt(kSmallPackets);
            break;
        case ::Compress::kNotSmaller:
            m_stats.IncUInt(kUncompressible);
            break;
        default:
            m_stats.IncUInt(kFailedToCompress);
            ChannelLevelPrintf(&m_debug, kDebugOnLevel, SatTexts::kCompressFailed, result,
                               m_compressor->GetError().c_str());
            break;
    }

    m_stats.IncUInt(kCompressedBytes, buffer->m_length);
    const uint32_t clear = m_stats.GetUInt(kClearTextBytes);
    if (clear > 0) {
        SetDouble(kCompressEfficiency,
                  100.0 - 100.0 * static_cast<double>(m_stats.GetUInt(kCompressedBytes)) / clear);
    }
    if (result == ::Compress::kOk) {
        StopMeasurement(kCompressTimeMin, kCompressTimeMax, kCompressTimeAverage, kCompressed);
    }
    return result != ::Compress::kNoHeadroom;
}

bool L2TPCompressionLayer::Decompress(MssgBuf* buffer) {
    if (buffer == nullptr) return false;
    StartMeasurement();
    const int result = m_compressor->DecompressPacket(buffer);
    if (result == ::Compress::kOk) {
        m_stats.IncUInt(kDecompressed);
        StopMeasurement(kDecompressTimeMin, kDecompressTimeMax, kDecompressTimeAverage,
                        kDecompressed);
        return true;
    }
    if (result == ::Compress::kNotCompressed) {
        m_stats.IncUInt(kNotCompressed);
        return true;
    }
    m_stats.IncUInt(kFailedToDecompress);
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
            if (IsDecimal(how)) {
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
