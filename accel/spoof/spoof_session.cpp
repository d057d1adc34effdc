#include "accel/spoof/spoof_session.h"

#include "foundation/core/byte_order.h"

namespace Morvane {

SpoofSession::SpoofSession() {
    m_queue_node.m_value = this;
    m_idle_node.m_value = this;
    m_session_node.m_value = this;
    m_fwd_ack_timer.m_context.m_session = this;
    m_retx_timer.m_context.m_session = this;
    m_fake_ack_timer.m_context.m_session = this;
    m_stall_timer.m_context.m_session = this;
    m_rate_timer.m_context.m_session = this;
}

SpoofSession::~SpoofSession() {
    m_rate_timer.Stop();
    delete[] m_decompress_buffer;
    m_decompress_buffer = nullptr;
    if (m_queue_node.m_list) m_queue_node.m_list->Remove(&m_queue_node);
    if (m_idle_node.m_list) m_idle_node.m_list->Remove(&m_idle_node);
    if (m_session_node.m_list) m_session_node.m_list->Remove(&m_session_node);
    while (MssgBuf* buffer = m_retx_queue.First()) {
        m_retx_queue.Remove(buffer);
        MssgBuf::Release(buffer, m_retx_queue.GetName().c_str());
    }
    while (MssgBuf* buffer = m_oos.First()) {
        m_oos.Remove(buffer);
        MssgBuf::Release(buffer, m_oos.GetName().c_str());
    }
    // Nothing else holds it: the owner drops it before a normal end.
    if (m_pending_fwd_ack != nullptr)
        MssgBuf::Release(m_pending_fwd_ack, "SpoofMgr::ClearFwdAckTimer");
    m_pending_fwd_ack = nullptr;
    m_reset_cause.Release();
    m_fwd_ack_timer.Stop();
    m_retx_timer.Stop();
    m_fake_ack_timer.Stop();
    m_stall_timer.Stop();
}

uint32_t SpoofSession::Ns() const { return LoadBe32(m_to_local_ip + 24); }
void SpoofSession::SetNs(uint32_t value) { StoreBe32(m_to_local_ip + 24, value); }
uint32_t SpoofSession::Nr() const { return LoadBe32(m_to_local_ip + 28); }
void SpoofSession::SetNr(uint32_t value) { StoreBe32(m_to_local_ip + 28, value); }

}  // namespace Morvane
