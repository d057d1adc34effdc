// Test-signal switching from the NMS: the antenna-pointing aid, an
// unmodulated continuous-wave carrier and a modulated test carrier, with the
// answers to the two carrier requests. All are version 0 and code the same
// field at every version.
#pragma once

#include <cstdint>

#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

// The command of the three requests: kTestSignalStart switches the signal
// on, any other value off.
constexpr int32_t kTestSignalStart = 0;
constexpr int32_t kTestSignalUnset = -1;  // as a request is built by default

// The shape of the three requests: the header, then the command.
class TestSignalRequestMsg : public Message {
  public:
    TestSignalRequestMsg(uint16_t type, int32_t command) : Message(type, 0), m_command(command) {}

    bool XdrProc(CXDR* xdr) override;

    int32_t GetCommand() const { return m_command; }
    void SetCommand(int32_t command) { m_command = command; }
    bool IsStart() const { return m_command == kTestSignalStart; }

  private:
    int32_t m_command;
};

// The shape of the two carrier answers: the header, then whether the modem
// carried out the command.
class TestSignalAnswerMsg : public Message {
  public:
    TestSignalAnswerMsg(uint16_t type, bool done) : Message(type, 0), m_done(done) {}

    bool XdrProc(CXDR* xdr) override;

    bool GetDone() const { return m_done; }
    void SetDone(bool done) { m_done = done; }

  private:
    bool m_done;
};

class PointingMsg : public TestSignalRequestMsg {
  public:
    static constexpr uint16_t kType = 170;
    static constexpr uint16_t kVersion = 0;

    PointingMsg() : TestSignalRequestMsg(kType, kTestSignalUnset) {}
    MRV_RECEIVED_CONSTRUCTOR(PointingMsg, PointingMsg())
};

class ContinuousWaveMsg : public TestSignalRequestMsg {
  public:
    static constexpr uint16_t kType = 171;
    static constexpr uint16_t kVersion = 0;

    ContinuousWaveMsg() : TestSignalRequestMsg(kType, kTestSignalUnset) {}
    MRV_RECEIVED_CONSTRUCTOR(ContinuousWaveMsg, ContinuousWaveMsg())
};

class ContinuousWaveRspMsg : public TestSignalAnswerMsg {
  public:
    static constexpr uint16_t kType = 172;
    static constexpr uint16_t kVersion = 0;

    explicit ContinuousWaveRspMsg(bool done = false) : TestSignalAnswerMsg(kType, done) {}
    MRV_RECEIVED_CONSTRUCTOR(ContinuousWaveRspMsg, ContinuousWaveRspMsg())
};

class ModulateCarrierMsg : public TestSignalRequestMsg {
  public:
    static constexpr uint16_t kType = 173;
    static constexpr uint16_t kVersion = 0;

    explicit ModulateCarrierMsg(int32_t command = kTestSignalUnset)
        : TestSignalRequestMsg(kType, command) {}
    MRV_RECEIVED_CONSTRUCTOR(ModulateCarrierMsg, ModulateCarrierMsg())
};

class ModulateCarrierRspMsg : public TestSignalAnswerMsg {
  public:
    static constexpr uint16_t kType = 174;
    static constexpr uint16_t kVersion = 0;

    explicit ModulateCarrierRspMsg(bool done = false) : TestSignalAnswerMsg(kType, done) {}
    MRV_RECEIVED_CONSTRUCTOR(ModulateCarrierRspMsg, ModulateCarrierRspMsg())
};

class PointingRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 178;
    static constexpr uint16_t kVersion = 0;

    PointingRspMsg();
    explicit PointingRspMsg(double value);
    MRV_RECEIVED_CONSTRUCTOR(PointingRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

  private:
    double m_value = 0.0;
};
