// What an event through BoardCtrl::SendEvent costs (controller, device and
// the control object's event map) beside one direct virtual call doing the
// same work; the ratio is what counts.
#include <benchmark/benchmark.h>

#include <map>

#include "board/board_ctrl.h"
#include "board/board_queries.h"
#include "board/board_test_support.h"
#include "board/device.h"
#include "board/event_codes.h"
#include "foundation/options/options.h"

namespace {

// A control object with a small event map, as the real ones keep.
class BenchControl : public Morvane::Interface {
  public:
    BenchControl(BoardCtrl* owner, uint32_t id) : Interface(owner, id) {
        for (int32_t code = 1; code < 40; ++code) m_events[code] = &BenchControl::OnWord;
    }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(uint32_t event, void* argument) override {
        auto found = m_events.find(static_cast<int32_t>(event));
        if (found == m_events.end()) return false;
        (this->*found->second)(argument);
        return true;
    }
    void OnWord(void* argument) { *static_cast<uint32_t*>(argument) += 1; }

  private:
    std::map<int32_t, void (BenchControl::*)(void*)> m_events;
};

class BenchDevice : public Morvane::Testing::QuietDevice {
  public:
    BenchDevice(BoardCtrl* owner, uint32_t id, uint32_t family) : QuietDevice(owner, id, family) {
        m_control = new BenchControl(owner, id);
    }
    ~BenchDevice() override { delete m_control; }
    bool HandleEvent(uint32_t event, void* argument) override {
        return m_control->HandleEvent(event, argument);
    }
};

Morvane::Device* MakeDevice(BoardCtrl* owner, uint32_t id, uint32_t family) {
    return new BenchDevice(owner, id, family);
}

// The direct path: one virtual call that does the handler's work.
class Direct {
  public:
    virtual ~Direct() = default;
    virtual void Word(uint32_t* value) = 0;
};
class DirectImpl : public Direct {
  public:
    __attribute__((noinline)) void Word(uint32_t* value) override { *value += 1; }
};

void BM_SendEvent(benchmark::State& state) {
    BoardCtrl::SetDeviceCreator(DEV_TX_TXCTRL, &MakeDevice);
    Options options;
    BoardCtrl* board = BoardCtrl::GetInstance(nullptr);
    board->Init(&options);
    uint32_t value = 0;
    for (auto _ : state) {
        board->SendEvent(E_Event_GetMgr, DEV_COMMON_EXT, DEV_TX_TXCTRL, &value);
        benchmark::DoNotOptimize(value);
    }
    board->Release();
    BoardCtrl::ResetDeviceCreatorsForTest();
}
BENCHMARK(BM_SendEvent);

void BM_DirectVirtualCall(benchmark::State& state) {
    DirectImpl impl;
    Direct* direct = &impl;
    benchmark::DoNotOptimize(direct);
    uint32_t value = 0;
    for (auto _ : state) {
        direct->Word(&value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_DirectVirtualCall);

}  // namespace
