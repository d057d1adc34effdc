// The NMS link's requests to the stack and the hardware, each sent over the
// loopback TLS link as bytes written out by hand, with a stack configuration
// that records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "foundation/core/nmdid.h"
#include "foundation/core/program_name.h"
#include "foundation/loop/time_keeper.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/options/tree_options.h"
#include "foundation/options/version.h"
#include "foundation/testing/test_support.h"
#include "messages/session/session_messages.h"
#include "mgmt/nms_link_test_support.h"
#include "mgmt/nms_stack_config.h"
#include "mgmt/package/package.h"
#include "mgmt/package/segment_list.h"
#include "mgmt/package_download.h"
#include "mgmt/package_jobs.h"

namespace Morvane {
namespace {

using Testing::B;
using Testing::Bytes;
using Testing::Cat;
using Testing::Framed;
using Testing::Nms;
using Testing::XdrString;

// Records every call as a line of text; the answers are set by the test.
class RecordingStack : public NmsStackConfig {
  public:
    void OSLevelReset(bool force) override { Call("OSLevelReset(" + std::to_string(force) + ")"); }
    bool ConfigLevelReset() override { return Call("ConfigLevelReset"), true; }
    void ServiceLevelReset() override { Call("ServiceLevelReset"); }
    int32_t SetMeshDebug(int32_t debug_id, uint16_t vlan, uint32_t peer, bool enable,
                         uint32_t* result) override {
        char text[80];
        snprintf(text, sizeof(text), "SetMeshDebug(%d,%u,%08x,%d)", int(debug_id), unsigned(vlan),
                 unsigned(peer), int(enable));
        Call(text);
        *result = m_mesh_result;
        return m_mesh_return;
    }
    ParamSet* TapLayerStats() override { return m_tap; }
    void ResetTapLayerStats() override {
        Call("ResetTapLayerStats");
        if (m_tap) m_tap->SetUInt(0, 0);
    }
    Options* AppliedOptions() override { return m_options; }
    const TreeOptions* VersionTree() override { return m_tree; }
    bool OnRoleChange(int32_t failed, int32_t standby) override {
        Call("OnRoleChange(" + std::to_string(failed) + "," + std::to_string(standby) + ")");
        return m_role_done;
    }
    std::unique_ptr<Message> HandleCaMessage(CCDPMsg& message) override {
        Call("HandleCaMessage(code " + std::to_string(message.GetCode()) + ", link " +
             std::to_string(message.GetConnectionId()) + ")");
        m_ca_link = message.GetConnectionId();
        if (!m_ca_answers) return nullptr;
        auto reply = std::make_unique<CCDPMsg>();
        reply->SetCode(20);
        reply->SetSequence(message.GetSequence());
        reply->SetPayload("ok");
        return reply;
    }
    bool SetLocation(double latitude, double longitude) override {
        char text[80];
        snprintf(text, sizeof(text), "SetLocation(%g,%g)", latitude, longitude);
        Call(text);
        return m_location_ok;
    }
    void TxOn() override { Call("TxOn"); }
    void TxOff() override { Call("TxOff"); }
    void RxOn() override { Call("RxOn"); }
    void RxOff() override { Call("RxOff"); }
    void Odu_SetTxDc(bool on) override { Call("Odu_SetTxDc(" + std::to_string(on) + ")"); }
    void Odu_SetRxDc(bool on) override { Call("Odu_SetRxDc(" + std::to_string(on) + ")"); }
    void Odu_SetTx10mhz(bool on) override { Call("Odu_SetTx10mhz(" + std::to_string(on) + ")"); }
    void Odu_SetRx10Mhz(bool on) override { Call("Odu_SetRx10Mhz(" + std::to_string(on) + ")"); }
    void SetTxFreq(uint32_t hz) override { Call("SetTxFreq(" + std::to_string(hz) + ")"); }
    void SetPwrLvl(float level, bool from_management) override {
        char text[80];
        snprintf(text, sizeof(text), "SetPwrLvl(%g,%d)", double(level), int(from_management));
        Call(text);
    }
    void SetSymbolRate(uint32_t rate) override {
        Call("SetSymbolRate(" + std::to_string(rate) + ")");
    }
    void SetOffline() override { Call("SetOffline"); }
    void SetPointing(bool on) override { Call("SetPointing(" + std::to_string(on) + ")"); }
    void SetCW() override {
        Call("SetCW");
        m_cw = true;
    }
    void UnsetCW() override {
        Call("UnsetCW");
        m_cw = false;
    }
    bool IsSetCW() override { return m_cw; }
    void SetBER() override { Call("SetBER"); }
    void UnsetBER() override { Call("UnsetBER"); }

    void Call(const std::string& what) { m_calls.push_back(what); }

    std::vector<std::string> m_calls;
    int32_t m_mesh_return = 1;
    uint32_t m_mesh_result = 0;
    ParamSet* m_tap = nullptr;
    Options* m_options = nullptr;
    const TreeOptions* m_tree = nullptr;
    bool m_role_done = true;
    bool m_ca_answers = true;
    uint32_t m_ca_link = 0;
    bool m_location_ok = true;
    bool m_cw = false;
};

using Calls = std::vector<std::string>;

// A request with no fields: the length word and the header word.
Bytes Bare(int type) { return B({0, 0, 0, 4, 0, 0, type >> 8, type & 0xFF}); }

// A request of the header and fields, framed.
Bytes Request(int type, const Bytes& fields) {
    return Framed(Cat({B({0, 0, type >> 8, type & 0xFF}), fields}));
}

// The modem's answer of one bool: false or true.
Bytes BoolAnswer(int type, bool value) {
    return B({0, 0, 0, 8, 0, 0, type >> 8, type & 0xFF, 0, 0, 0, value ? 1 : 0});
}

// ModemStatusReqMsg and its all-zero ModemParamsMsg: sent behind each
// request, so that a request without an answer shows as nothing before it.
const Bytes kMarker = Bare(2);
const Bytes kMarkerAnswer = Cat({B({0, 0, 0, 0x70, 0, 0, 0, 1}), Bytes(27 * 4, 0)});

class NmsHandlerTest : public Testing::NmsLinkFixture {
  protected:
    void Start(bool with_stack = true) {
        m_stack = with_stack ? &m_fake : nullptr;
        StartServer();
        LogIn(m_nms);
    }
    // Sends request and the marker; the frames that came before the
    // marker's answer, one after another.
    Bytes Exchange(const Bytes& request) {
        EXPECT_TRUE(m_nms.Write(Cat({request, kMarker})));
        Bytes before;
        for (int i = 0; i < 8; ++i) {
            Bytes frame = NextFrame(m_nms);
            if (frame.empty()) {
                ADD_FAILURE() << "the link gave no marker answer";
                break;
            }
            if (frame == kMarkerAnswer) break;
            before.insert(before.end(), frame.begin(), frame.end());
        }
        return before;
    }

    RecordingStack m_fake;
    Nms m_nms;
};

struct Case {
    const char* what;
    Bytes request;
    Calls calls;
    Bytes answer;  // empty: none
};

TEST_F(NmsHandlerTest, SwitchesAndSettersCallTheStackAndAnswer) {
    Start();
    const Case cases[] = {
        {"3 transmitter on", Bare(3), {"TxOn"}, {}},
        {"4 transmitter off", Bare(4), {"TxOff"}, {}},
        {"5 receiver on", Bare(5), {"RxOn"}, BoolAnswer(17, true)},
        {"6 receiver off", Bare(6), {"RxOff"}, BoolAnswer(18, true)},
        {"65 offline", Bare(65), {"SetOffline"}, BoolAnswer(66, true)},
        {"170 pointing on", Request(170, B({0, 0, 0, 0})), {"SetPointing(1)"}, {}},
        {"170 pointing off", Request(170, B({0, 0, 0, 1})), {"SetPointing(0)"}, {}},
        {"171 CW off by 1", Request(171, B({0, 0, 0, 1})), {"UnsetCW"}, BoolAnswer(172, true)},
        {"171 CW off by -1",
         Request(171, B({0xFF, 0xFF, 0xFF, 0xFF})),
         {"UnsetCW"},
         BoolAnswer(172, true)},
        {"171 CW on", Request(171, B({0, 0, 0, 0})), {"SetCW"}, BoolAnswer(172, true)},
        {"173 modulated on, CW was on",
         Request(173, B({0, 0, 0, 0})),
         {"UnsetCW", "SetBER"},
         BoolAnswer(174, true)},
        {"173 modulated on again, no CW",
         Request(173, B({0, 0, 0, 0})),
         {"SetBER"},
         BoolAnswer(174, true)},
        {"173 modulated off", Request(173, B({0, 0, 0, 2})), {"UnsetBER"}, BoolAnswer(174, true)},
        {"176 receive ODU DC on",
         Request(176, B({0, 0, 0, 0, 0, 0, 0, 1})),
         {"Odu_SetRxDc(1)"},
         BoolAnswer(177, true)},
        {"176 transmit ODU DC off",
         Request(176, B({0, 0, 0, 1, 0, 0, 0, 0})),
         {"Odu_SetTxDc(0)"},
         BoolAnswer(177, true)},
        {"176 selector 2", Request(176, B({0, 0, 0, 2, 0, 0, 0, 1})), {}, BoolAnswer(177, false)},
        {"176 selector -1",
         Request(176, B({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1})),
         {},
         BoolAnswer(177, false)},
        {"179 receive 10 MHz on",
         Request(179, B({0, 0, 0, 0, 0, 0, 0, 1})),
         {"Odu_SetRx10Mhz(1)"},
         BoolAnswer(180, true)},
        {"179 transmit 10 MHz on",
         Request(179, B({0, 0, 0, 1, 0, 0, 0, 1})),
         {"Odu_SetTx10mhz(1)"},
         BoolAnswer(180, true)},
        {"179 selector 2", Request(179, B({0, 0, 0, 2, 0, 0, 0, 0})), {}, BoolAnswer(180, false)},
        // The DID word is not read; -12.5 goes on as carried.
        {"307 power", Request(307, B({0, 0, 0, 9, 0xC1, 0x48, 0, 0})), {"SetPwrLvl(-12.5,1)"}, {}},
        {"308 1450.5 MHz",
         Request(308, B({0x44, 0xB5, 0x50, 0})),
         {"SetTxFreq(1450500000)"},
         BoolAnswer(356, true)},
        {"361 symbol rate",
         Request(361, B({0, 0x2F, 0xAF, 0x08})),
         {"SetSymbolRate(3125000)"},
         BoolAnswer(362, true)},
        {"67 position",
         Request(67, B({0x42, 0x36, 0, 0, 0xC2, 0x92, 0x80, 0})),
         {"SetLocation(45.5,-73.25)"},
         BoolAnswer(68, true)},
        {"152 role change",
         Request(152, B({0, 0, 0, 1, 0, 0, 0, 77, 0, 0, 0x10, 0x01, 0, 0, 0, 5, 0, 0, 0x10, 0x02})),
         {"OnRoleChange(4097,4098)"},
         Framed(B({0, 0, 0, 153, 0, 0, 0, 77, 0, 0, 0, 1}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake.m_calls.clear();
        EXPECT_EQ(Exchange(c.request), c.answer);
        EXPECT_EQ(m_fake.m_calls, c.calls);
    }
}

TEST_F(NmsHandlerTest, RefusalsOfTheStackAndOutOfRangeValuesAnswerFalse) {
    Start();
    m_fake.m_location_ok = false;
    m_fake.m_role_done = false;
    const Case cases[] = {
        {"67 refused position",
         Request(67, B({0x42, 0x36, 0, 0, 0xC2, 0x92, 0x80, 0})),
         {"SetLocation(45.5,-73.25)"},
         BoolAnswer(68, false)},
        {"152 role not changed",
         Request(152, B({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2})),
         {"OnRoleChange(1,2)"},
         Framed(B({0, 0, 0, 153, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0}))},
        // Below 0, NaN and at 5000 MHz (beyond 32 bits of Hz) no frequency
        // exists to set.
        {"308 -1 MHz", Request(308, B({0xBF, 0x80, 0, 0})), {}, BoolAnswer(356, false)},
        {"308 NaN", Request(308, B({0x7F, 0xC0, 0, 0})), {}, BoolAnswer(356, false)},
        {"308 5000 MHz", Request(308, B({0x45, 0x9C, 0x40, 0})), {}, BoolAnswer(356, false)},
        // Short bodies do not decode: nothing is done or answered.
        {"176 short", Request(176, B({0, 0, 0, 0})), {}, {}},
        {"361 short", Request(361, B({0, 0})), {}, {}},
        {"67 short", Request(67, B({0x42, 0x36, 0, 0})), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake.m_calls.clear();
        EXPECT_EQ(Exchange(c.request), c.answer);
        EXPECT_EQ(m_fake.m_calls, c.calls);
    }
}

TEST_F(NmsHandlerTest, WithoutAStackNothingIsDoneAndDueAnswersAreFalse) {
    Testing::TraceCapture trace;
    Start(false);
    const Case cases[] = {
        {"3", Bare(3), {}, {}},
        {"4", Bare(4), {}, {}},
        {"5", Bare(5), {}, BoolAnswer(17, false)},
        {"6", Bare(6), {}, BoolAnswer(18, false)},
        {"27", Bare(27), {}, {}},
        {"42", Bare(42), {}, {}},
        {"65", Bare(65), {}, BoolAnswer(66, false)},
        {"67", Request(67, B({0x42, 0x36, 0, 0, 0xC2, 0x92, 0x80, 0})), {}, BoolAnswer(68, false)},
        {"119",
         Request(119, B({0, 0, 0, 0x11, 0, 0, 0, 7, 10, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1})),
         {},
         Framed(B({0, 0, 0, 120, 0, 0, 0, 0x11, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 6}))},
        {"152",
         Request(152, B({0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2})),
         {},
         Framed(B({0, 0, 0, 153, 0, 0, 0, 9, 0, 0, 0, 0}))},
        {"160", Bare(160), {}, {}},
        {"170", Request(170, B({0, 0, 0, 0})), {}, {}},
        {"171", Request(171, B({0, 0, 0, 0})), {}, BoolAnswer(172, false)},
        {"173", Request(173, B({0, 0, 0, 0})), {}, BoolAnswer(174, false)},
        {"176", Request(176, B({0, 0, 0, 1, 0, 0, 0, 1})), {}, BoolAnswer(177, false)},
        {"179", Request(179, B({0, 0, 0, 1, 0, 0, 0, 1})), {}, BoolAnswer(180, false)},
        {"307", Request(307, B({0, 0, 0, 9, 0xC1, 0x48, 0, 0})), {}, {}},
        {"308", Request(308, B({0x44, 0xB5, 0x50, 0})), {}, BoolAnswer(356, false)},
        {"361", Request(361, B({0, 0x2F, 0xAF, 0x08})), {}, BoolAnswer(362, false)},
        {"950", Request(950, B({0, 0, 0, 3, 0, 0, 0, 0x2A, 0, 0, 0, 0})), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Exchange(c.request), c.answer);
    }
    EXPECT_TRUE(m_fake.m_calls.empty());
    const std::string text = trace.text();
    EXPECT_EQ(Testing::CountOf(
                  text, "TalvorNmsTlsStreamClient::ProcessGeoLocationMsg(), stackcfg is NULL\n"),
              1u);
    EXPECT_EQ(
        Testing::CountOf(
            text,
            "TalvorNmsTlsStreamClient::ProcessNmsNRDMeshDebugRequestMsg(), stackcfg is NULL\n"),
        1u);
    EXPECT_EQ(
        Testing::CountOf(text, "TalvorNmsTlsStreamClient::ProcessCCDPMsg(), stackcfg==NULL\n"), 1u);
    EXPECT_EQ(Testing::CountOf(text, "no stack configuration, message type 3 not acted on\n"), 1u)
        << text;
    EXPECT_EQ(Testing::CountOf(text, "no stack configuration, message type 5 answered false\n"),
              1u);
    EXPECT_EQ(Testing::CountOf(text, "no stack configuration"), 17u) << text;
}

TEST_F(NmsHandlerTest, NothingReachesTheStackBeforeTheLogin) {
    m_stack = &m_fake;
    StartServer();
    Nms nms;
    ASSERT_TRUE(Connect(nms));
    ASSERT_EQ(NextFrame(nms), Testing::kChallenge);
    // A reset and a transmitter switch in place of the answer.
    ASSERT_TRUE(nms.Write(Cat({Bare(7), Bare(3)})));
    EXPECT_TRUE(Closed(nms));
    EXPECT_TRUE(nms.m_in.empty());
    EXPECT_TRUE(m_fake.m_calls.empty());
}

TEST_F(NmsHandlerTest, ResetClosesTheLinkAfterAskingForAReboot) {
    Testing::TraceCapture trace;
    Start();
    ASSERT_TRUE(m_nms.Write(Bare(7)));
    EXPECT_TRUE(Closed(m_nms));
    EXPECT_TRUE(m_nms.m_in.empty());
    EXPECT_EQ(m_fake.m_calls, Calls({"OSLevelReset(0)"}));
    EXPECT_EQ(Testing::CountOf(trace.text(), "TalvorNmsTlsStreamClient::ProcessModemResetMsg\n"),
              1u);
    Drive([&] { return m_server->ClientCount() == 0; });
    EXPECT_EQ(m_server->ClientCount(), 0u);
}

TEST_F(NmsHandlerTest, ResetWithoutAStackStillClosesTheLink) {
    Start(false);
    ASSERT_TRUE(m_nms.Write(Bare(7)));
    EXPECT_TRUE(Closed(m_nms));
}

TEST_F(NmsHandlerTest, VariableResetActsOnlyForTheOwnDeviceAndKnownLevels) {
    const NMDID saved = GetLocalNMDID();
    SetLocalNMDID(NMDID(0x00123456u));
    const uint32_t own = GetLocalNMDID().GetDID();
    const Bytes device =
        B({int(own >> 24), int(own >> 16 & 0xFF), int(own >> 8 & 0xFF), int(own & 0xFF)});
    Start();
    struct Reset {
        const char* what;
        Bytes device;
        int level;
        bool flashed;
        Calls calls;
        const char* text;
    } cases[] = {
        {"another device",
         B({0, 0, 0, 1}),
         2,
         false,
         {},
         "Incorrect DID in ProcessVariableResetRequestMsg"},
        {"options",
         device,
         0,
         false,
         {"ConfigLevelReset"},
         "ProcessVariableResetRequestMsg: OPTIONS_LEVEL \n"},
        {"service",
         device,
         1,
         false,
         {"ServiceLevelReset"},
         "ProcessVariableResetRequestMsg: SERVICE_LEVEL  \n"},
        {"OS", device, 2, false, {"OSLevelReset(0)"}, "ProcessVariableResetRequestMsg: OS_LEVEL\n"},
        {"level 3",
         device,
         3,
         false,
         {},
         "ProcessVariableResetRequestMsg: no action for level == 3\n"},
        {"options after a flash", device, 0, true, {"OSLevelReset(0)"}, "OPTIONS_LEVEL"},
        {"service after a flash", device, 1, true, {"OSLevelReset(0)"}, "SERVICE_LEVEL"},
        {"level 3 after a flash", device, 3, true, {}, "no action for level == 3"},
    };
    for (const Reset& c : cases) {
        SCOPED_TRACE(c.what);
        Testing::TraceCapture trace;
        m_fake.m_calls.clear();
        // The gate remembers a flash for the rest of the run: those cases
        // come last.
        if (c.flashed && !WasPackageFlashed()) {
            BeginPackageJob();
            EndPackageJob(true);
        }
        ASSERT_EQ(WasPackageFlashed(), c.flashed);
        EXPECT_EQ(Exchange(Request(151, Cat({c.device, B({0, 0, 0, c.level})}))), Bytes());
        EXPECT_EQ(m_fake.m_calls, c.calls);
        EXPECT_NE(trace.text().find(c.text), std::string::npos) << trace.text();
    }
    char expected[120];
    snprintf(expected, sizeof(expected),
             "Incorrect DID in ProcessVariableResetRequestMsg: expected:%d got:%d\n", int(own), 1);
    Testing::TraceCapture trace;
    Exchange(Request(151, Cat({B({0, 0, 0, 1}), B({0, 0, 0, 0})})));
    EXPECT_NE(trace.text().find(expected), std::string::npos) << trace.text();
    SetLocalNMDID(saved);
}

TEST_F(NmsHandlerTest, MeshDebugAnswersTheStacksVerdict) {
    Start();
    // Tag 0x11, debug id 7, peer 10.0.0.1, VLAN 5, enable or disable.
    const Bytes enable =
        Request(119, B({0, 0, 0, 0x11, 0, 0, 0, 7, 10, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1}));
    const Bytes disable =
        Request(119, B({0, 0, 0, 0x11, 0, 0, 0, 7, 10, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0}));
    auto answer = [](int enabled, int result) {
        return Framed(
            B({0, 0, 0, 120, 0, 0, 0, 0x11, 0, 0, 0, 7, 0, 0, 0, enabled, 0, 0, 0, result}));
    };
    struct Mesh {
        const char* what;
        const Bytes& request;
        int32_t returned;
        uint32_t result;
        Bytes answer;
    } cases[] = {
        {"watched", enable, 1, 0, answer(1, 0)},
        {"two watched", enable, 2, 0, answer(1, 0)},
        {"no mesh debugging", enable, -2, 0, answer(0, 1)},
        {"not in the ARP table", enable, -1, 4, answer(0, 4)},
        {"a count with a failure code", enable, 1, 5, answer(0, 5)},
        {"stopped, none left", disable, 0, 0, answer(0, 0)},
        {"stopped, one left", disable, 1, 0, answer(0, 0)},
    };
    for (const Mesh& c : cases) {
        SCOPED_TRACE(c.what);
        m_fake.m_calls.clear();
        m_fake.m_mesh_return = c.returned;
        m_fake.m_mesh_result = c.result;
        EXPECT_EQ(Exchange(c.request), c.answer);
        ASSERT_EQ(m_fake.m_calls.size(), 1u);
        EXPECT_EQ(m_fake.m_calls[0].rfind("SetMeshDebug(7,5,0a000001,", 0), 0u)
            << m_fake.m_calls[0];
    }
}

TEST_F(NmsHandlerTest, EthernetStatsAreResetAndSentAsTheTapTable) {
    Start();
    // No tap layer: nothing is reset or sent.
    EXPECT_EQ(Exchange(Bare(42)), Bytes());
    EXPECT_TRUE(m_fake.m_calls.empty());

    static const ParamDef kDefs[] = {{"rx_packets", Value(uint32_t(0))},
                                     {"rx_mode", Value(int32_t(-3))}};
    Value values[] = {Value(uint32_t(41)), Value(int32_t(-3))};
    ParamSet tap(2, values, kDefs);
    m_fake.m_tap = &tap;
    const Bytes answer = Framed(
        Cat({B({0, 0, 0, 114}), B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
             B({0, 0, 0, 0, 0, 0, 0, 2}), XdrString("rx_packets"), B({0, 0, 0, 3, 0, 0, 0, 0}),
             XdrString("rx_mode"), B({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFD})}));
    EXPECT_EQ(Exchange(Bare(42)), answer);
    EXPECT_EQ(m_fake.m_calls, Calls({"ResetTapLayerStats"}));
}

TEST_F(NmsHandlerTest, OptionsUploadCarriesTheAppliedOptionsAndTheVersion) {
    ASSERT_TRUE(BuildSoftwareVersion());
    Start();
    // No options applied: no answer.
    EXPECT_EQ(Exchange(Bare(27)), Bytes());

    Options applied;
    ASSERT_TRUE(applied.Parse("[NMS]\nport = 5\n", false));
    m_fake.m_options = &applied;
    // Version 1, type 25; the text padded, the version packed.
    const Bytes answer =
        Framed(Cat({B({0, 1, 0, 25}), XdrString("[NMS]\n\tport = 5\n\n"), B({0, 0, 0, 8}),
                    Bytes{'2', '1', '.', '0', '.', '1', '.', '3'}}));
    EXPECT_EQ(Exchange(Bare(27)), answer);
}

TEST_F(NmsHandlerTest, VersionsCarryTheBuildTextsAndTheStacksTree) {
    ASSERT_TRUE(BuildSoftwareVersion());
    SetProgramName("talvor");
    Start();
    const Bytes head =
        Cat({B({0, 0, 0, 161}), XdrString("talvor"), XdrString("21.0.1.3"), XdrString("21_0_1_3"),
             XdrString("Final_Build"), XdrString("talvor 21.0.1.3 Final_Build")});
    // No tree: file name and images empty.
    EXPECT_EQ(Exchange(Bare(160)), Framed(Cat({head, XdrString(""), XdrString("")})));

    TreeOptions tree("versions");
    tree.AddChild("filename", "talvor_21.pkg");
    TreeOptions* first = tree.AddChild("fpga");
    first->AddChild("name", "rx");
    first->AddChild("version", "3.1");
    TreeOptions* second = tree.AddChild("fpga");
    second->AddChild("name", "tx");
    second->AddChild("version", "2.0");
    m_fake.m_tree = &tree;
    EXPECT_EQ(Exchange(Bare(160)),
              Framed(Cat({head, XdrString("talvor_21.pkg"), XdrString("rx:3.1, tx:2.0")})));
    SetProgramName(nullptr);
}

TEST_F(NmsHandlerTest, OfflinePostsItsEvent) {
    Testing::TraceCapture trace;
    Start();
    EXPECT_EQ(Exchange(Bare(65)), BoolAnswer(66, true));
    EXPECT_NE(trace.text().find("OFFLINE: initiated from MnCServer at time_tic="),
              std::string::npos)
        << trace.text();
}

TEST_F(NmsHandlerTest, CcdpRepliesGoBackOnTheLinkOrLaterById) {
    Start();
    // Code 3 (hello), sequence 42, flags 0.
    const Bytes hello = Request(950, B({0, 0, 0, 3, 0, 0, 0, 0x2A, 0, 0, 0, 0}));
    const Bytes reply =
        Framed(Cat({B({0, 0, 3, 0xB6, 0, 0, 0, 20, 0, 0, 0, 0x2A, 0, 0, 0, 0}), XdrString("ok")}));
    EXPECT_EQ(Exchange(hello), reply);
    EXPECT_EQ(m_fake.m_calls, Calls({"HandleCaMessage(code 3, link 1)"}));

    // Deferred: the handler keeps the link's id and answers through the server.
    m_fake.m_ca_answers = false;
    EXPECT_EQ(Exchange(hello), Bytes());
    ASSERT_EQ(m_fake.m_ca_link, 1u);
    CCDPMsg later;
    later.SetCode(21);
    later.SetSequence(42);
    later.SetPayload("no");
    EXPECT_TRUE(m_server->Send(later, m_fake.m_ca_link));
    EXPECT_EQ(
        NextFrame(m_nms),
        Framed(Cat({B({0, 0, 3, 0xB6, 0, 0, 0, 21, 0, 0, 0, 0x2A, 0, 0, 0, 0}), XdrString("no")})));

    // The link has gone: the deferred reply has nowhere to go.
    ASSERT_TRUE(m_nms.Write(Bare(7)));
    EXPECT_TRUE(Closed(m_nms));
    EXPECT_FALSE(m_server->Send(later, m_fake.m_ca_link));
}

TEST_F(NmsHandlerTest, DownloadSegmentsWithoutAServiceAreDropped) {
    Testing::TraceCapture trace;
    Start();
    EXPECT_EQ(Exchange(Request(28, B({0, 0, 0, 4, 'M', 'R', 'V', 'P'}))), Bytes());
    EXPECT_EQ(Testing::CountOf(trace.text(),
                               "TalvorNmsTlsStreamClient::ProcessDownloadPackageMsg() -- service "
                               "not available\n"),
              1u)
        << trace.text();
}

void Put32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A package archive written field by field: version 17, the entry count and
// the header checksum, then per entry its record (lengths, two addresses,
// checksum, name length, a zero) and name, then the entries' bytes.
Bytes Archive(const std::vector<std::pair<std::string, Bytes>>& entries, bool spoil = false) {
    Bytes out = {0x11, uint8_t(entries.size()), 0, 0};
    const uint16_t head = uint16_t(~PackageChecksum(out.data(), 4, 0));
    out[2] = uint8_t(head >> 8);
    out[3] = uint8_t(head);
    for (const auto& [name, data] : entries) {
        Put32(out, uint32_t(data.size()));
        Put32(out, uint32_t(data.size()));
        Put32(out, 0);
        Put32(out, 0);
        uint16_t sum = uint16_t(~PackageChecksum(data.data(), uint32_t(data.size()), 0));
        if (sum == 0) sum = 0xFFFF;
        if (spoil) sum = uint16_t(sum ^ 0x0101);
        out.push_back(uint8_t(sum >> 8));
        out.push_back(uint8_t(sum));
        out.push_back(uint8_t(name.size()));
        out.push_back(0);
        out.insert(out.end(), name.begin(), name.end());
    }
    for (const auto& entry : entries)
        out.insert(out.end(), entry.second.begin(), entry.second.end());
    return out;
}

// DownloadPackageMsg frames of at most 1024 bytes each: type 28, the used
// length, the bytes padded to 4.
Bytes Segments(const Bytes& archive) {
    Bytes out;
    for (size_t at = 0; at < archive.size(); at += 1024) {
        const size_t n = std::min<size_t>(1024, archive.size() - at);
        Bytes fields;
        Put32(fields, uint32_t(n));
        fields.insert(fields.end(), archive.begin() + long(at), archive.begin() + long(at + n));
        fields.resize(fields.size() + (4 - n % 4) % 4, 0);
        const Bytes frame = Request(28, fields);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

TEST_F(NmsHandlerTest, DownloadSegmentsReachTheServiceInOrder) {
    Testing::TraceCapture trace;
    TimeKeeper keeper;  // never fired: the silence timeout stays out of this test
    PackageDownloadService service(&keeper);
    std::vector<std::string> installed;
    std::vector<size_t> sizes;
    service.SetInstallCallback(
        [&](std::unique_ptr<Package> package, std::unique_ptr<SegmentList> bytes) {
            std::string names;
            for (const PackageEntry* e = package->First(); e; e = package->Next(e))
                names += e->m_name + ";";
            installed.push_back(names);
            size_t total = 0;
            for (const Segment* s = bytes->First(); s; s = bytes->Next(s)) total += s->GetLength();
            sizes.push_back(total);
        });
    Start();
    m_server->SetDownloadService(&service);

    Bytes kernel(1500), rootfs(977);
    for (size_t i = 0; i < kernel.size(); ++i) kernel[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < rootfs.size(); ++i) rootfs[i] = uint8_t(i * 13 + 5);
    const Bytes good = Archive({{"kernel", kernel}, {"rootfs", rootfs}});
    ASSERT_EQ(good.size(), 4u + 2 * 20 + 12 + 1500 + 977);
    EXPECT_EQ(Exchange(Segments(good)), Bytes());
    EXPECT_EQ(installed, std::vector<std::string>({"kernel;rootfs;"}));
    EXPECT_EQ(sizes, std::vector<size_t>({good.size()}));
    EXPECT_EQ(Testing::CountOf(trace.text(), "\tpush segment\n"), 3u) << trace.text();

    // An entry whose checksum does not fold to 0xFFFF is not installed.
    EXPECT_EQ(Exchange(Segments(Archive({{"kernel", kernel}}, true))), Bytes());
    EXPECT_EQ(installed.size(), 1u);
    EXPECT_FALSE(service.IsCollecting());
}

}  // namespace
}  // namespace Morvane
