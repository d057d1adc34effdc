#include "net/mux/mux.h"

#include <gtest/gtest.h>

namespace {

using Morvane::MUX::Base;

TEST(MuxBase, RegistersTargetsUnderSixteenBitKeys) {
    Base mux("MUX-TEST");
    Protocol arp("arp"), ip("ip");
    EXPECT_EQ(mux.Lookup(0x0806), nullptr);

    EXPECT_TRUE(mux.Register(0x0806, &arp));
    EXPECT_TRUE(mux.Register(0x0800, &ip));
    EXPECT_EQ(mux.Lookup(0x0806), &arp);
    EXPECT_EQ(mux.Lookup(0x0800), &ip);
    EXPECT_EQ(mux.Lookup(0x0801), nullptr);

    // Wider keys are cut to their low 16 bits, on both sides.
    EXPECT_EQ(mux.Lookup(0x10806), &arp);
    EXPECT_TRUE(mux.Register(0xABCD0800, &arp));
    EXPECT_EQ(mux.Lookup(0x0800), &arp);
    EXPECT_EQ(mux.RegisteredCount(), 2u);

    // Null removes the key and leaves the others.
    EXPECT_TRUE(mux.Register(0x0806, nullptr));
    EXPECT_EQ(mux.Lookup(0x0806), nullptr);
    EXPECT_EQ(mux.Lookup(0x0800), &arp);
    EXPECT_TRUE(mux.Register(0x1234, nullptr));
    EXPECT_EQ(mux.RegisteredCount(), 1u);

    const char* argv[] = {"dump"};
    EXPECT_EQ(mux.Console(nullptr, 1, argv), 0);
}

}  // namespace
