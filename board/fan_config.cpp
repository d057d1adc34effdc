/*
 * Turns raw tachometer fields into revolutions per minute for two kinds of board. Refresh does the
 * measuring: it reads the status fields and stores speeds, and GetFanRpm only hands back what the
 * last Refresh stored. The Yltra table works from the difference between two counter readings, the
 * Vorna table from a latch that it must clear after taking a count. Field access goes through
 * static entry tables indexed by field number, joined with a directory at the time of the call.
 * The Vorna constructor already touches the board, since it reads the fan number and clears
 * latches.
 */
#include "board/fan_config.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "board/proc_entry.h"
#include "foundation/core/trace.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

ProcEntry g_yltra_fields[] = {
    ProcEntry("fan-stat1"),
    ProcEntry("fan-stat2"),
    ProcEntry("fan-stat3"),
};
constexpr uint32_t kYltraFieldCount = sizeof(g_yltra_fields) / sizeof(g_yltra_fields[0]);

// The counters wrap at 14 bits.
constexpr uint32_t kCounterSpan = 16384;

// The position in this array is the field number, so the order must agree with m_field_names,
// kFanNumberField and kCountsPerRotation. The same entries serve two directories: Read and Write
// use the register directory, GetBoardInfoField the board information.
ProcEntry g_vorna_fields[VornaFanConfig::kNoField] = {
    ProcEntry("fan-stat1"),
    ProcEntry("fan-stat2"),
    ProcEntry("fan-stat3"),
    ProcEntry("num_of_fans_morvane"),
    ProcEntry("fan1_low_limit"),
    ProcEntry("fan1_max_rpm"),
    ProcEntry("fan1_counts_per_rotation"),
    ProcEntry("fan2_low_limit"),
    ProcEntry("fan2_max_rpm"),
    ProcEntry("fan2_counts_per_rotation"),
    ProcEntry("fan3_low_limit"),
    ProcEntry("fan3_max_rpm"),
    ProcEntry("fan3_counts_per_rotation"),
};

constexpr uint32_t kFanNumberField = 3;
// Indexed by the 0-based fan: fan 1 finds its counts per rotation in field 9.
constexpr uint32_t kCountsPerRotation[] = {6, 9, 12};

// Turns a 0-based fan into its 1-based field name: "fan%d_max_rpm" with fan 0 gives
// "fan1_max_rpm". The pattern must hold exactly one %d.
std::string Numbered(const char* pattern, int32_t fan) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, static_cast<int>(fan) + 1);
    return name;
}

}  // namespace

YltraFanConfig::YltraFanConfig() { SetProcDir("/proc/fpga/pcibrd/"); }

// The bound is tested first, so a field number past the table never indexes it.
bool YltraFanConfig::Read(uint32_t field, uint32_t& out) const {
    return field < kYltraFieldCount && g_yltra_fields[field].Get(GetProcDir(), out);
}

bool YltraFanConfig::Write(uint32_t field, uint32_t value) {
    return field < kYltraFieldCount && g_yltra_fields[field].Set(GetProcDir(), value);
}

uint32_t YltraFanConfig::ReadFanStat(int32_t fan) {
    uint32_t value = 0;
    if (fan >= 0 && fan < kSpeedCount) Read(static_cast<uint32_t>(fan), value);
    return value;
}

uint32_t YltraFanConfig::GetFanRpm(int32_t fan) {
    return fan >= 0 && fan < kSpeedCount ? m_speed[fan] : 0;
}

uint32_t YltraFanConfig::GetFanRpmLimit(int32_t fan) { return fan <= 2 ? 1000 : 0; }

// The time argument is ignored: the factor of 30 is right only while calls come one second apart.
void YltraFanConfig::Refresh(uint32_t) {
    ++m_tick_count;
    for (int32_t i = 0; i < kSpeedCount; ++i) {
        uint32_t value = ReadFanStat(i);
        // Unsigned arithmetic makes the wrap work. From 16380 to 4 the subtraction gives 2^32 -
        // 16376, and adding 16384 brings it round to 8 counts, or 240 rpm.
        uint32_t difference = value - m_previous_count[i];
        if (value < m_previous_count[i]) difference += kCounterSpan;
        m_speed[i] = difference * 30;
        m_previous_count[i] = value;
    }
}

void YltraFanConfig::Dump(Console::Session* session) {
    if (!session) return;
    session->Printf("m_old_register_data = %d %d %d \n", static_cast<int>(m_previous_count[0]),
                    static_cast<int>(m_previous_count[1]), static_cast<int>(m_previous_count[2]));
    session->Printf("Number of Timer Ticks = %d\n", static_cast<int>(m_tick_count));
}

VornaFanConfig::VornaFanConfig() : m_board_info_dir("/proc/board_info/fan/") {
    SetProcDir("/proc/fpga/pci/brd-ctrl/");
    // These names use underscores where the status files use hyphens. The map must be filled
    // before the loop below, because ClearFanStat finds its field by name and writes nothing for
    // an unknown one.
    m_field_names = {
        {"fan_stat1", 0},     {"fan1_low_limit", 4},
        {"fan1_max_rpm", 5},  {"fan1_counts_per_rotation", 6},
        {"fan_stat2", 1},     {"fan2_low_limit", 7},
        {"fan2_max_rpm", 8},  {"fan2_counts_per_rotation", 9},
        {"fan_stat3", 2},     {"fan3_low_limit", 10},
        {"fan3_max_rpm", 11}, {"fan3_counts_per_rotation", 12},
    };
    // The field holds the fan count less one: 2 means three fans, and a field that reads 0 means
    // one.
    uint32_t number = GetBoardInfoField(kFanNumberField);
    if (number >= kMaxFans) {
        // A board has three fan fields; a number far beyond them is a bad
        // read, and each fan would cost a reading and a latch write.
        TraceLevelPrintf(0, "VornaFanConfig: board fan number %u, %d fans kept\n",
                         static_cast<unsigned>(number), static_cast<int>(kMaxFans));
        // The bound is applied before the 1 is added, so 0xFFFFFFFF ends as 16 fans instead of
        // wrapping to 0.
        number = kMaxFans - 1;
    }
    m_fan_count = static_cast<int32_t>(number + 1);
    for (int32_t i = 0; i < m_fan_count; ++i) {
        m_readings[i] = FanReading{};
        // Clearing here keeps a count latched earlier from becoming the first reading. Fans past
        // the third have no status field, so nothing is written for them.
        ClearFanStat(i);
    }
}

bool VornaFanConfig::Read(uint32_t field, uint32_t& out) const {
    return field < kNoField && g_vorna_fields[field].Get(GetProcDir(), out);
}

bool VornaFanConfig::Write(uint32_t field, uint32_t value) {
    return field < kNoField && g_vorna_fields[field].Set(GetProcDir(), value);
}

uint32_t VornaFanConfig::FieldIndex(const std::string& name) const {
    auto found = m_field_names.find(name);
    return found == m_field_names.end() ? kNoField : found->second;
}

uint32_t VornaFanConfig::GetBoardInfoField(uint32_t index) {
    uint32_t value = 0;
    if (index < kNoField) g_vorna_fields[index].Get(m_board_info_dir.c_str(), value);
    return value;
}

uint32_t VornaFanConfig::ReadFanStat(int32_t fan) {
    uint32_t field = FieldIndex(Numbered("fan_stat%d", fan));
    uint32_t value = 0;
    if (field != kNoField) Read(field, value);
    return value;
}

void VornaFanConfig::ClearFanStat(int32_t fan) {
    uint32_t field = FieldIndex(Numbered("fan_stat%d", fan));
    if (field != kNoField) Write(field, 0);
}

// Reads the board information on each call and caches nothing. A fan without a limit field gets 0.
uint32_t VornaFanConfig::GetFanRpmLimit(int32_t fan) {
    uint32_t field = FieldIndex(Numbered("fan%d_max_rpm", fan));
    return field == kNoField ? 0 : GetBoardInfoField(field);
}

// A fan without a record gets a zero one, within the table's bound: an index
// asked from outside never grows the table past it.
uint32_t VornaFanConfig::GetFanRpm(int32_t fan) {
    if (fan < 0 || fan >= static_cast<int32_t>(kMaxFans)) return 0;
    return m_readings[fan].m_speed;
}

void VornaFanConfig::Refresh(uint32_t now) {
    for (int32_t i = 0; i < m_fan_count; ++i) {
        uint32_t stat = ReadFanStat(i);
        // Bit 0 marks a newly latched count. While it is clear, the fan keeps its last speed and
        // time stamp, and its latch is left alone.
        if ((stat & 1) == 0) continue;
        FanReading& reading = m_readings[i];
        reading.m_previous_speed = reading.m_speed;
        uint32_t counts = i >= 0 && i < 3 ? GetBoardInfoField(kCountsPerRotation[i]) : 0;
        // Subtracting 1 drops the marker bit. A status of 401 with 2 counts per rotation gives 3 *
        // 400 / 2 = 600 rpm; with 0 counts the division is skipped and 1200 stays.
        uint32_t speed = 3 * (stat - 1);
        if (counts != 0) speed /= counts;
        reading.m_speed = speed;
        reading.m_time_stamp = now;
        // Cleared only after the count has been used, so that the next one can be latched.
        ClearFanStat(i);
    }
}

void VornaFanConfig::Dump(Console::Session* session) {
    if (!session) return;
    for (int32_t i = 0; i < m_fan_count; ++i) {
        const FanReading& reading = m_readings[i];
        session->Printf("Fan[%d]- rpm [%" PRIu32 "], old_register_data [%" PRIu32 "] \n",
                        static_cast<int>(i), reading.m_speed, reading.m_previous_speed);
    }
    session->Printf("Number of Timer Ticks = %d\n", static_cast<int>(m_tick_count));
}

}  // namespace Morvane
