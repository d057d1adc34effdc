#pragma once

// Both ends of the distributor's segment format in one object: the sending
// side's choppers (one per destination key, all of one service level, sharing
// one packet id manager) and the receiving side's assemblers (one per sender
// key) with the upper layer that keeps what they deliver. Frames go from one
// end to the other only through the caller, who may drop or reorder them.
// Header only; no GoogleTest, so that the fuzz target and the benchmark use
// it too.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "qos/distributor/assembler.h"
#include "qos/distributor/buffer_words.h"
#include "qos/distributor/chop_stats.h"
#include "qos/distributor/chopper.h"
#include "qos/distributor/packet_id_mgr.h"

namespace Morvane::Testing {

class SegmentRoundTrip : public QoS::Distributor::ChopperOwner,
                         public QoS::Distributor::AssemblerCore {
  public:
    using Chopper = QoS::Distributor::Chopper;
    using Assembler = QoS::Distributor::Assembler;

    explicit SegmentRoundTrip(uint32_t payload, uint32_t timeout_ms = 30)
        : m_payload(payload),
          m_timeout(timeout_ms),
          m_chop_stats(QoS::Distributor::kChopStatCount, m_chop_values,
                       QoS::Distributor::kChopStatDefs) {
        m_chop_stats.Reset();
    }
    ~SegmentRoundTrip() override {
        m_choppers.clear();
        m_assemblers.clear();
    }

    // ChopperOwner
    void OnChopperStateChange(Chopper*) override { ++m_state_changes; }
    uint32_t GetId() const override { return 3; }
    // AssemblerCore
    ParamSet& GetChopStats() override { return m_chop_stats; }
    Protocol* GetUpperLayer() const override { return &m_upper; }

    Chopper& ChopperFor(uint16_t key) {
        std::unique_ptr<Chopper>& chopper = m_choppers[key];
        if (!chopper) {
            chopper =
                std::make_unique<Chopper>(key, this, m_ids.FindOrAdd(key), m_payload, m_timeout);
            chopper->SetManager(&m_timers);
        }
        return *chopper;
    }
    Assembler& AssemblerFor(uint16_t key) {
        std::unique_ptr<Assembler>& assembler = m_assemblers[key];
        if (!assembler) assembler = std::make_unique<Assembler>();
        return *assembler;
    }

    // Cuts the packet into its destination's chopper (the buffer stays the
    // caller's). A chopper that refuses hands its frames to wire first; false
    // when it refuses even then.
    bool Send(MssgBuf* packet, std::vector<MssgBuf*>& wire) {
        Chopper& chopper = ChopperFor(QoS::DestinationKeyOf(packet));
        int id = 0;
        if (!chopper.CanAccept(packet, &id)) {
            while (MssgBuf* frame = chopper.GetFrame()) wire.push_back(frame);
            if (!chopper.CanAccept(packet, &id)) return false;
        }
        return chopper.Push(packet, id);
    }
    // One frame of the destination's chopper, or null.
    MssgBuf* TakeFrame(uint16_t key) { return ChopperFor(key).GetFrame(); }
    // Every frame of every chopper, destination by destination.
    void Flush(std::vector<MssgBuf*>& wire) {
        for (auto& [key, chopper] : m_choppers) {
            while (MssgBuf* frame = chopper->GetFrame()) wire.push_back(frame);
        }
    }
    // To the assembler of the frame's sender, which consumes it.
    void Receive(MssgBuf* frame) {
        AssemblerFor(QoS::DestinationKeyOf(frame)).Process(frame, this);
    }
    // The sender stays silent for the obsolete timeout: what is incomplete goes.
    void Silence() {
        for (auto& [key, assembler] : m_assemblers)
            assembler->Tick(
                static_cast<uint32_t>(assembler->GetParams().GetInt(Assembler::kObsoleteTimeout)));
    }

    uint32_t m_payload;
    uint32_t m_timeout;
    TestTimerManager m_timers;
    QoS::Distributor::PacketIdMgr m_ids;
    Value m_chop_values[QoS::Distributor::kChopStatCount];
    ParamSet m_chop_stats;
    // What the assemblers delivered, kept (and released) by the recorder.
    mutable RecordingProtocol m_upper{"round trip upper", RecordingProtocol::kUp};
    std::map<uint16_t, std::unique_ptr<Chopper>> m_choppers;
    std::map<uint16_t, std::unique_ptr<Assembler>> m_assemblers;
    uint32_t m_state_changes = 0;
};

}  // namespace Morvane::Testing
