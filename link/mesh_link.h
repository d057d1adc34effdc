// Morvane::Link::Mesh ("LL-Mesh") and Morvane::Link::Multicast
// ("LL-Multicast"): the link framing of traffic outside the reliable session.
//
// Mesh frames (remote to remote) are unreliable frames behind the fixed
// eight-byte mesh link header 7F FF 80 00 C1 00 00 00, added on the way down
// (pushed or pulled) and removed on the way up. Multicast frames from the hub
// are UD frames whose six-byte link header is removed on the way up; the
// multicast layer adds nothing going down.
//
// Ownership: both PushUp always take the frame (released under the layer's
// name when it is malformed or refused above); Mesh::PushDown always takes
// the buffer (released when it has no room for the header or is refused
// below). Event-loop thread only.
#pragma once

#include <cstdint>

#include "foundation/core/protocol.h"

class Group;

namespace Morvane::Link {

inline constexpr uint32_t kMeshHeaderSize = 8;
inline constexpr uint8_t kMeshHeader[kMeshHeaderSize] = {0x7F, 0xFF, 0x80, 0x00,
                                                         0xC1, 0x00, 0x00, 0x00};

class Mesh : public Protocol {
  public:
    Mesh();
    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
    // A buffer pulled from above with the mesh header in front, or null.
    MssgBuf* PullDown(void* request) override;
    // Nothing to configure. True.
    virtual bool Reload(Group* group);

  private:
    // Prepends the header; false (the buffer released) without room.
    bool Frame(MssgBuf* buffer);
};

class Multicast : public Protocol {
  public:
    Multicast();
    bool PushUp(MssgBuf* buffer) override;
};

}  // namespace Morvane::Link
