// Placeholder until the MUX layers are built: they keep their registrations, release buffers.
//
// MUX::Base picks a target layer per 16-bit key (an IP protocol, an EtherType,
// a port); the kinds below differ only in their names until their key readers
// land. Registered layers are not owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "foundation/core/sink_layer.h"

class Writable;

namespace Morvane::MUX {

class Base : public SinkLayer {
  public:
    explicit Base(const char* name);
    ~Base() override;

    // Keys are 16 bits: wider values are cut. A null target removes the key.
    virtual bool Register(uint32_t key, Protocol* target);
    Protocol* Lookup(uint32_t key) const;
    // Nothing to show yet.
    virtual int Console(Writable* out, int argc, const char* const argv[]);

    size_t RegisteredCount() const { return m_targets.size(); }

  private:
    std::map<uint16_t, Protocol*> m_targets;
};

namespace IP {
class Down : public Base {
  public:
    Down();
};
}  // namespace IP

namespace UDP {
class Down : public Base {
  public:
    Down();
};
}  // namespace UDP

namespace TCP {
class Down : public Base {
  public:
    Down();
};
}  // namespace TCP

namespace MAC {
class Up : public Base {
  public:
    Up();
};
}  // namespace MAC

namespace PWETH {
class Up : public Base {
  public:
    Up();
};
}  // namespace PWETH

}  // namespace Morvane::MUX
