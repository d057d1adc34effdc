#pragma once

// What the board tests and benchmarks share: a device whose life-cycle steps
// all succeed, for stand-ins that only handle events, and board answers that
// a test sets. Only *_test.cpp and *_bench.cpp files include it.

#include <cstdint>
#include <string>

#include "board/board_queries.h"
#include "board/device.h"

namespace Morvane::Testing {

class QuietDevice : public Morvane::Device {
  public:
    using Device::Device;
    bool Create(Options*) override { return true; }
    bool Configure() override { return true; }
    bool RegisterCommands() override { return true; }
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
};

class FixedBoardQueries : public Morvane::BoardQueries {
  public:
    FixedBoardQueries(int family, int model) : m_family(family), m_model(model) {}
    int GetBoardFamily() const override { return m_family; }
    int GetModelNumber() const override { return m_model; }
    uint32_t GetSerialNumber() const override { return 0; }
    const char* GetAssemblyPartNumber() const override { return m_part.c_str(); }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return m_demod2; }

    int m_family;
    int m_model;
    bool m_demod2 = false;
    std::string m_part;
};

}  // namespace Morvane::Testing
