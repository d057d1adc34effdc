#pragma once

// What the board tests and benchmarks share: a device whose life-cycle steps
// all succeed, for stand-ins that only handle events, and board answers that
// a test sets. Only *_test.cpp and *_bench.cpp files include it.

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/device.h"
#include "board/field_port.h"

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
    uint32_t GetSerialNumber() const override { return m_serial; }
    const char* GetAssemblyPartNumber() const override { return m_part.c_str(); }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return m_demod2; }

    int m_family;
    int m_model;
    bool m_demod2 = false;
    uint32_t m_serial = 0;
    std::string m_part;
};

// One field write, as the port saw it.
struct FieldWrite {
    std::string m_path;
    uint32_t m_value;
    bool operator==(const FieldWrite&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const FieldWrite& write) {
    return out << "{" << write.m_path << ", " << write.m_value << "}";
}

// A field port for tests, installed while it lives: every write is logged in
// order; a read takes the next scripted value of its path, else the last value
// written there, else fails as a missing file would. A path marked missing
// fails both ways and logs nothing.
class RecordingFieldPort : public Morvane::FieldPort {
  public:
    RecordingFieldPort() { Morvane::SetFieldPort(this); }
    ~RecordingFieldPort() override { Morvane::SetFieldPort(nullptr); }
    RecordingFieldPort(const RecordingFieldPort&) = delete;
    RecordingFieldPort& operator=(const RecordingFieldPort&) = delete;

    bool Read(const char* path, int, uint32_t& out) override {
        m_reads.push_back(path);
        if (m_missing.count(path)) return false;
        auto scripted = m_script.find(path);
        if (scripted != m_script.end() && !scripted->second.empty()) {
            out = scripted->second.front();
            scripted->second.pop_front();
            return true;
        }
        auto last = m_last.find(path);
        if (last == m_last.end()) return false;
        out = last->second;
        return true;
    }
    bool Write(const char* path, uint32_t value) override {
        if (m_missing.count(path)) return false;
        m_log.push_back({path, value});
        m_last[path] = value;
        return true;
    }

    void Script(const std::string& path, std::vector<uint32_t> values) {
        for (uint32_t value : values) m_script[path].push_back(value);
    }
    void Missing(const std::string& path) { m_missing.insert(path); }
    // The writes so far, leaving the log empty.
    std::vector<FieldWrite> Take() {
        std::vector<FieldWrite> log;
        log.swap(m_log);
        return log;
    }

    std::vector<FieldWrite> m_log;
    std::vector<std::string> m_reads;

  private:
    std::map<std::string, std::deque<uint32_t>> m_script;
    std::map<std::string, uint32_t> m_last;
    std::set<std::string> m_missing;
};

// Records every board wait while it lives; nothing sleeps.
class RecordedWaits {
  public:
    RecordedWaits() {
        Waits().clear();
        Morvane::SetBoardWait([](uint32_t ms) { Waits().push_back(ms); });
    }
    ~RecordedWaits() { Morvane::SetBoardWait(nullptr); }
    RecordedWaits(const RecordedWaits&) = delete;
    RecordedWaits& operator=(const RecordedWaits&) = delete;
    static std::vector<uint32_t>& Waits() {
        static std::vector<uint32_t> waits;
        return waits;
    }
};

// Records every microsecond pause while it lives; nothing sleeps.
class RecordedMicroWaits {
  public:
    RecordedMicroWaits() {
        Waits().clear();
        Morvane::SetBoardWaitUs([](uint32_t us) { Waits().push_back(us); });
    }
    ~RecordedMicroWaits() { Morvane::SetBoardWaitUs(nullptr); }
    RecordedMicroWaits(const RecordedMicroWaits&) = delete;
    RecordedMicroWaits& operator=(const RecordedMicroWaits&) = delete;
    static std::vector<uint32_t>& Waits() {
        static std::vector<uint32_t> waits;
        return waits;
    }
};

}  // namespace Morvane::Testing
