// SinkLayer: a layer that ends every path through it; whatever reaches it,
// either way, is released under its own name and reported taken.
#pragma once

#include "foundation/core/protocol.h"

class SinkLayer : public Protocol {
  public:
    explicit SinkLayer(const Morvane::string& name);

    bool PushUp(MssgBuf* buffer) override;
    bool PushDown(MssgBuf* buffer) override;
};
