// Morvane::CompressionLayer: compresses and restores the payload of one UDP
// packet in place behind the 2-byte compression header, with the counters and
// timing of CompressionCounters.
//
// The UDP header-compression manager owns one and calls it with the packet's
// headers held aside; it is a Protocol by type only and sits in no chain.
// Event-loop thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"
#include "foundation/options/param_set.h"
#include "messages/xdr/compression_counters.h"

class MssgBuf;
class Writable;
class ZlibCompress;

namespace Morvane {

class CompressionLayer : public Protocol, public CompressionCounters {
  public:
    enum Option : int { kThreshold = 0, kOptionCount };

    CompressionLayer();
    ~CompressionLayer() override;
    CompressionLayer(const CompressionLayer&) = delete;
    CompressionLayer& operator=(const CompressionLayer&) = delete;

    // The Threshold option into the compressor; the counters back to their
    // defaults.
    void Apply();
    // False only when the header could not be put in front (no headroom):
    // the caller drops the packet then. Small, uncompressible and failed
    // payloads leave behind a header of algorithm 0.
    bool CompressMssg(MssgBuf* buffer);
    // Strips the header and restores a compressed payload; false on failure.
    bool DecompressMssg(MssgBuf* buffer);
    // The "udp_compress" console; argv[0] is the command's word. 0.
    int Console(Writable* out, int argc, const char* const argv[]);

    ParamSet& Options() { return m_options; }
    MemberSet& Trace() { return m_trace; }
    const ZlibCompress& Compressor() const { return *m_compressor; }

  private:
    Value m_option_values[kOptionCount];
    ParamSet m_options;
    std::unique_ptr<ZlibCompress> m_compressor;
    MemberSet m_trace;
};

// The console registry's handler of "udp_compress" (context: the layer).
inline constexpr const char kUdpCompressCommandName[] = "udp_compress";
inline constexpr const char kUdpCompressCommandHelp[] = "UDP Payload compress";
int UdpCompressCommand(void* context, Writable* out, int argc, const char* const argv[]);

}  // namespace Morvane
