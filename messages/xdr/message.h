// Message: the root of every control and management message.
//
// Each message codes one 32-bit header word first (version << 16 | type, big
// endian on the wire) and then its own fields. There is no factory: a receiver
// reads the type with Message::PeekType, builds the class for that type and
// decodes into it, so the decoded header replaces the constructed one.
#pragma once

#include <cstdint>

#include "messages/xdr/xdr.h"

class Message : public CEncodableItem {
  public:
    // What PeekType answers when the bytes cannot hold a header word. No type
    // id is negative, so it never collides with a real one.
    static constexpr int32_t kNoType = -1;

    Message(uint16_t type, uint16_t version)
        : m_header(static_cast<uint32_t>(version) << 16 | type) {}
    ~Message() override = default;

    // Codes the header word and nothing else; subclasses call this first.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;
    virtual void CopyHeader(const Message& other) { m_header = other.m_header; }

    uint16_t GetType() const { return static_cast<uint16_t>(m_header & 0xFFFFu); }
    void SetType(uint16_t type) { m_header = (m_header & 0xFFFF0000u) | type; }
    uint16_t GetVersion() const { return static_cast<uint16_t>(m_header >> 16); }
    void SetVersion(uint16_t version) {
        m_header = static_cast<uint32_t>(version) << 16 | GetType();
    }
    uint32_t GetHeader() const { return m_header; }

    // The type id of an encoded message (bytes 2 and 3, big endian) without
    // decoding it; kNoType when fewer than 4 bytes arrived, so a short datagram
    // or frame is never read past its end.
    static int32_t PeekType(const void* data, uint32_t length);

    // Whether the bytes given to a constructor from a received buffer decoded;
    // false for a message built any other way.
    bool IsDecoded() const { return m_decoded; }

  protected:
    // For the constructors from a received buffer, called in the body of the
    // class being built so that its own XdrProc runs.
    void DecodeReceived(const void* data, uint32_t length) { m_decoded = Decode(data, length); }

    uint32_t m_header;  // version in the high 16 bits, type id in the low 16
    bool m_decoded = false;
};

// The constructor from received bytes that most classes have, written in the
// class body: the object is built by the initializers given, then the bytes
// are decoded into it. MRV_RECEIVED_CONSTRUCTOR(ModemStatusReqMsg, Message(kType, kVersion))
// declares ModemStatusReqMsg(const void* data, uint32_t length).
#define MRV_RECEIVED_CONSTRUCTOR(Class, ...) \
    Class(const void* data, uint32_t length) : __VA_ARGS__ { DecodeReceived(data, length); }

class MessageTimeStamp : public Message {
  public:
    MessageTimeStamp(uint16_t type, uint16_t version) : Message(type, version) {}

    // Header, then the timestamp.
    [[nodiscard]] bool XdrProc(CXDR* xdr) override;

    uint32_t GetTime() const { return m_time; }
    void SetTime(uint32_t time) { m_time = time; }

  protected:
    uint32_t m_time = 0;
};

class ResponseMessage : public Message {
  public:
    explicit ResponseMessage(uint16_t type) : Message(type, 0) {}
    ResponseMessage(uint16_t type, int32_t result) : Message(type, 0), m_result(result) {}

    // Header, then the result code.
    bool XdrProc(CXDR* xdr) override;

    int32_t GetResult() const { return m_result; }
    void SetResult(int32_t result) { m_result = result; }

  protected:
    int32_t m_result = 0;
};
