// TransecLayer: puts the TRANSEC prefix in front of each frame the remote
// sends on its inbound, so that the inbound firmware can find the frame it
// encrypts.
//
// The prefix is kPrefixSize bytes: the big-endian 32-bit length of the frame
// behind it. A buffer whose flag word carries kBypassFlag (a keep-alive that
// goes in clear) gets no prefix. The OOB layers call InsertPrefix on the
// frames they build; on the layer path PushDown does the same before handing
// the frame down. Received frames pass up untouched: the receive firmware has
// taken its framing off already.
//
// InsertPrefix never releases: on failure the caller still holds the frame,
// unchanged. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"
#include "foundation/options/param_set.h"

class MssgBuf;
class Options;
class Writable;

namespace Morvane {

// What the OOB layers call on each frame they send; the TRANSEC layer, or a
// test's stand-in.
class TransecPrefix {
  public:
    virtual ~TransecPrefix() = default;
    // False when the frame cannot take the prefix; the caller keeps it.
    virtual bool InsertPrefix(MssgBuf* buffer) = 0;
};

class TransecLayer : public Protocol, public TransecPrefix {
  public:
    static constexpr uint32_t kBypassFlag = 0x80;
    static constexpr uint32_t kPrefixSize = 4;
    static constexpr const char* kCommand = "transec_layer";
    static constexpr const char* kCommandHelp = "transec layer command";

    enum ParamIndex : int { kEncFlag = 0, kInrouteFirmwareTransec, kParamCount };
    enum StatIndex : int {
        kPrefixInserted = 0,
        kPrefixBypassed,
        kPrefixNoRoom,
        kTxPackets,
        kTxRefused,
        kStatCount
    };

    // Named "TransecLayer"; the instance number only tells two layers apart
    // on the console. Parameters at their defaults, counters at 0.
    explicit TransecLayer(uint32_t instance);
    ~TransecLayer() override;

    // The prefix, then the lower layer. False (the caller keeps the frame,
    // as it gave it) without room, without a lower layer or on its refusal.
    bool PushDown(MssgBuf* buffer) override;

    // Parameters back at their defaults, then the same-named keys of group
    // "TRANSEC"; a missing group leaves the defaults. True.
    bool Reload(Options* options);

    // True when the prefix went in or the buffer bypasses it; false for a
    // null buffer or one without kPrefixSize bytes of headroom.
    bool InsertPrefix(MssgBuf* buffer) override;

    // The "transec_layer" console, argv[0] the command word: "stats" and
    // "params" with the parameter-set words after them; anything else prints
    // the usage line. Returns 0.
    int HandleCommand(Writable* session, int argc, const char* const argv[]);
    // The same as a console handler, context the layer.
    static int Command(void* context, Writable* session, int argc, const char* const argv[]);

    uint32_t GetInstance() const { return m_instance; }
    ParamSet& Params() { return m_params; }
    ParamSet& Stats() { return m_stats; }

  private:
    const uint32_t m_instance;
    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
};

}  // namespace Morvane
