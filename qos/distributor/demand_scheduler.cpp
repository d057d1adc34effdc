/*
 * Keeps VR ids in two rings and adds up what the registered sources want for one of them.
 * CollectDemand leaves its total behind, and the next NextVR reads it to decide whether the front
 * id goes round again or turns idle. A collection for the front id therefore belongs between two
 * NextVR calls.
 */
#include "qos/distributor/demand_scheduler.h"

namespace Morvane::Demand {

uint32_t Interface::GetDemand(uint16_t, bool*, uint32_t* rt, bool*) {
    if (rt) *rt = 0;
    return 0;
}

uint32_t Interface::GetDepthDemand(uint16_t, bool*, uint32_t* rt, bool*) {
    if (rt) *rt = 0;
    return 0;
}

uint32_t Interface::GetRateDemand(uint16_t, bool*, uint32_t* rt, bool*) {
    if (rt) *rt = 0;
    return 0;
}

bool Queue::Pop() {
    if (IsEmpty()) return false;
    m_head = (m_head + 1) % kPositions;
    return true;
}

bool Queue::Push(uint16_t id) {
    if (IsFull()) return false;
    m_ids[m_tail] = id;
    m_tail = (m_tail + 1) % kPositions;
    return true;
}

bool Queue::Remove(uint16_t id) {
    uint32_t at = m_head;
    while (at != m_tail && m_ids[at] != id) at = (at + 1) % kPositions;
    if (at == m_tail) return false;
    // Closes the gap across the wrap: with 5, 6, 7 at positions 255, 256, 0, removing 5 leaves 6,
    // 7 at 255, 256 and the tail goes from 1 to 0.
    for (uint32_t next = (at + 1) % kPositions; next != m_tail; next = (next + 1) % kPositions) {
        m_ids[at] = m_ids[next];
        at = next;
    }
    m_tail = (m_tail + kPositions - 1) % kPositions;
    return true;
}

void Scheduler::Reset() {
    m_idleCountdown = kIdleTurn;
    m_demandTotal = 0;
    m_rtTotal = 0;
    m_sourceCount = 0;
    m_active.Reset();
    m_idle.Reset();
}

void Scheduler::ClearInterfaces() {
    for (uint32_t i = 0; i < m_sourceCount; ++i) m_sources[i] = nullptr;
    m_sourceCount = 0;
}

bool Scheduler::EnqueueVR(uint32_t id) { return m_active.Push(static_cast<uint16_t>(id)); }

bool Scheduler::AddInterface(Interface* source) {
    if (m_sourceCount >= kMaxSources) return false;
    m_sources[m_sourceCount++] = source;
    return true;
}

void Scheduler::MarkDemand(uint16_t id) {
    if (!m_idle.Remove(id)) return;
    m_active.Push(id);
    // With a total of 0 the next NextVR would send the front id, perhaps this one, to idle before
    // its demand was collected.
    if (m_demandTotal == 0) m_demandTotal = 1;
}

uint16_t Scheduler::NextVR() {
    const uint16_t current = m_active.Front();
    // A VR whose last collected demand was 0 leaves the rotation.
    if (m_active.Pop()) (m_demandTotal != 0 ? m_active : m_idle).Push(current);
    if (--m_idleCountdown == 0) {
        m_idleCountdown = kIdleTurn;
        if (!m_idle.IsEmpty()) {
            // Joins at the tail, so ids already active go first.
            m_active.Push(m_idle.Front());
            m_idle.Pop();
        }
    }
    return m_active.Front();
}

uint32_t Scheduler::CollectDemand(uint32_t id, bool* feather, uint32_t* rt, bool* trigger) {
    m_demandTotal = 0;
    m_rtTotal = 0;
    for (uint32_t i = 0; i < m_sourceCount; ++i) {
        // Fresh for each source, so one that leaves it unset adds 0.
        uint32_t r = 0;
        m_demandTotal += m_sources[i]->GetDemand(static_cast<uint16_t>(id), feather, &r, trigger);
        m_rtTotal += r;
    }
    if (rt) *rt = m_rtTotal;
    return m_demandTotal;
}

}  // namespace Morvane::Demand
