// Morvane::L2TPCompressionLayer: the payload compressor of the L2TP handler.
//
// L2tpProtocol owns one, sets the 40-byte L2TP header block aside and calls
// Compress or Decompress on the rest; the layer wraps one ZlibCompress, gives
// it the "Threshold" parameter and keeps the counts, byte totals, compression
// efficiency and timing figures of CompressionCounters. It is a Protocol by derivation only: it has
// no neighbours and the data path never pushes through it.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "messages/xdr/compression_counters.h"

class MssgBuf;
class ZlibCompress;

namespace Morvane {

class L2TPCompressionLayer : public Protocol, public CompressionCounters {
  public:
    enum Param : int { kThreshold = 0, kParamCount };

    L2TPCompressionLayer();
    ~L2TPCompressionLayer() override;

    // "Threshold" into the compressor, then every statistic back to its
    // initial value.
    void ApplyThreshold();
    // Compresses the data in place behind a 2-byte header; false only when
    // the packet must be dropped (no room in front for the header).
    bool Compress(MssgBuf* buffer);
    // Strips the header and restores the data; false when the packet must be
    // dropped.
    bool Decompress(MssgBuf* buffer);

    ParamSet& Params() { return m_params; }
    MemberSet& DebugChannel() { return m_debug; }
    const ZlibCompress& Compressor() const { return *m_compressor; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    std::unique_ptr<ZlibCompress> m_compressor;
    MemberSet m_debug;
};

// The console's "l2tp_compress" command (context: the layer): "stats ...",
// "params ...", "reset", "debug [on|off|<level>]"; anything else prints the
// usage. Always 0.
int L2tpCompressCommand(void* layer, Writable* out, int argc, const char* const argv[]);

}  // namespace Morvane
