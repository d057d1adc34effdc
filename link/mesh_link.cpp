/*
 * Moves buffers between a lower and an upper layer, adding or stripping a fixed link header on the
 * way. The push methods here end every path by handing the buffer on or releasing it, which is why
 * they return true even for a dropped frame. An absent neighbour counts as a refusal.
 */
#include "link/mesh_link.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/trace.h"
#include "link/link_frame.h"

namespace Morvane::Link {

namespace {

constexpr const char kMeshOwner[] = "LL-Mesh";
constexpr const char kMulticastOwner[] = "LL-Multicast";
constexpr uint32_t kUnreliableFlag = 1;

}  // namespace

Mesh::Mesh() : Protocol(string(kMeshOwner)) {}

bool Mesh::Reload(Group*) { return true; }

bool Mesh::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    buffer->m_flags |= kUnreliableFlag;
    if (buffer->m_length < kMeshHeaderSize || !buffer->StripFront(kMeshHeaderSize)) {
        TracePrintf("LL: Mesh: packet too small!\n");
        MssgBuf::Release(buffer, kMeshOwner);
        return true;
    }
    if (m_upper == nullptr || !m_upper->PushUp(buffer)) MssgBuf::Release(buffer, kMeshOwner);
    return true;
}

bool Mesh::Frame(MssgBuf* buffer) {
    if (buffer->m_headroom < kMeshHeaderSize || !buffer->Prepend(kMeshHeaderSize)) {
        TracePrintf("LL: Mesh: out of room!\n");
        MssgBuf::Release(buffer, kMeshOwner);
        return false;
    }
    std::memcpy(buffer->Data(), kMeshHeader, kMeshHeaderSize);
    return true;
}

bool Mesh::PushDown(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    // Frame has already released the buffer when it fails, so releasing it here too would be a
    // double release.
    if (!Frame(buffer)) return true;
    if (m_lower == nullptr || !m_lower->PushDown(buffer)) MssgBuf::Release(buffer, kMeshOwner);
    return true;
}

MssgBuf* Mesh::PullDown(void* request) {
    MssgBuf* buffer = Protocol::PullDown(request);
    if (buffer == nullptr || !Frame(buffer)) return nullptr;
    return buffer;
}

Multicast::Multicast() : Protocol(string(kMulticastOwner)) {}

bool Multicast::PushUp(MssgBuf* buffer) {
    if (buffer == nullptr) return true;
    if (buffer->m_length >= kHeaderSize) {
        // Read before the strip, which moves Data() past the link header.
        const uint8_t control = buffer->Data()[2];
        // The mask ignores bit 3, so 0xC9 counts as 0xC1; a frame with another control byte ends
        // in the release below.
        if (buffer->StripFront(kHeaderSize) && (control & 0xF7) == kCtrlUD && m_upper &&
            m_upper->PushUp(buffer))
            return true;
    }
    MssgBuf::Release(buffer, kMulticastOwner);
    return true;
}

}  // namespace Morvane::Link
