// Service-level statistics towards the network management system: the
// counters of one service level, a remote's records under its device id, and
// the message that carries them.
//
// The message drains: each encoding takes as many records as fit under its
// size limit and leaves the rest in the message for the next opportunity to
// send. At the reporter the message only borrows entries and records (the
// records stay with their service levels); a message filled by decoding holds
// the only references to what it decoded.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class Writable;

namespace Morvane {

// The process-wide reference value a reporter builds its message with; it
// starts at 0.
uint32_t GetSLStatsReference();
void SetSLStatsReference(uint32_t reference);

class NMSSLStats {
  public:
    static constexpr uint32_t kEncodedSize = 24;  // six u32

    explicit NMSSLStats(uint32_t slId) : m_sl_id(slId) {}
    virtual ~NMSSLStats() = default;

    // The six counters as one text, in one write; a null sink writes nothing.
    virtual void Print(Writable* sink) const;

    // Kept up to date by the owning service level directly.
    uint32_t m_sl_id;
    uint32_t m_vrid = 0;
    uint32_t m_tx_bytes = 0;
    uint32_t m_tx_packets = 0;
    uint32_t m_rejected_packets = 0;
    uint32_t m_dropped_packets = 0;
};

class NMSRemoteSLStats {
  public:
    static constexpr uint32_t kHeaderSize = 5;  // device id u32, record count p8

    explicit NMSRemoteSLStats(uint32_t deviceId) : m_deviceId(deviceId) {}
    NMSRemoteSLStats(const NMSRemoteSLStats&) = delete;
    NMSRemoteSLStats& operator=(const NMSRemoteSLStats&) = delete;
    // Deletes every record still referenced: a holder of borrowed records
    // calls ClearStats first.
    virtual ~NMSRemoteSLStats();

    // A null record is ignored.
    virtual void AddStats(NMSSLStats* stats);
    // The first record, unlinked; null when there is none.
    virtual NMSSLStats* PopStats();
    // Forgets every record without deleting any.
    virtual void ClearStats();
    virtual uint32_t HeaderSize() const { return kHeaderSize; }
    // The bytes this entry codes to: its head and 24 bytes per record.
    virtual uint32_t EncodedSize() const;
    virtual bool IsEmpty() const { return m_stats.IsEmpty(); }

    uint32_t GetDeviceId() const { return m_deviceId; }
    void SetDeviceId(uint32_t deviceId) { m_deviceId = deviceId; }
    const Dlist<NMSSLStats*>& GetStats() const { return m_stats; }

  private:
    uint32_t m_deviceId;
    Dlist<NMSSLStats*> m_stats;  // in insertion order
};

class ServiceLevelStatsMsg : public Message {
  public:
    static constexpr uint16_t kType = 125;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kMaxSize = 1400;
    static constexpr uint32_t kHeaderSize = 12;  // header word, time, reference

    ServiceLevelStatsMsg();
    explicit ServiceLevelStatsMsg(uint32_t reference);
    MRV_RECEIVED_CONSTRUCTOR(ServiceLevelStatsMsg, Message(kType, kVersion))
    ServiceLevelStatsMsg(const ServiceLevelStatsMsg&) = delete;
    ServiceLevelStatsMsg& operator=(const ServiceLevelStatsMsg&) = delete;
    // Deletes every entry still referenced (and through it its records): a
    // holder of borrowed entries calls ClearRemotes first.
    ~ServiceLevelStatsMsg() override;

    // Encoding takes whole entries while they fit below the size limit, then
    // as many records of the next entry as fit, codes what it took and drops
    // it from the message; the rest stays for the next encoding. The coded
    // size stays below the limit. Encoding fails when it can take nothing, and
    // a stream that fails leaves the message as it was. Decoding replaces the
    // entries.
    bool XdrProc(CXDR* xdr) override;

    // True when the reference value is not the process-wide one.
    virtual bool ReferenceDiffers() const;
    virtual void SetTime(uint32_t seconds) { m_time = seconds; }
    // A null entry is ignored.
    virtual void AddRemote(NMSRemoteSLStats* remote);
    // Forgets every entry without deleting any.
    virtual void ClearRemotes();
    virtual bool IsEmpty() const { return m_remotes.IsEmpty(); }
    // At most kMaxSize.
    virtual void SetMaxSize(uint32_t bytes);
    virtual uint32_t HeaderSize() const { return kHeaderSize; }

    uint32_t GetTime() const { return m_time; }
    uint32_t GetReference() const { return m_reference; }
    uint32_t GetMaxSize() const { return m_maxSize; }
    const Dlist<NMSRemoteSLStats*>& GetRemotes() const { return m_remotes; }

  private:
    bool EncodeEntries(CXDR* xdr);
    bool DecodeEntries(CXDR* xdr);
    void DeleteRemotes();

    uint32_t m_time = 0;  // seconds
    uint32_t m_reference = 0;
    Dlist<NMSRemoteSLStats*> m_remotes;
    uint32_t m_maxSize = kMaxSize;
    // Set when decoding made entries: what an encoding then drains is deleted
    // instead of merely forgotten, since nobody else refers to it.
    bool m_ownsDrained = false;
};

}  // namespace Morvane
