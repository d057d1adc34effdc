// The messages that switch and tune the remote's transmitter and receiver and
// reset it: the hub's over-the-air commands, the transmit frequency, power and
// symbol-rate commands of the management link with their answers, and what
// the remote sends about itself (acquisition response, LAN port status, beam
// switch) or hears from a companion controller.
//
// The hub commands are decoded from the air; counts are checked against their
// bounds before any entry is read.
#pragma once

#include <cstdint>

#include "messages/xdr/message.h"
#include "messages/xdr/xdr.h"

// ---------------------------------------------------------------- over-the-air commands

class StopTxMsg : public Message {
  public:
    static constexpr uint16_t kType = 355;
    static constexpr uint16_t kVersion = 1;

    StopTxMsg();
    MRV_RECEIVED_CONSTRUCTOR(StopTxMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    void SetDid(int32_t did) { m_did = did; }
    // False switches the transmitter off.
    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }

  private:
    int32_t m_did = 0;
    bool m_flag = false;
};

class ResetMsg : public Message {
  public:
    static constexpr uint16_t kType = 309;
    static constexpr uint16_t kVersion = 0;

    ResetMsg();
    MRV_RECEIVED_CONSTRUCTOR(ResetMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    void SetDid(int32_t did) { m_did = did; }

  private:
    int32_t m_did = 0;
};

class PanicMsg : public Message {
  public:
    static constexpr uint16_t kType = 65535;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint32_t kEveryRemote = 0;

    PanicMsg();
    MRV_RECEIVED_CONSTRUCTOR(PanicMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }

  private:
    uint32_t m_did = kEveryRemote;
};

class FlashDACMsg : public Message {
  public:
    static constexpr uint16_t kType = 311;
    static constexpr uint16_t kVersion = 0;

    FlashDACMsg();
    MRV_RECEIVED_CONSTRUCTOR(FlashDACMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetId() const { return m_id; }
    void SetId(int32_t id) { m_id = id; }

  private:
    int32_t m_id = 0;
};

class ENCMsg : public Message {
  public:
    static constexpr uint16_t kType = 310;
    static constexpr uint16_t kVersion = 0;

    ENCMsg();
    MRV_RECEIVED_CONSTRUCTOR(ENCMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetFlag() const { return m_flag; }
    void SetFlag(bool flag) { m_flag = flag; }

  private:
    bool m_flag = false;
};

// The fields the two outdoor-unit switches share; only the type differs.
class OduSwitchMsg : public Message {
  public:
    static constexpr int32_t kDcPower = 0;
    static constexpr int32_t kReference10MHz = 1;
    static constexpr int32_t kNoSelector = -1;

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    // Other values than the two above change nothing.
    int32_t GetSelector() const { return m_selector; }
    void SetSelector(int32_t selector) { m_selector = selector; }
    bool GetOn() const { return m_on; }
    void SetOn(bool on) { m_on = on; }

  protected:
    OduSwitchMsg(uint16_t type, uint16_t version) : Message(type, version) {}

  private:
    uint32_t m_did = 0;
    int32_t m_selector = kNoSelector;
    bool m_on = false;
};

class TxODUMsg : public OduSwitchMsg {
  public:
    static constexpr uint16_t kType = 306;
    static constexpr uint16_t kVersion = 0;

    TxODUMsg();
    MRV_RECEIVED_CONSTRUCTOR(TxODUMsg, OduSwitchMsg(kType, kVersion))
};

class RxODUMsg : public OduSwitchMsg {
  public:
    static constexpr uint16_t kType = 312;
    static constexpr uint16_t kVersion = 0;

    RxODUMsg();
    MRV_RECEIVED_CONSTRUCTOR(RxODUMsg, OduSwitchMsg(kType, kVersion))
};

class CrossPolTestMsg : public Message {
  public:
    static constexpr uint16_t kType = 358;
    static constexpr uint16_t kVersion = 1;

    static constexpr int32_t kStart = 0;
    static constexpr int32_t kStop = 1;
    static constexpr int32_t kContinuousWave = 0;  // any other kind is a modulated carrier
    static constexpr int32_t kUnset = -1;

    CrossPolTestMsg();
    MRV_RECEIVED_CONSTRUCTOR(CrossPolTestMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetCommand() const { return m_command; }
    void SetCommand(int32_t command) { m_command = command; }
    uint32_t GetDid() const { return m_did; }
    void SetDid(uint32_t did) { m_did = did; }
    float GetFrequencyMHz() const { return m_frequencyMHz; }
    void SetFrequencyMHz(float frequency) { m_frequencyMHz = frequency; }
    int32_t GetPowerTenthsDb() const { return m_powerTenthsDb; }
    void SetPowerTenthsDb(int32_t power) { m_powerTenthsDb = power; }
    int32_t GetCarrierKind() const { return m_carrierKind; }
    void SetCarrierKind(int32_t kind) { m_carrierKind = kind; }
    uint32_t GetSymbolRateKsps() const { return m_symbolRateKsps; }
    void SetSymbolRateKsps(uint32_t rate) { m_symbolRateKsps = rate; }

  private:
    int32_t m_command = kUnset;
    uint32_t m_did = 0;
    float m_frequencyMHz = 0;
    int32_t m_powerTenthsDb = 0;
    int32_t m_carrierKind = kUnset;
    uint32_t m_symbolRateKsps = 0;
};

// Both directions: from the hub the power is in tenths of dB, from the NMS in
// the unit it is applied in (the NMS leaves the DID unread).
class TxPowerMsg : public Message {
  public:
    static constexpr uint16_t kType = 307;
    static constexpr uint16_t kVersion = 0;

    TxPowerMsg();
    MRV_RECEIVED_CONSTRUCTOR(TxPowerMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int32_t GetDid() const { return m_did; }
    void SetDid(int32_t did) { m_did = did; }
    float GetPower() const { return m_power; }
    void SetPower(float power) { m_power = power; }

  private:
    int32_t m_did = 0;
    float m_power = 0;
};

// A VLAN and the router priority the hub gives it, for up to 7 VLANs.
struct RouterPriority {
    static constexpr uint16_t kMaxEntries = 7;

    struct Entry {
        uint16_t m_vlan = 0;
        uint16_t m_priority = 0;
    };

    uint32_t m_remoteDid = 0;
    uint16_t m_count = 0;  // at most kMaxEntries
    Entry m_entries[kMaxEntries] = {};
};

class RouterPriorityMsg : public Message, public RouterPriority {
  public:
    static constexpr uint16_t kType = 380;
    static constexpr uint16_t kVersion = 0;

    RouterPriorityMsg();
    explicit RouterPriorityMsg(uint32_t remoteDid);
    explicit RouterPriorityMsg(const RouterPriority& record);
    MRV_RECEIVED_CONSTRUCTOR(RouterPriorityMsg, Message(kType, kVersion))

    // A count above 7 fails in both directions.
    bool XdrProc(CXDR* xdr) override;
};

// ---------------------------------------------------------------- management link commands

class TxFrequencyMsg : public Message {
  public:
    static constexpr uint16_t kType = 308;
    static constexpr uint16_t kVersion = 0;

    TxFrequencyMsg();
    MRV_RECEIVED_CONSTRUCTOR(TxFrequencyMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    float GetFrequencyMHz() const { return m_frequencyMHz; }
    void SetFrequencyMHz(float frequency) { m_frequencyMHz = frequency; }

  private:
    float m_frequencyMHz = 0;
};

class TxFrequencyRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 356;
    static constexpr uint16_t kVersion = 0;

    TxFrequencyRspMsg();
    explicit TxFrequencyRspMsg(bool result);
    MRV_RECEIVED_CONSTRUCTOR(TxFrequencyRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetResult() const { return m_result; }
    void SetResult(bool result) { m_result = result; }

  private:
    bool m_result = false;
};

class TxSymbolRateMsg : public Message {
  public:
    static constexpr uint16_t kType = 361;
    static constexpr uint16_t kVersion = 0;

    TxSymbolRateMsg();
    MRV_RECEIVED_CONSTRUCTOR(TxSymbolRateMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetSymbolRate() const { return m_symbolRate; }
    void SetSymbolRate(uint32_t rate) { m_symbolRate = rate; }

  private:
    uint32_t m_symbolRate = 0;
};

class TxSymbolRateRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 362;
    static constexpr uint16_t kVersion = 0;

    TxSymbolRateRspMsg();
    explicit TxSymbolRateRspMsg(bool result);
    MRV_RECEIVED_CONSTRUCTOR(TxSymbolRateRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    bool GetResult() const { return m_result; }
    void SetResult(bool result) { m_result = result; }

  private:
    bool m_result = false;
};

// ---------------------------------------------------------------- built by the remote

// The acquisition response. Apart from the position, the values follow the
// layer that prepares them.
class TxParamsRspMsg : public Message {
  public:
    static constexpr uint16_t kType = 302;
    static constexpr uint16_t kVersion = 0;

    TxParamsRspMsg();
    TxParamsRspMsg(int16_t value1, int32_t value2, int16_t value3, const float position[3],
                   uint16_t value4, uint8_t value5);
    MRV_RECEIVED_CONSTRUCTOR(TxParamsRspMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    int16_t GetValue1() const { return m_value1; }
    void SetValue1(int16_t value) { m_value1 = value; }
    int32_t GetValue2() const { return m_value2; }
    void SetValue2(int32_t value) { m_value2 = value; }
    int16_t GetValue3() const { return m_value3; }
    void SetValue3(int16_t value) { m_value3 = value; }
    void GetPosition(float out[3]) const;
    void SetPosition(const float position[3]);
    uint16_t GetValue4() const { return m_value4; }
    void SetValue4(uint16_t value) { m_value4 = value; }
    uint8_t GetValue5() const { return m_value5; }
    void SetValue5(uint8_t value) { m_value5 = value; }

  private:
    int16_t m_value1 = 0;
    int32_t m_value2 = 0;
    int16_t m_value3 = 0;
    float m_position[3] = {};
    uint16_t m_value4 = 0;
    uint8_t m_value5 = 0;
};

// The state of the LAN ports behind each monitored VLAN, up to 8 VLANs; the
// router fields are filled by the layer that runs the virtual routers.
struct RmtLanStatus {
    static constexpr uint16_t kMaxEntries = 8;
    static constexpr uint32_t kPortUp = 1;
    static constexpr uint32_t kPortDown = 2;

    struct Entry {
        uint16_t m_vlanId = 0;
        uint8_t m_routerId = 0;
        uint8_t m_routerPriority = 0;
        uint32_t m_routerState = 0;  // sent as 0 for VLAN 1
        uint32_t m_portState = 0;
    };

    uint32_t m_remoteDid = 0;
    uint16_t m_count = 0;  // at most kMaxEntries
    Entry m_entries[kMaxEntries] = {};
};

class RmtLanStatusMsg : public Message, public RmtLanStatus {
  public:
    static constexpr uint16_t kType = 381;
    static constexpr uint16_t kVersion = 1;

    RmtLanStatusMsg();
    explicit RmtLanStatusMsg(uint32_t remoteDid);
    explicit RmtLanStatusMsg(const RmtLanStatus& record);
    MRV_RECEIVED_CONSTRUCTOR(RmtLanStatusMsg, Message(kType, kVersion))

    // Encoding always sets version 1 first; decoding also reads the version 0
    // layout. A count above 8 fails in both directions.
    bool XdrProc(CXDR* xdr) override;
};

// The beam-switch announcement to the hub. The members are coded from the
// last to the first, so the remote's DID travels at the end.
class BeamSwitchMessage : public Message {
  public:
    static constexpr uint16_t kType = 1490;
    static constexpr uint16_t kVersion = 0;
    static constexpr uint16_t kNoInitPower = 0x8000;

    BeamSwitchMessage();
    MRV_RECEIVED_CONSTRUCTOR(BeamSwitchMessage, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    // 'R' 0, 'L' 1, 'V' 2, 'H' 3, any other letter -1.
    static uint32_t PolarisationCode(char letter);

    // In declaration order; the 16-bit members go out as p16, the others as u32.
    uint32_t m_remoteDid = 0;
    uint32_t m_fromBeam = 0;  // the sender's first argument
    uint32_t m_newBeam = 0;
    uint32_t m_networkId = 0;
    uint16_t m_delay = 0;
    uint16_t m_valueA100 = 0;
    uint16_t m_valueB100 = 0;
    uint32_t m_polarisation1 = 0;
    uint16_t m_valueC100 = 0;
    uint32_t m_valueD1000 = 0;
    uint32_t m_valueE = 0;
    uint16_t m_constant25 = 25;
    uint16_t m_constant8000a = 0x8000;
    uint16_t m_constant8000b = 0x8000;
    uint16_t m_valueA100Copy = 0;
    uint16_t m_valueB100Copy = 0;
    uint32_t m_polarisation2 = 0;
    uint16_t m_valueC100Copy = 0;
    uint16_t m_initPower = kNoInitPower;  // the beam selector's value divided by 10
    uint16_t m_constant7FFF = 0x7FFF;
};

// The hello of the companion controller on the TDMA remote's message channel.
class SbcRmtHelloMsg : public Message {
  public:
    static constexpr uint16_t kType = 1908;
    static constexpr uint16_t kVersion = 0;

    SbcRmtHelloMsg();
    MRV_RECEIVED_CONSTRUCTOR(SbcRmtHelloMsg, Message(kType, kVersion))

    bool XdrProc(CXDR* xdr) override;

    uint32_t GetSenderId() const { return m_senderId; }
    void SetSenderId(uint32_t id) { m_senderId = id; }
    uint32_t GetSenderState() const { return m_senderState; }
    void SetSenderState(uint32_t state) { m_senderState = state; }
    uint32_t GetIg() const { return m_ig; }
    void SetIg(uint32_t ig) { m_ig = ig; }
    uint32_t GetHdlc() const { return m_hdlc; }
    void SetHdlc(uint32_t hdlc) { m_hdlc = hdlc; }
    uint32_t GetValueA() const { return m_valueA; }
    void SetValueA(uint32_t value) { m_valueA = value; }
    uint32_t GetValueB() const { return m_valueB; }
    void SetValueB(uint32_t value) { m_valueB = value; }
    uint32_t GetValueC() const { return m_valueC; }
    void SetValueC(uint32_t value) { m_valueC = value; }
    int64_t GetValueD() const { return m_valueD; }
    void SetValueD(int64_t value) { m_valueD = value; }

  private:
    uint32_t m_senderId = 0;
    uint32_t m_senderState = 0;
    uint32_t m_ig = 0;
    uint32_t m_hdlc = 0;
    uint32_t m_valueA = 0;
    uint32_t m_valueB = 0;
    uint32_t m_valueC = 0;
    int64_t m_valueD = 0;
};
