#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

#include "foundation/core/mssg_buf.h"
#include "net/lan/null_layer.h"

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

INSTANTIATE_TEST_SUITE_P(Layers, PlaceholderRelease,
                         ::testing::Values(Releasing{"Null", Make<Morvane::Null::Layer>()}),
                         [](const ::testing::TestParamInfo<Releasing>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p) {
                                 if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                             }
                             return name;
                         });

}  // namespace
