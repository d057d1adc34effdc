// Chopper: cuts the packets of one service level to one destination key into
// segments and packs them into frames of the payload size P.
//
// Frames fill in two caches: the current one, whose frames leave first, and
// the next one, which takes what no longer fits into the current one. Each
// cache holds a queue of full frames and at most one partial frame, the one
// new long-form segments are appended to. A partial frame waits at most the
// timeout for more data; then the chopper reports TIMEOUT and the frame goes
// out unfilled. A packet that needs more than one segment holds a packet id of
// its destination until the frame with its last segment leaves (that segment
// is always the first one of a partial frame).
//
// With E = 2 for a destination with an HDLC address (0 otherwise), a frame of
// one short-form segment carries c2 = P - 2 - E data bytes and a long-form
// segment in an empty frame at most c4 = P - 4 - E. A chopper whose c4 is
// below 1 accepts nothing.
//
// Ownership: Push consumes the packet's data but leaves the buffer to the
// caller; GetFrame hands the frame to the caller. Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/string.h"
#include "foundation/loop/timer.h"
#include "foundation/options/param_set.h"

class Writable;

namespace Morvane::QoS::Distributor {

class Chopper;
class DestPacketIdMgr;

// The two calls a chopper makes on the service level that created it.
class ChopperOwner {
  public:
    virtual ~ChopperOwner() = default;
    // The chopper's stored state changed.
    virtual void OnChopperStateChange(Chopper* chopper) = 0;
    // The service level id, 0..31.
    virtual uint32_t GetId() const = 0;
};

class Chopper : public Timer::Oneshot {
  public:
    enum State : uint32_t { IDLE = 0, PARTIAL = 1, FULL_READY = 2, TIMEOUT = 3 };

    enum ParamIndex : int { kPayloadSize = 0, kTimeOut, kHexdump, kParamCount };
    enum StatIndex : int {
        kNumProcessed = 0,
        kFailProcess,
        kFailSegmentId,
        kFailPacketId,
        kFailPartial,
        kFailOther,
        kDropInvalidSize,
        kNumAutoReset,
        kNumMssgReturn,
        kNumFullReturn,
        kNumPartialReturn,
        kNumTimeoutReturn,
        kStatCount
    };

    // The extra bytes in front of the data of every fresh frame.
    static constexpr uint32_t kExtraHeadroom = 8;
    static constexpr uint32_t kFrameHeadroom = 128;

    class Cache {
      public:
        explicit Cache(const char* name);
        ~Cache();
        Cache(const Cache&) = delete;
        Cache& operator=(const Cache&) = delete;

        // Releases the queued frames, oldest first, with the queue's name,
        // then the partial frame with "ChopperCache".
        void Clear();
        bool Holds() const { return !m_full.IsEmpty() || m_partial != nullptr; }
        uint32_t FramesHeld() const { return m_full.Count() + (m_partial ? 1 : 0); }
        uint32_t PartialLength() const { return m_partial ? m_partial->m_length : 0; }

        MssgQueue m_full;  // oldest first
        MssgBuf* m_partial = nullptr;
        const char* m_queue_name;  // interned: released frames keep it
    };

    Chopper(uint16_t key, ChopperOwner* owner, DestPacketIdMgr* id_mgr, uint32_t payload_size,
            uint32_t timeout_ms);
    // Frees the packet ids of both partial frames, then clears both caches.
    ~Chopper() override;

    void OnTimeout(uint32_t now) override;

    virtual ParamSet& GetParams() { return m_params; }
    virtual ParamSet& GetStats() { return m_stats; }
    virtual void SetNode(Dlist<Chopper*>::Node* node) { m_node = node; }
    virtual Dlist<Chopper*>::Node* GetNode() const { return m_node; }
    virtual uint32_t GetPayloadSize() const { return m_payload_size; }
    virtual uint32_t FramesHeld() const;
    virtual State GetState() const { return m_state; }
    virtual State ComputeState() const;
    // Whether a push of the packet would succeed; the packet id it needs (or 0)
    // goes to *packet_id, allocated here.
    virtual bool CanAccept(MssgBuf* packet, int* packet_id);
    virtual bool ChopInto(Cache* cache, MssgBuf* packet, int packet_id, unsigned key,
                          unsigned* segment_id, bool must_finish);
    // The whole packet into the caches; true when all of it went in.
    virtual bool Push(MssgBuf* packet, int packet_id);
    virtual void SetBusy() { m_busy = 1; }
    virtual void ClearBusy() { m_busy = 0; }
    virtual bool IsBusy() const { return m_busy != 0; }
    // The next frame to send, or null; the caller owns it.
    virtual MssgBuf* GetFrame();
    virtual bool HoldsSessionTag(uint32_t tag) const;
    virtual void PrintStatus(Writable* out) const;
    // "params ..." and "stats ..."; the words start after the command.
    virtual int Console(Writable* out, int argc, const char* const argv[]);

    static const char* StateText(uint32_t state);

    uint16_t GetKey() const { return m_key; }
    // What the packet id manager records as this chopper's: never 0, never
    // an address.
    uint32_t GetToken() const { return m_token; }
    const char* GetFrameOwner() const { return m_name; }
    Cache* GetCurrentCache() const { return m_current; }
    Cache* GetNextCache() const { return m_next; }

  private:
    // A frame of this chopper's with the packet's metadata, or null.
    MssgBuf* FreshFrame(const MssgBuf* packet, uint32_t extra) const;
    void SetState(State state);
    // Timer::Oneshot::Start with the timeout, also when running.
    void RestartWait();
    void FreeId(int id);
    void FreeIdOfFirstHeader(const MssgBuf* frame);
    // Full frames only (cache empty at entry); false after clearing the cache.
    bool FillFullFrames(Cache* cache, MssgBuf* packet, int packet_id, unsigned key,
                        unsigned* segment_id, int32_t c2, int32_t c4);
    bool FailFull(Cache* cache, MssgBuf* frame, int packet_id, int stat);

    Value m_param_values[kParamCount];
    ParamSet m_params;
    Value m_stat_values[kStatCount];
    ParamSet m_stats;
    uint16_t m_key;
    ChopperOwner* m_owner;      // not owned
    DestPacketIdMgr* m_id_mgr;  // not owned
    uint32_t m_payload_size;
    uint32_t m_timeout;
    State m_state = IDLE;
    Dlist<Chopper*>::Node* m_node = nullptr;
    const char* m_name;  // interned: frames keep it as their owner
    Cache m_cache1;
    Cache m_cache2;
    Cache* m_current;
    Cache* m_next;
    uint32_t m_extra_headroom = kExtraHeadroom;
    uint8_t m_busy = 0;
    uint32_t m_token;
};

}  // namespace Morvane::QoS::Distributor
