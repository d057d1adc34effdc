// MssgBuf: the pooled packet and message buffer; MssgQueue: the named circular
// queue a buffer may sit in.
//
// Every packet and management message travels in a MssgBuf taken from one
// process-wide pool. A buffer has exactly one holder at a time; the holder that
// drops it releases it with its own name. The pool never returns memory: it
// grows in blocks (5000 at start, 200 whenever an allocation finds it empty) and
// recycles buffers, released ones last and fresh ones first.
//
// The 1756-byte data area is shared by headroom and payload: the payload starts
// at m_headroom and is m_length bytes long, and headroom + length never passes
// the area. Inside the stack a LAN packet's payload starts with a 16-bit VLAN
// word and the 16-bit EtherType, the IP header following at payload offset 4.
//
// The metadata words carry the layers' per-packet decisions; CopyMeta copies the
// ones marked "copied" below. The pool's messages go to the system log.
//
// The pool lock guards the free list, the free count and the tracking list;
// buffers and queues themselves have no lock (one holder, one owner thread).
#pragma once

#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "foundation/core/string.h"

class MssgQueue;
class Writable;

class MssgBuf {
  public:
    static constexpr uint32_t kDataSize = 1756;
    static constexpr uint32_t kCounterCount = 10;
    // The headroom Clone allocates with and NormaliseHeadroom restores.
    static constexpr uint32_t kNormalHeadroom = 128;
    // What an allocation on an empty pool grows it by.
    static constexpr uint32_t kGrowStep = 200;

    // One per growth, so every buffer ever made can be reached.
    struct grow_remember_block {
        uint32_t m_count = 0;
        MssgBuf* m_first = nullptr;
    };

    MssgBuf(const MssgBuf&) = delete;
    MssgBuf& operator=(const MssgBuf&) = delete;

    // A buffer with length 0, the given headroom and the metadata as the field
    // comments say, or null: null owner, headroom beyond the data area, or no
    // buffer to be had. Grows the pool by kGrowStep when it is empty.
    static MssgBuf* Allocate(const char* owner, uint32_t headroom);
    // Back to the pool (reused last). A null buffer and a second release are
    // reported and change nothing; a buffer still in a queue is taken out of it
    // first (and reported).
    static void Release(MssgBuf* buffer, const char* releaser);
    // A new buffer with the source's counters, headroom, payload and copied
    // metadata; null for a null owner, a malformed source or an empty pool.
    static MssgBuf* Clone(const MssgBuf* source, const char* owner);
    // The "copied" fields only; data, length and headroom are untouched.
    static void CopyMeta(MssgBuf* target, const MssgBuf* source);
    // Adds n buffers to the pool. Ends the process with exit(-1) when the total
    // already exceeds the "max_mssg_bufs" limit; false when memory runs out.
    static bool grow(uint32_t n);
    // Moves the payload down to headroom kNormalHeadroom when it lies above it.
    static void NormaliseHeadroom(MssgBuf* buffer);
    // Moves the payload down to the given headroom when it lies above it.
    static void ReduceHeadroom(MssgBuf* buffer, uint32_t headroom);
    // Appends the source's first n payload bytes to the target's payload and
    // drops them from the source, when target headroom + length + n is below
    // kDataSize and the source holds n bytes; otherwise false and nothing moves.
    static bool MoveFrom(MssgBuf* target, MssgBuf* source, uint32_t n);
    // Adds the source's ten counters into counters[0..9].
    static void AddCounters(uint32_t* counters, const MssgBuf* source);
    // True when the IPv4 header's total length is at most m_length - 4 (the
    // stack's 4-byte prefix); ip_header must point into the buffer's data area.
    static bool CheckIpLength(const MssgBuf* buffer, const uint8_t* ip_header);
    // Switches tracking of allocations and empties the tracking list.
    static void SetDebug(bool on);
    // One line per buffer allocated while tracking was on.
    static void ReportAllocated(Writable& out);
    // The buffers out of the pool, counted by owner and queue.
    static void UsageReport(Writable& out);
    // The free list's count, read under the pool lock.
    static uint32_t FreeCount();
    // Buffers ever created.
    static uint32_t Total();

    // Every buffer has a 32-bit handle for the places that name a buffer in 32
    // bits, such as the 4 bytes before a data pointer handed to a driver. The
    // buffer of a handle, or null with a log line when the handle names no
    // buffer that is out of the pool (0, never issued, or released).
    static MssgBuf* FromHandle(uint32_t handle);
    // Writes the handle big-endian into the 4 bytes before Data(); false when
    // the headroom is shorter.
    [[nodiscard]] bool StoreHandleBeforeData();
    // The buffer whose handle stands before data, provided data is that
    // buffer's Data(); else null with a log line.
    static MssgBuf* FromHandleBeforeData(const uint8_t* data);
    uint32_t GetHandle() const { return m_handle; }

    // Front and back of the payload. Each refuses (false, nothing changed) what
    // would leave the data area: Prepend more than the headroom, StripFront
    // more than the length, Append past the area's end, Shorten to a greater
    // length.
    [[nodiscard]] bool Prepend(uint32_t n);
    [[nodiscard]] bool StripFront(uint32_t n);
    // Grows the length by n; copies n bytes behind the payload when bytes is set.
    [[nodiscard]] bool Append(uint32_t n, const void* bytes = nullptr);
    [[nodiscard]] bool Shorten(uint32_t length);
    uint8_t* Data() { return m_data + m_headroom; }
    const uint8_t* Data() const { return m_data + m_headroom; }

    // Allocate sets each field to the value named; "kept" fields hold what the
    // previous holder left. "copied": CopyMeta copies it.
    uint32_t m_counters[kCounterCount];  // 0; per-packet accounting (Clone copies it)
    uint8_t m_data[kDataSize];           // kept
    uint32_t m_length;                   // 0; payload bytes
    uint32_t m_headroom;                 // the caller's; payload offset in m_data
    uint32_t m_flags;                    // 0, copied; bits owned by the layers that set them
    uint16_t m_vlan_id;                  // 1; VLAN id at the Ethernet MAC level
    uint8_t m_qos_mark;                  // kept; the QoS pull engine's byte
    uint32_t m_vlan_word;                // kept, copied; VLAN/SVN word, low 12 bits the VLAN id
    uint32_t m_service_level;            // 0, copied; queue or service-level id (188: hub control)
    uint16_t m_mux_key;                  // 0, copied; the distributor MUX key (virtual remote)
    uint32_t m_sequence;                 // 0, copied; the link layer keeps an I frame's N(S) here
    uint32_t m_priority;                 // 0, copied; 3-bit priority (PCP)
    void* m_context;                     // null, copied; the current layer's word
    uint8_t m_next_hop_mac[6];           // kept; next hop's Ethernet address
    IpAddr m_next_hop;                   // 0.0.0.0, copied; next-hop IPv4 address
    uint8_t m_meta_b;                    // 0, copied; reserved
    uint32_t m_meta_c;                   // 0, copied; reserved
    uint16_t m_meta_d;                   // 2, copied; reserved
    uint32_t m_rx_time;                  // 0; arrival tick in ms
    uint32_t m_meta_e;                   // 0, copied; reserved
    uint32_t m_sat_mac_id;               // 0, copied; 15-bit far-end id (0 = none)
    MssgBuf* m_next;                     // queue links, null at growth
    MssgBuf* m_prev;
    MssgQueue* m_queue;       // the queue holding the buffer, null when in none
    const char* m_owner;      // the allocator's name, a constant text
    const char* m_releaser;   // null; who released it last
    uint8_t m_free;           // 0; 1 while in the pool
    uint32_t m_l2_mark;       // 0, copied; layer-2 delivery mark
    uint32_t m_ingress_kind;  // 0, copied; origin (1 satellite, 2 Ethernet)
    uint32_t m_packet_id;     // 0xFFFFFFFF (none); the spoofing layer's id
    uint32_t m_spoof_word;    // kept, copied; the spoofing layer's word
    uint32_t m_handle;        // set at growth, never 0 and never changed

  private:
    // Buffers exist only in the pool's blocks.
    MssgBuf() = default;
};

// The limit of the tunable "max_mssg_bufs" (default 300000), kept here until the
// parameter module owns it.
uint32_t GetMaxMssgBufs();
void SetMaxMssgBufs(uint32_t limit);

class MssgQueue {
  public:
    explicit MssgQueue(const Morvane::string& name = Morvane::string());
    // Buffers still queued are unlinked (not released), so none keeps a
    // reference to a queue that is gone.
    ~MssgQueue();
    MssgQueue(const MssgQueue&) = delete;
    MssgQueue& operator=(const MssgQueue&) = delete;

    // Each linking operation refuses (null, nothing changed) a null buffer or
    // one that already sits in a queue; a buffer records its queue in m_queue.
    //
    // Links the buffer after the last one without moving last: it becomes the
    // first. Returns the buffer.
    MssgBuf* PushFront(MssgBuf* buffer);
    // PushFront, then the buffer becomes last.
    MssgBuf* PushBack(MssgBuf* buffer);
    // Links the buffer right after ref (which must be in this queue); when ref
    // was last, the buffer becomes last. Returns the buffer.
    MssgBuf* InsertAfter(MssgBuf* buffer, MssgBuf* ref);
    // Unlinks a buffer of this queue and returns it; null for one that is not.
    MssgBuf* Remove(MssgBuf* buffer);

    MssgBuf* First() const { return m_last ? m_last->m_next : nullptr; }
    MssgBuf* Last() const { return m_last; }
    MssgBuf* Next(const MssgBuf* buffer) const {
        return buffer == m_last ? nullptr : buffer->m_next;
    }
    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    const Morvane::string& GetName() const { return m_name; }

  private:
    MssgBuf* m_last = nullptr;  // the first buffer is m_last->m_next
    uint32_t m_count = 0;
    Morvane::string m_name;
};

// The console's "mem" command: the free count and total, "dump" (usage report),
// "report" (tracked allocations) and "report on|off" (tracking). Returns 0.
int MemCommand(void* context, Writable* session, int argc, const char* const argv[]);
