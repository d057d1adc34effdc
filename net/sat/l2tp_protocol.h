// Morvane::L2tpProtocol: the IPv4 demultiplexer's handler of IP protocol 115.
//
// With pass-through on (the default) it passes L2TP packets untouched. With
// "passthru" 0 it compresses the payload behind the fixed 40-byte header block
// (stack prefix, IPv4 header and the L2TP headers as the peer sends them)
// going down and restores it coming up; the block and the IP header cross the
// link unchanged. IPv4 fragments travel uncompressed both ways: the receiving
// side cannot tell a compressed fragment from a plain one, so the sender never
// compresses one.
//
// Every buffer it cannot deliver is released under the owner texts of its
// direction; the only refusal (false, caller keeps the buffer) is a compressed
// packet that the lower layer refuses. Event-loop thread only.
#pragma once

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"
#include "net/sat/l2tp_compression.h"

class Options;

namespace Morvane {

class L2tpProtocol : public Protocol {
  public:
    enum Param : int { kPassthru = 0, kParamCount };
    // The block compression leaves untouched.
    static constexpr uint32_t kHeaderBlock = 40;

    // Named "L2tpProtocol", pass-through on.
    L2tpProtocol();
    ~L2tpProtocol() override;

    // Always true.
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;

    // The defaults, then group "L2TP" when it exists (which alone sets the
    // pass-through flag); then the compressor's threshold and fresh
    // statistics. Always true.
    virtual bool Reload(Options* options);

    bool IsPassthru() const { return m_passthru; }
    ParamSet& Params() { return m_params; }
    L2TPCompressionLayer& Compression() { return m_compression; }

  private:
    Value m_param_values[kParamCount];
    ParamSet m_params;
    L2TPCompressionLayer m_compression;
    bool m_passthru = true;
};

}  // namespace Morvane
