// Morvane::PWETH::SpwpInterface: what the layer-2 bridge asks of the
// satellite pseudowire protocol. The pseudowire layer implements it; the bridge
// holds it without owning it, so the bridge stays below that layer.
#pragma once

#include <cstdint>

class MssgBuf;

namespace Morvane::PWETH {

class SpwpInterface {
  public:
    virtual ~SpwpInterface() = default;

    // The satellite SVN of a LAN VLAN key; found says whether the key is
    // mapped (unmapped: the key itself).
    virtual uint32_t VlanToSvn(uint32_t key, bool* found) = 0;
    // The LAN VLAN key of a satellite SVN; the SVN itself when unmapped.
    virtual uint32_t SvnToVlan(uint32_t svn) = 0;
    // Whether a pseudowire carries the SVN.
    virtual bool HasPseudowire(uint32_t svn) = 0;
    // Takes the buffer (an encoded message) and sends it on the control path.
    virtual void SendControlMessage(MssgBuf* buffer) = 0;
};

}  // namespace Morvane::PWETH
