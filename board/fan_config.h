// The fans' register tables: they turn the tachometer fields of a board
// family into speeds for the fan control. Yltra boards have free-running
// counters sampled once a second; Vorna boards latch one count per rotation
// period and describe their fans (number, limits, counts per rotation) in the
// board information, so the table learns its shape from there. The other
// families have no table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "board/device.h"

namespace Console {
class Session;
}

namespace Morvane {

// Fan indexes are 0-based; fan i owns the fields numbered i + 1.
class FanConfig : public ProcIntf {
  public:
    static constexpr int kSpeedCount = 3;

    FanConfig() : ProcIntf(0) {}

    virtual void Dump(Console::Session* session) = 0;
    // now: milliseconds, kept as the time of a new reading.
    virtual void Refresh(uint32_t now) = 0;
    virtual uint32_t GetFanRpmLimit(int32_t fan) = 0;
    virtual uint32_t ReadFanStat(int32_t fan) = 0;
    virtual int32_t GetNumFans() = 0;
    virtual uint32_t GetFanRpm(int32_t fan) = 0;

  protected:
    // Used by the Yltra table only.
    uint32_t m_speed[kSpeedCount] = {0, 0, 0};
};

class YltraFanConfig : public FanConfig {
  public:
    YltraFanConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    void Dump(Console::Session* session) override;
    // The counters are 14 bits wide and count two per rotation, so the
    // increments of one second times 30 are revolutions per minute.
    void Refresh(uint32_t now) override;
    uint32_t GetFanRpmLimit(int32_t fan) override;
    uint32_t ReadFanStat(int32_t fan) override;
    int32_t GetNumFans() override { return kSpeedCount; }
    uint32_t GetFanRpm(int32_t fan) override;

    // Fields by their number in the table.
    bool Read(uint32_t field, uint32_t& out) const;
    bool Write(uint32_t field, uint32_t value);

    int32_t TickCount() const { return m_tick_count; }

  private:
    uint32_t m_previous_count[kSpeedCount] = {0, 0, 0};
    int32_t m_tick_count = 0;
};

struct FanReading {
    uint32_t m_speed = 0;           // revolutions per minute
    uint32_t m_previous_speed = 0;  // the speed before the last reading
    uint32_t m_time_stamp = 0;      // the Refresh time of the last reading
};

class VornaFanConfig : public FanConfig {
  public:
    // Fields 0 to 2 are latches in the register directory, 3 to 12 the
    // board information's fan data; kNoField names none.
    static constexpr uint32_t kNoField = 13;
    // The most fans a table keeps, whatever the board information says.
    static constexpr uint32_t kMaxFans = 16;

    // Reads the fan number and clears every fan's latch once.
    VornaFanConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    void Dump(Console::Session* session) override;
    // Takes the count of every latched fan and re-arms its latch.
    void Refresh(uint32_t now) override;
    uint32_t GetFanRpmLimit(int32_t fan) override;
    uint32_t ReadFanStat(int32_t fan) override;
    int32_t GetNumFans() override { return m_fan_count; }
    uint32_t GetFanRpm(int32_t fan) override;

    void ClearFanStat(int32_t fan);
    // 0 when the field cannot be read.
    uint32_t GetBoardInfoField(uint32_t index);
    uint32_t GetFan1MaxRpm() { return GetBoardInfoField(5); }
    // The field of a name ("fan_stat1", "fan2_max_rpm", ...), else kNoField.
    uint32_t FieldIndex(const std::string& name) const;

    bool Read(uint32_t field, uint32_t& out) const;
    bool Write(uint32_t field, uint32_t value);

    int32_t TickCount() const { return m_tick_count; }
    const FanReading& Reading(int32_t fan) { return m_readings[fan]; }

  private:
    // A fan without a record gets a zero one.
    std::map<int32_t, FanReading> m_readings;
    // Never advanced: the dump prints the initial 0.
    int32_t m_tick_count = 0;
    int32_t m_fan_count = 1;
    std::string m_board_info_dir;
    std::map<std::string, uint32_t> m_field_names;
};

}  // namespace Morvane
