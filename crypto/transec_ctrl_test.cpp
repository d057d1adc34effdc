/*
 * Tests that controllers come only from installed factories and only for receive paths 1 and 2.
 * The factories here return doubles that remember their index and count the receive calls. The
 * factories are global, so the fixture removes them after each test.
 */
#include "crypto/transec_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "crypto/transec_ctrl_fake.h"

namespace {

using Morvane::TransecCtrlRx;
using Morvane::TransecCtrlTx;

template <typename Base>
class FakeCtrl : public Base {
  public:
    // The index the factory was given, kept to show that it arrives unchanged.
    explicit FakeCtrl(int index) : m_index(index) {}
    bool Init() override { return true; }
    bool RunKat(std::string* error) override {
        if (error) error->clear();
        return true;
    }
    const char* ErrorText() const override { return ""; }
    int m_index;
};

int g_rx_calls = 0;

TransecCtrlTx* MakeTx() { return new FakeCtrl<Morvane::Testing::RecordingTransecTx>(0); }
TransecCtrlRx* MakeRx(int index) {
    ++g_rx_calls;
    return new FakeCtrl<Morvane::Testing::RecordingTransecRx>(index);
}

class TransecFactoriesTest : public ::testing::Test {
  protected:
    // Without this, the test that expects null would depend on the order the tests run in.
    void TearDown() override { Morvane::SetTransecFactories(nullptr, nullptr); }
};

TEST_F(TransecFactoriesTest, NoControllerUntilFactoriesAreInstalled) {
    EXPECT_EQ(Morvane::CreateTransecTxCtrl(), nullptr);
    EXPECT_EQ(Morvane::CreateTransecRxCtrl(1), nullptr);
    EXPECT_EQ(Morvane::CreateTransecRxCtrl(2), nullptr);
}

TEST_F(TransecFactoriesTest, InstalledFactoriesMakeTheControllersOfValidPathsOnly) {
    Morvane::SetTransecFactories(&MakeTx, &MakeRx);
    std::unique_ptr<TransecCtrlTx> tx(Morvane::CreateTransecTxCtrl());
    ASSERT_NE(tx, nullptr);
    EXPECT_TRUE(tx->Init());

    g_rx_calls = 0;
    for (int index : {1, 2}) {
        std::unique_ptr<TransecCtrlRx> rx(Morvane::CreateTransecRxCtrl(index));
        ASSERT_NE(rx, nullptr);
        // The cast holds because MakeRx made the object with this very type.
        EXPECT_EQ(static_cast<FakeCtrl<Morvane::Testing::RecordingTransecRx>*>(rx.get())->m_index,
                  index);
    }
    for (int index : {0, 3, -1}) EXPECT_EQ(Morvane::CreateTransecRxCtrl(index), nullptr);
    // One call each for 1 and 2; the indexes 0, 3 and -1 were refused before the factory was
    // reached.
    EXPECT_EQ(g_rx_calls, 2);

    Morvane::SetTransecFactories(nullptr, nullptr);
    EXPECT_EQ(Morvane::CreateTransecTxCtrl(), nullptr);
    EXPECT_EQ(Morvane::CreateTransecRxCtrl(1), nullptr);
}

}  // namespace
