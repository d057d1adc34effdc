// Placeholder until the VLAN stripper is built: it keeps its links and releases buffers.
//
// The VLAN-stripping layer of the internal column, named after its column.
#pragma once

#include "foundation/core/protocol.h"

namespace Morvane::VLAN {

class Stripper : public Protocol {
  public:
    explicit Stripper(const char* name);
    ~Stripper() override;

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};

}  // namespace Morvane::VLAN
