// ArpPacket: a view over an ARP body for filling in its four addresses.
//
// The body is hardware type (2 bytes), protocol type (2), hardware length (1,
// offset 4), protocol length (1, offset 5), operation (2), then sender hardware,
// sender protocol, target hardware and target protocol addresses back to back
// from offset 8. The setters place each address by the two lengths read from
// the body, so the lengths are set first.
#pragma once

#include <cstdint>

class ArpPacket {
  public:
    explicit ArpPacket(uint8_t* body) : m_body(body) {}

    // Each copies hardware-length or protocol-length bytes from address.
    void SetSenderHwAddr(const uint8_t* address);
    void SetSenderProtoAddr(const uint8_t* address);
    void SetTargetHwAddr(const uint8_t* address);
    void SetTargetProtoAddr(const uint8_t* address);

  private:
    void Copy(uint32_t offset, uint32_t length, const uint8_t* address);

    uint8_t* m_body;  // not owned
};
