// The words of "diag" and "fan_algo", as an operator may type anything: the
// sub-commands without regard to case, "pwm" and "debug" values, and the
// "params" and "stats" tables, whose values then drive a step of the fan
// algorithm and a speed check of every fan. A line answered with the usage
// must write no PWM.
//
// Input: byte 0 chooses the command (bit 0: fan_algo) and the value of one
// converter register of the monitor chip (the other bits); byte 1 the
// register; the rest are the words, split at blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/diag_ctrl.h"
#include "board/fan_config.h"
#include "board/fan_ctrl.h"
#include "board/field_port.h"
#include "board/sim_adt7411.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_session.h"

namespace {

class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return 6; }
    int GetModelNumber() const override { return 160; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return false; }
};

// The monitor chip's fields, and every other field a number in memory.
class MemoryPort : public Morvane::FieldPort {
  public:
    bool Read(const char* path, int base, uint32_t& out) override {
        if (m_chip.Owns(path)) return m_chip.Read(path, base, out);
        auto found = m_fields.find(path);
        out = found == m_fields.end() ? 0 : found->second;
        return true;
    }
    bool Write(const char* path, uint32_t value) override {
        if (m_chip.Owns(path)) return m_chip.Write(path, value);
        if (std::strcmp(path, "/proc/cpld/fan-pwm-control") == 0) ++m_pwm_writes;
        m_fields[path] = value;
        return true;
    }
    Morvane::SimAdt7411Chip m_chip;
    std::map<std::string, uint32_t> m_fields;
    uint32_t m_pwm_writes = 0;
};

class Sink : public Console::Transport {
  public:
    bool Send(const char* data, uint32_t len) override {
        m_text.append(data, len);
        return true;
    }
    uint32_t QueuedBytes() const override { return 0; }
    void RequestClose(bool) override {}
    std::string m_text;
};

bool AcceptAny(const char*, const char* stored) { return stored != nullptr; }

struct Rig {
    Queries queries;
    MemoryPort port;
    Options options;
    Sink transport;
    std::unique_ptr<Console::Session> session;
    Morvane::KelvraDiagConfig diag_config;
    std::unique_ptr<Morvane::KelvraDiagCtrl> diag;
    std::unique_ptr<Morvane::VornaFanConfig> fan_config;
    std::unique_ptr<Morvane::VornaFanCtrl> fans;
    uint32_t now = 0;

    Rig() {
        Morvane::Testing::SilenceTraces();
        Morvane::SetBoardQueries(&queries);
        Morvane::SetFieldPort(&port);
        Morvane::SetBoardWait([](uint32_t) {});
        ::ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
        security.SetValue(Morvane::Params::kAdminPassword, ::Value("a"));
        Console::SetPasswordCheck(&AcceptAny);
        session = std::make_unique<Console::Session>(nullptr, &transport, Console::Mode::kPlain,
                                                     true, "admin");
        session->Start();
        const std::string login = "admin\nx\n";
        session->Feed(reinterpret_cast<const uint8_t*>(login.data()), login.size());
        port.m_fields["/proc/board_info/fan/num_of_fans_morvane"] = 2;
        diag = std::make_unique<Morvane::KelvraDiagCtrl>(nullptr, 37);
        diag->SetConfig(&diag_config);
        diag->Reload(&options);
        diag->ResetSampler();
        fan_config = std::make_unique<Morvane::VornaFanConfig>();
        fans = std::make_unique<Morvane::VornaFanCtrl>(nullptr, 11);
        fans->SetConfig(fan_config.get());
        fans->Reload(&options);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 2 || size > 512) return 0;
    const bool fan_algo = data[0] & 1;
    rig.port.m_chip.SetRegister(data[1], static_cast<uint8_t>(data[0] & 0xFE));
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::string> words{fan_algo ? "fan_algo" : "diag"};
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& word : words) argv.push_back(word.c_str());
    const int argc = static_cast<int>(argv.size());

    rig.transport.m_text.clear();
    if (!fan_algo) {
        for (int i = 0; i < 2 * Morvane::DiagCtrl::kChannels; ++i)
            rig.diag->OnTimer(rig.now += 100);
        rig.diag->HandleCommand(rig.session.get(), argc, argv.data());
        if (rig.transport.m_text.empty()) std::abort();  // every word answers something
        return 0;
    }
    const uint32_t writes = rig.port.m_pwm_writes;
    rig.fans->AlgoCommand(rig.session.get(), argc, argv.data());
    if (rig.transport.m_text.find("Usage:") != std::string::npos && rig.port.m_pwm_writes != writes)
        std::abort();
    // Whatever the tables now hold drives one step and one status round.
    rig.fans->RunAlgorithm();
    rig.fans->CalculateAndSetPWM();
    const int32_t count = rig.fans->FanCount();
    for (int32_t i = 0; i < count; ++i) rig.fans->IsFanGood(i, count);
    rig.fans->Params().Reset();
    rig.fans->Stats().Reset();
    return 0;
}
