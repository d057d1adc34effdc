// The words of the outdoor unit's console commands, as an operator may type
// anything: the voltage parser of "rx iflDC" above all. A line the command
// refuses (its usage or error text) must write no register field.
//
// Input: byte 0 chooses the family (bits 0-1: Yltra, Kelvra, Vorna) and the
// session's level (bit 2: privileged); byte 1 the command; the rest are the
// words, split at blanks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "board/board_queries.h"
#include "board/board_wait.h"
#include "board/field_port.h"
#include "board/odu_ctrl.h"
#include "foundation/options/options.h"
#include "foundation/options/param_set.h"
#include "foundation/testing/test_support.h"
#include "mgmt/console_session.h"

namespace {

class Queries : public Morvane::BoardQueries {
  public:
    int GetBoardFamily() const override { return 1; }
    int GetModelNumber() const override { return 104; }
    uint32_t GetSerialNumber() const override { return 1; }
    const char* GetAssemblyPartNumber() const override { return ""; }
    int GetSubFunctionalId() const override { return 0; }
    bool IsDemod2Active() const override { return true; }
};

// Every field is a number in memory; the writes are counted.
class MemoryPort : public Morvane::FieldPort {
  public:
    bool Read(const char*, int, uint32_t& out) override {
        out = m_next_read;
        return true;
    }
    bool Write(const char*, uint32_t) override {
        ++m_writes;
        return true;
    }
    uint32_t m_next_read = 0;
    uint32_t m_writes = 0;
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
    std::vector<std::unique_ptr<Morvane::OduCtrl>> units;  // by family: tx, rx1, rx2
    Sink transports[2];
    std::unique_ptr<Console::Session> sessions[2];  // unprivileged, privileged

    Rig() {
        Morvane::Testing::SilenceTraces();
        Morvane::SetBoardQueries(&queries);
        Morvane::SetFieldPort(&port);
        Morvane::SetBoardWait([](uint32_t) {});
        ::ParamSet& security = Morvane::GetGlobalParams(Morvane::Params::kSecurity);
        security.SetValue(Morvane::Params::kPassword, ::Value("u"));
        security.SetValue(Morvane::Params::kAdminPassword, ::Value("a"));
        Console::SetPasswordCheck(&AcceptAny);
        const char* users[2] = {"user", "admin"};
        for (int i = 0; i < 2; ++i) {
            sessions[i] = std::make_unique<Console::Session>(nullptr, &transports[i],
                                                             Console::Mode::kPlain, true, users[i]);
            sessions[i]->Start();
            const std::string login = std::string(users[i]) + "\nx\n";
            sessions[i]->Feed(reinterpret_cast<const uint8_t*>(login.data()), login.size());
        }
        for (uint32_t id : {0x10u, 0x20u, 0x30u})
            units.emplace_back(new Morvane::YltraOduCtrl(nullptr, id));
        for (uint32_t id : {0x10u, 0x20u, 0x30u})
            units.emplace_back(new Morvane::KelvraOduCtrl(nullptr, id));
        for (uint32_t id : {0x10u, 0x20u, 0x30u})
            units.emplace_back(new Morvane::VornaOduCtrl(nullptr, id));
        configs.emplace_back(new Morvane::YltraOduConfig);
        configs.emplace_back(new Morvane::KelvraOduConfig);
        configs.emplace_back(new Morvane::VornaOduConfig(0x10));
        configs.emplace_back(new Morvane::VornaOduConfig(0x20));
        configs.emplace_back(new Morvane::VornaOduConfig(0x30));
        for (size_t i = 0; i < units.size(); ++i) {
            Morvane::OduConfig* config =
                i < 3 ? configs[0].get() : (i < 6 ? configs[1].get() : configs[2 + (i - 6)].get());
            units[i]->SetConfig(config);
            units[i]->Reload(&options);
        }
    }
    std::vector<std::unique_ptr<Morvane::OduConfig>> configs;
};

bool Refused(const std::string& out) {
    return out.find("Usage:") != std::string::npos || out.find("Error:") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 2 || size > 512) return 0;
    const int family = (data[0] & 3) % 3;
    const int privileged = (data[0] >> 2) & 1;
    const int command = data[1] % 9;
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    std::vector<std::string> words{"cmd"};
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

    Console::Session* session = rig.sessions[privileged].get();
    Sink& out = rig.transports[privileged];
    out.m_text.clear();
    // The regulators read back what the line's last byte says.
    rig.port.m_next_read = data[size - 1];
    rig.port.m_writes = 0;
    Morvane::OduCtrl* tx = rig.units[family * 3].get();
    Morvane::OduCtrl* rx1 = rig.units[family * 3 + 1].get();
    Morvane::OduCtrl* rx2 = rig.units[family * 3 + 2].get();
    switch (command) {
        case 0:
            rx1->RxIflDcCommand(session, argc, argv.data(), 1);
            break;
        case 1:
            rx2->RxIflDcCommand(session, argc, argv.data(), 2);
            break;
        case 2:
            tx->TxDcCommand(session, argc, argv.data());
            break;
        case 3:
            tx->TxRefCommand(session, argc, argv.data());
            break;
        case 4:
            tx->TxToneCommand(session, argc, argv.data());
            break;
        case 5:
            rx1->Rx10MhzCommand(session, argc, argv.data());
            break;
        case 6:
            rx1->RxToneCommand(session, argc, argv.data());
            break;
        case 7:
            tx->ExtDisableCommand(session, argc, argv.data());
            break;
        default:
            rx2->VornaToneCommand(session, argc, argv.data());
            break;
    }
    if (Refused(out.m_text) && rig.port.m_writes != 0) abort();
    return 0;
}
