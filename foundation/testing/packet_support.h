#pragma once

// Helpers the network tests share: buffers made from bytes, a buffer's data
// read back as bytes, and a layer that records what is pushed to it. Header
// only, like test_support.h; no GoogleTest here, so that fuzz targets and
// benchmarks may use it too.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/core/trace.h"

namespace Morvane::Testing {

using Bytes = std::vector<uint8_t>;

// A buffer of owner's with headroom bytes free before the data, holding the
// bytes; null when none is free or the bytes do not fit (nothing is kept then).
inline MssgBuf* BufferOf(const Bytes& bytes, uint32_t headroom = 64, const char* owner = "test") {
    MssgBuf* buffer = MssgBuf::Allocate(owner, headroom);
    if (buffer != nullptr && !bytes.empty() &&
        !buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data())) {
        MssgBuf::Release(buffer, owner);
        return nullptr;
    }
    return buffer;
}

// Buffers of the pool in use: what a test compares before and after to show
// that nothing leaked.
inline uint32_t Outstanding() { return MssgBuf::Total() - MssgBuf::FreeCount(); }

// The pool reports a double release, or the release of a buffer still in a
// queue, through the system-log seam only. Fuzz targets route that seam here
// (WatchPoolComplaints) and fail when PoolComplained() is set after an input.
inline bool& PoolComplained() {
    static bool complained = false;
    return complained;
}
__attribute__((format(printf, 2, 0))) inline void CatchPoolComplaint(int, const char* fmt,
                                                                     va_list args) {
    char line[256];
    vsnprintf(line, sizeof line, fmt, args);
    if (strstr(line, "Doubly released") || strstr(line, "still in queue")) PoolComplained() = true;
}
inline void WatchPoolComplaints() {
    SetSyslogOps({[](const char*, int, int) {}, &CatchPoolComplaint, [] {}});
}

// The buffer's data, from its data offset for its length.
inline Bytes DataOf(const MssgBuf* buffer) {
    return Bytes(buffer->Data(), buffer->Data() + buffer->m_length);
}

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The layers' names, in order.
inline std::vector<std::string> NamesOf(const std::vector<Protocol*>& layers) {
    std::vector<std::string> names;
    for (const Protocol* layer : layers) names.push_back(layer->GetName().c_str());
    return names;
}

// A neighbour layer that keeps what is pushed to it on the sides it records
// (and owns it from then on: Clear and the destructor release it), or, with
// m_refuse, refuses it and leaves it to the caller. A side it does not record
// behaves as a plain Protocol.
class RecordingProtocol : public Protocol {
  public:
    enum : unsigned { kUp = 1, kDown = 2 };

    explicit RecordingProtocol(const char* name, unsigned sides = kUp | kDown)
        : Protocol(name), m_sides(sides) {}
    ~RecordingProtocol() override { Clear(); }

    bool PushUp(MssgBuf* buffer) override {
        return (m_sides & kUp) ? Take(buffer) : Protocol::PushUp(buffer);
    }
    bool PushDown(MssgBuf* buffer) override {
        return (m_sides & kDown) ? Take(buffer) : Protocol::PushDown(buffer);
    }

    // Records one offer: kept, or refused under m_refuse.
    bool Take(MssgBuf* buffer) {
        ++m_offered;
        if (m_refuse) {
            m_refused.push_back(buffer);
            return false;
        }
        m_taken.push_back(buffer);
        return true;
    }

    // The data of the one buffer kept; empty unless exactly one was.
    Bytes Only() const { return m_taken.size() == 1 ? DataOf(m_taken[0]) : Bytes(); }
    // The data of the last buffer kept; empty when none was.
    Bytes Last() const { return m_taken.empty() ? Bytes() : DataOf(m_taken.back()); }
    // The data of every buffer kept, in order.
    std::vector<Bytes> Packets() const {
        std::vector<Bytes> packets;
        for (const MssgBuf* buffer : m_taken) packets.push_back(DataOf(buffer));
        return packets;
    }
    // Releases what was kept.
    void Clear() {
        for (MssgBuf* buffer : m_taken) MssgBuf::Release(buffer, "test");
        m_taken.clear();
    }

    std::vector<MssgBuf*> m_taken;
    std::vector<MssgBuf*> m_refused;  // not owned: the caller released them
    int m_offered = 0;                // kept and refused
    bool m_refuse = false;

  private:
    unsigned m_sides;
};

}  // namespace Morvane::Testing
