#include "foundation/core/sink_layer.h"

#include "foundation/core/mssg_buf.h"

SinkLayer::SinkLayer(const Morvane::string& name) : Protocol(name) {}

bool SinkLayer::PushUp(MssgBuf* buffer) {
    MssgBuf::Release(buffer, Protocol::GetName().c_str());
    return true;
}

bool SinkLayer::PushDown(MssgBuf* buffer) {
    MssgBuf::Release(buffer, Protocol::GetName().c_str());
    return true;
}
