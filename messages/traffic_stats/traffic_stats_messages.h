// IP and over-the-air statistics messages: data records that travel alone or
// as elements of a collection, and the collections that carry them.
//
// A data message codes its header and then its fields; inside a collection
// only the fields travel (XdrBody), behind the collection's single header.
// The over-the-air elements are coded at the collection's version, whatever
// version they carried before.
//
// Nothing in the program gives these values a meaning; only their coding is
// fixed.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"
#include "foundation/core/string.h"
#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

class IpStatDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 401;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kValueCount = 15;

    IpStatDataMsg();
    explicit IpStatDataMsg(uint16_t key);
    MRV_RECEIVED_CONSTRUCTOR(IpStatDataMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
    // The fields without the header, as a collection carries them.
    virtual bool XdrBody(CXDR* xdr);

    uint16_t GetKey() const { return m_key; }
    void SetKey(uint16_t key) { m_key = key; }
    // index 0 is the first value; out of range reads 0 and writes nothing.
    uint32_t GetValue(uint32_t index) const { return index < kValueCount ? m_values[index] : 0; }
    void SetValue(uint32_t index, uint32_t value) {
        if (index < kValueCount) m_values[index] = value;
    }

  private:
    uint16_t m_key = 0;
    uint32_t m_values[kValueCount] = {};
};

class IpStatCollectMsg : public Message {
  public:
    static constexpr uint16_t kType = 402;
    static constexpr uint16_t kVersion = 0;

    explicit IpStatCollectMsg(uint16_t type);
    MRV_RECEIVED_CONSTRUCTOR(IpStatCollectMsg, Message(kType, kVersion))
    // Type id, values and a copy of every record in order; version 0.
    IpStatCollectMsg(const IpStatCollectMsg& other);
    IpStatCollectMsg& operator=(const IpStatCollectMsg&) = delete;

    // Decoding appends to the records already held; records decoded before a
    // failure stay.
    bool XdrProc(CXDR* xdr) override;

    uint32_t GetValueA() const { return m_valueA; }
    void SetValueA(uint32_t value) { m_valueA = value; }
    int32_t GetValueB() const { return m_valueB; }
    void SetValueB(int32_t value) { m_valueB = value; }
    uint32_t GetValueC() const { return m_valueC; }
    void SetValueC(uint32_t value) { m_valueC = value; }
    uint16_t GetValueD() const { return m_valueD; }
    void SetValueD(uint16_t value) { m_valueD = value; }
    uint16_t GetValueE() const { return m_valueE; }
    void SetValueE(uint16_t value) { m_valueE = value; }

    // Appends a copy, header included.
    void AddRecord(const IpStatDataMsg& record);
    Dlist<IpStatDataMsg>& GetRecords() { return m_records; }
    const Dlist<IpStatDataMsg>& GetRecords() const { return m_records; }

  private:
    uint32_t m_valueA = 0;
    int32_t m_valueB = 0;
    uint32_t m_valueC = 0;
    uint16_t m_valueD = 0;
    uint16_t m_valueE = 0;
    Dlist<IpStatDataMsg> m_records;
};

class OTACastStatDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 403;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kCounterCount = 28;

    OTACastStatDataMsg();
    MRV_RECEIVED_CONSTRUCTOR(OTACastStatDataMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
    // The versions are not cumulative: 0-1 key and value 1; 2 adds value 2;
    // 3 has the counters instead; 4 and later the text instead.
    virtual bool XdrBody(CXDR* xdr);

    uint16_t GetKey() const { return m_key; }
    void SetKey(uint16_t key) { m_key = key; }
    uint32_t GetValue1() const { return m_value1; }
    void SetValue1(uint32_t value) { m_value1 = value; }
    uint32_t GetValue2() const { return m_value2; }
    void SetValue2(uint32_t value) { m_value2 = value; }
    // Out of range reads 0 and writes nothing.
    uint32_t GetCounter(uint32_t index) const {
        return index < kCounterCount ? m_counters[index] : 0;
    }
    void SetCounter(uint32_t index, uint32_t value) {
        if (index < kCounterCount) m_counters[index] = value;
    }
    const Morvane::string& GetText() const { return m_text; }
    void SetText(const Morvane::string& text) { m_text = text; }

  private:
    uint16_t m_key = 0;
    uint32_t m_value1 = 0;
    uint32_t m_value2 = 0;
    uint32_t m_counters[kCounterCount] = {};
    Morvane::string m_text;
};

class OTAStatDataMsg : public Message {
  public:
    static constexpr uint16_t kType = 404;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kValueCount = 7;  // the unsigned values before value 8

    OTAStatDataMsg();
    MRV_RECEIVED_CONSTRUCTOR(OTAStatDataMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;
    // Value 8 travels from version 2 on.
    virtual bool XdrBody(CXDR* xdr);

    uint16_t GetKey() const { return m_key; }
    void SetKey(uint16_t key) { m_key = key; }
    // index 0 is value 1; out of range reads 0 and writes nothing.
    uint32_t GetValue(uint32_t index) const { return index < kValueCount ? m_values[index] : 0; }
    void SetValue(uint32_t index, uint32_t value) {
        if (index < kValueCount) m_values[index] = value;
    }
    int32_t GetValue8() const { return m_value8; }
    void SetValue8(int32_t value) { m_value8 = value; }

  private:
    uint16_t m_key = 0;
    uint32_t m_values[kValueCount] = {};
    int32_t m_value8 = 0;
};

class OTAStatCollectMsg : public Message {
  public:
    static constexpr uint16_t kType = 405;
    static constexpr uint16_t kVersion = 0;

    explicit OTAStatCollectMsg(uint16_t type);
    MRV_RECEIVED_CONSTRUCTOR(OTAStatCollectMsg, Message(kType, kVersion))
    // Type id, values and a copy of every list in order; version 0.
    OTAStatCollectMsg(const OTAStatCollectMsg& other);
    OTAStatCollectMsg& operator=(const OTAStatCollectMsg&) = delete;

    // Encoding sets every element's version to the collection's. Decoding
    // appends to the elements already held; elements decoded before a failure
    // stay.
    bool XdrProc(CXDR* xdr) override;

    uint32_t GetValueA() const { return m_valueA; }
    void SetValueA(uint32_t value) { m_valueA = value; }
    int32_t GetValueB() const { return m_valueB; }
    void SetValueB(int32_t value) { m_valueB = value; }
    uint32_t GetValueC() const { return m_valueC; }
    void SetValueC(uint32_t value) { m_valueC = value; }
    uint16_t GetValueD() const { return m_valueD; }
    void SetValueD(uint16_t value) { m_valueD = value; }
    uint16_t GetValueE() const { return m_valueE; }
    void SetValueE(uint16_t value) { m_valueE = value; }

    // Each appends a copy, header included.
    void AddFirstCast(const OTACastStatDataMsg& element);
    void AddSecondCast(const OTACastStatDataMsg& element);
    void AddData(const OTAStatDataMsg& element);
    Dlist<OTACastStatDataMsg>& GetFirstCastList() { return m_firstCast; }
    const Dlist<OTACastStatDataMsg>& GetFirstCastList() const { return m_firstCast; }
    Dlist<OTACastStatDataMsg>& GetSecondCastList() { return m_secondCast; }
    const Dlist<OTACastStatDataMsg>& GetSecondCastList() const { return m_secondCast; }
    Dlist<OTAStatDataMsg>& GetDataList() { return m_data; }
    const Dlist<OTAStatDataMsg>& GetDataList() const { return m_data; }

  private:
    uint32_t m_valueA = 0;
    int32_t m_valueB = 0;
    uint32_t m_valueC = 0;
    uint16_t m_valueD = 0;
    uint16_t m_valueE = 0;
    Dlist<OTACastStatDataMsg> m_firstCast;
    Dlist<OTACastStatDataMsg> m_secondCast;
    Dlist<OTAStatDataMsg> m_data;
};
