// Protocol: the base of every packet-handling layer.
//
// A layer has at most one upper neighbour (towards the LAN and the
// applications) and one lower neighbour (towards the device or the satellite).
// Buffers travel up by PushUp and down by PushDown; a transmit scheduler at the
// bottom pulls them with PullUp and PullDown instead. Every default passes the
// call to the neighbour in its direction and answers false, null or 0 when
// there is none, so a layer overrides only what it changes; forwarding costs one
// virtual call per layer and never copies the buffer.
//
// Ownership on every hand-over: PushUp/PushDown answering true means the
// receiver took the buffer; false means the caller still holds it and must
// release it (under its own name) or keep it. A pulled buffer belongs to the
// caller. Layers never own their neighbours: the stack manager that builds and
// wires them does, and tears the stack down as a whole.
//
// The virtual operations are declared in their fixed order; layers add their
// own (a reload from their option group, for example) after CanPushDown.
#pragma once

#include <cstdint>

#include "foundation/core/string.h"

class MssgBuf;
class Writable;

class Protocol {
  public:
    // Shares the name; an empty one becomes "unnamed protocol object allocted
    // at <address>".
    explicit Protocol(const Morvane::string& name);
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    // Leaves the neighbours alone.
    virtual ~Protocol();
    virtual bool PushUp(MssgBuf* buffer);
    virtual bool PushDown(MssgBuf* buffer);
    virtual MssgBuf* PullUp(void* context);
    virtual MssgBuf* PullDown(void* context);
    // A signal is two words, either of which may carry an address.
    virtual uintptr_t SignalUp(uintptr_t first, uintptr_t second);
    virtual uintptr_t SignalDown(uintptr_t first, uintptr_t second);
    virtual void SetUpper(Protocol* upper);
    virtual void SetLower(Protocol* lower);
    virtual int Query();
    // Whether the buffer, as the asking layer would grow it, still fits below.
    virtual bool CanPushDown(MssgBuf* buffer);

    Protocol* GetUpper() const { return m_upper; }
    Protocol* GetLower() const { return m_lower; }
    const Morvane::string& GetName() const { return m_name; }

    // One line for the chain around this layer, uppers first:
    // TOP(0x...)<=MID(0x...)=>LOW(0x...). A miswired chain that loops is cut
    // where it comes back to a layer already written.
    void TraceLinks(Writable& out) const;

  protected:
    Protocol* m_upper = nullptr;
    Protocol* m_lower = nullptr;
    Morvane::string m_name;
};
