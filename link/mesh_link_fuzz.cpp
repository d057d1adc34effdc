// Frames from below into the mesh and multicast link layers, and buffers from
// above into the mesh layer. The input is a series of items, each an
// operation byte and a length byte followed by that many bytes:
//   bits 0-1: 0 a frame up into the multicast layer, 1 a frame up into the
//     mesh layer, 2 a buffer pushed down into the mesh layer, 3 a buffer
//     pulled down through it;
//   bits 2-4: the buffer's headroom (x 2 bytes), so that headers sometimes
//     do not fit;
//   bit 5: the neighbour the buffer goes to refuses it.
// Checks: every buffer handed on is live, in no queue and within its data
// area; up, it is the frame without its header; after each input every
// buffer is back in the pool and none was released twice.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/test_support.h"
#include "link/mesh_link.h"

namespace {

using namespace Morvane;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Checks what it is given against the frame it came from, then takes it or
// refuses it; hands out the next buffer when pulled.
class Edge : public Protocol {
  public:
    Edge() : Protocol(string("edge")) {}
    bool PushUp(MssgBuf* buffer) override { return Take(buffer); }
    bool PushDown(MssgBuf* buffer) override { return Take(buffer); }
    MssgBuf* PullDown(void*) override {
        MssgBuf* next = m_next;
        m_next = nullptr;
        return next;
    }
    bool Take(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_free == 0 && buffer->m_queue == nullptr);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        Check(buffer->m_length == m_expect.size() &&
              (m_expect.empty() ||
               std::memcmp(buffer->Data(), m_expect.data(), m_expect.size()) == 0));
        if (m_refuse) return false;
        MssgBuf::Release(buffer, "fuzz");
        return true;
    }
    Testing::Bytes m_expect;
    bool m_refuse = false;
    MssgBuf* m_next = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Testing::FuzzReader in{data, size};
    const uint32_t before = Testing::Outstanding();
    Testing::PoolComplained() = false;
    {
        Link::Mesh mesh;
        Link::Multicast multicast;
        Edge edge;
        mesh.SetUpper(&edge);
        mesh.SetLower(&edge);
        multicast.SetUpper(&edge);
        const Testing::Bytes header(Link::kMeshHeader, Link::kMeshHeader + Link::kMeshHeaderSize);
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            const Testing::Bytes bytes = in.Take(in.Byte());
            MssgBuf* buffer = Testing::BufferOf(bytes, (op >> 2 & 7) * 2u);
            if (buffer == nullptr) continue;
            edge.m_refuse = op & 0x20;
            switch (op & 3) {
                case 0:
                    if (bytes.size() >= 6) edge.m_expect.assign(bytes.begin() + 6, bytes.end());
                    Check(multicast.PushUp(buffer));
                    break;
                case 1:
                    if (bytes.size() >= 8) edge.m_expect.assign(bytes.begin() + 8, bytes.end());
                    Check(mesh.PushUp(buffer));
                    break;
                case 2:
                    edge.m_expect = Testing::Cat({header, bytes});
                    Check(mesh.PushDown(buffer));
                    break;
                default: {
                    edge.m_next = buffer;
                    MssgBuf* pulled = mesh.PullDown(nullptr);
                    if (pulled) {
                        Check(Testing::DataOf(pulled) == Testing::Cat({header, bytes}));
                        MssgBuf::Release(pulled, "fuzz");
                    }
                    break;
                }
            }
        }
    }
    Check(Testing::Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
