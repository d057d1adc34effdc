#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "foundation/options/options.h"
#include "net/host/ktun_if.h"
#include "net/lan/arp_layer.h"
#include "net/lan/device_shim.h"
#include "net/lan/mac_layer.h"
#include "net/lan/null_layer.h"
#include "net/lan/prec_layer.h"
#include "net/lan/shim_layer.h"
#include "net/lan/vlan_stripper.h"
#include "net/mux/mux.h"

namespace {

struct Releasing {
    const char* name;  // the layer's name and so its releaser text
    std::function<std::unique_ptr<Protocol>()> make;
};

class PlaceholderRelease : public ::testing::TestWithParam<Releasing> {};

// Every placeholder ends the path: it takes each buffer, whatever its
// neighbours, and hands it back to the pool under its own name.
TEST_P(PlaceholderRelease, TakesEveryBufferAndReleasesItUnderItsName) {
    std::unique_ptr<Protocol> layer = GetParam().make();
    ASSERT_STREQ(layer->GetName().c_str(), GetParam().name);
    Protocol neighbour("neighbour");
    layer->SetUpper(&neighbour);
    layer->SetLower(&neighbour);

    for (bool up : {true, false}) {
        SCOPED_TRACE(up ? "up" : "down");
        MssgBuf* buffer = MssgBuf::Allocate("placeholder-test", 128);
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(up ? layer->PushUp(buffer) : layer->PushDown(buffer));
        EXPECT_EQ(buffer->m_free, 1);
        EXPECT_STREQ(buffer->m_releaser, GetParam().name);
    }
}

template <typename T, typename... Args>
std::function<std::unique_ptr<Protocol>()> Make(Args... args) {
    return [=] { return std::unique_ptr<Protocol>(new T(args...)); };
}

Morvane::VLAN::Interface* const kNoVlans = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Layers, PlaceholderRelease,
    ::testing::Values(Releasing{"MAC-Layer", Make<Morvane::MAC::Layer>()},
                      Releasing{"arp", Make<Morvane::ARP::Layer>(kNoVlans)},
                      Releasing{"PRECEDENCE", Make<Morvane::PREC::Layer>()},
                      Releasing{"Null", Make<Morvane::Null::Layer>()},
                      Releasing{"SHIM", Make<Morvane::SHIM::Layer>()},
                      Releasing{"int0", Make<Morvane::VLAN::Stripper>("int0")},
                      Releasing{"eth0", Make<Morvane::DeviceShim>("eth0", 64u, 512u)},
                      Releasing{"ktun", Make<Morvane::KTunIf>()},
                      Releasing{"MUX-IP", Make<Morvane::MUX::IP::Down>()},
                      Releasing{"MUX-UDP", Make<Morvane::MUX::UDP::Down>()},
                      Releasing{"MUX-TCP", Make<Morvane::MUX::TCP::Down>()},
                      Releasing{"MUX-MAC", Make<Morvane::MUX::MAC::Up>()},
                      Releasing{"MUX-PW-ETH", Make<Morvane::MUX::PWETH::Up>()}),
    [](const ::testing::TestParamInfo<Releasing>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) {
            if (isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// The tun reload and the shim timer answer the failure flag a test sets, count every
// call and keep what they were given.
TEST(Placeholders, OperationsAnswerTheFailFlagAndKeepTheirArguments) {
    Options options;
    ASSERT_TRUE(options.Parse("[TUN]\nname = tun0\n", false));
    const Group* group = options.FindGroup("TUN");
    ASSERT_NE(group, nullptr);

    Morvane::KTunIf tun;
    EXPECT_TRUE(tun.Reload(&options, group));
    EXPECT_EQ(tun.m_options, &options);
    EXPECT_EQ(tun.m_group, group);
    tun.m_fail = true;
    EXPECT_FALSE(tun.Reload(nullptr, nullptr));
    EXPECT_EQ(tun.m_reloads, 2);
    EXPECT_EQ(tun.m_group, nullptr);

    Morvane::DeviceShim shim("eth0", 64, 512);
    EXPECT_EQ(shim.RxHeadroom(), 64u);
    EXPECT_EQ(shim.TxQueueLimit(), 512u);
    Protocol driver("PacketDriver");
    shim.SetDriver(&driver);
    EXPECT_EQ(shim.GetDriver(), &driver);
    EXPECT_TRUE(shim.StartTimer(1000));
    EXPECT_EQ(shim.m_period_ms, 1000u);
    EXPECT_TRUE(shim.m_timer_running);
    shim.StopTimer();
    EXPECT_FALSE(shim.m_timer_running);
    shim.m_fail = true;
    EXPECT_FALSE(shim.StartTimer(500));
    EXPECT_FALSE(shim.m_timer_running);
    EXPECT_EQ(shim.m_timer_starts, 2);
    EXPECT_EQ(shim.TimerManager(), nullptr);
}

}  // namespace
