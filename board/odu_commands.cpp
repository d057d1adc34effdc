// The outdoor unit's console commands. Showing is open to every session;
// anything that switches power, a reference or a tone needs the privileged
// level, since each of them can take the remote off the satellite.
#include <cstdlib>
#include <cstring>

#include "board/board_queries.h"
#include "board/odu_ctrl.h"
#include "mgmt/console_command.h"
#include "mgmt/console_session.h"

namespace Morvane {

namespace {

constexpr uint32_t kCommandAccess = 0xEFFFFFFE;
constexpr uint32_t kPrivilegedBit = 0x4;

bool Privileged(Console::Session* session) {
    return session && (session->GetAccessLevel() & kPrivilegedBit) != 0;
}

const char* OnOff(bool on) { return on ? "On" : "Off"; }

bool Is(const char* word, const char* text) { return word && std::strcmp(word, text) == 0; }

void Print(Console::Session* session, const char* text) {
    if (session) session->Printf("%s", text);
}

// A handler of one of the object's commands; argc below 0 asks for help,
// which the tree already printed.
template <void (OduCtrl::*Command)(Console::Session*, int, const char* const[])>
int Run(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    (static_cast<OduCtrl*>(context)->*Command)(session, argc, argv);
    return 0;
}

template <int Receiver>
int RunRxIflDc(void* context, Console::Session* session, int argc, const char* const argv[]) {
    if (argc < 0 || !context || !session) return 0;
    static_cast<OduCtrl*>(context)->RxIflDcCommand(session, argc, argv, Receiver);
    return 0;
}

// A word made only of the characters of a number.
bool IsNumberWord(const char* word) {
    for (const char* c = word; *c; ++c)
        if (!std::strchr("+-0123456789.", *c)) return false;
    return true;
}

// The integer part of a voltage, or -1 when it is outside any sane range.
int32_t IntegerPart(float volts) {
    return volts > -1000.0f && volts < 1000.0f ? static_cast<int32_t>(volts) : -1;
}

void PrintRxIflDcUsage(Console::Session* session, const char* suffix) {
    session->Printf("Usage: rx%s iflDC on [voltage]  - Turn on, set to [voltage]\n", suffix);
    session->Printf("       rx%s iflDC [voltage]     - Ditto.\n", suffix);
    session->Printf("       rx%s iflDC on            - Turn on, set to last voltage setting\n",
                    suffix);
    session->Printf("       rx%s iflDC off           - Turn off\n", suffix);
}

}  // namespace

void OduCtrl::AddCommand(const char* path, const char* help,
                         int (*handler)(void*, Console::Session*, int, const char* const[])) {
    ConsoleRegisterCommand(kCommandAccess, handler, this, path, help, false);
    m_commands_registered = true;
}

void OduCtrl::TxDcCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (argc <= 1) {
        session->Printf("State: tx iflDC is %s\n", OnOff(GetTxDC()));
    } else if (!Privileged(session)) {
        Print(session, "Usage: tx iflDC\n");
    } else if (Is(argv[1], "on") || Is(argv[1], "off")) {
        SetTxDC(Is(argv[1], "on"));
    } else {
        Print(session, "Usage: tx iflDC on/off\n");
    }
}

void OduCtrl::TxRefCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (argc <= 1) {
        session->Printf("State: tx iflref(%luMHz) is %s\n",
                        static_cast<unsigned long>(GetTxRefClockHz() / 1000000u),
                        OnOff(GetTx10MHz()));
    } else if (Privileged(session) && (Is(argv[1], "on") || Is(argv[1], "off"))) {
        SetTx10MHz(Is(argv[1], "on"));
    } else {
        Print(session, "Usage: tx iflref on/off\n");
    }
}

void OduCtrl::TxToneCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (argc <= 1) {
        static const char* const kStates[] = {"Off", "On", "Restored per Burst Event Table"};
        uint32_t state = m_i_am_tx && m_config ? m_config->GetTxIflTone() : 0;
        session->Printf("State: tx ifltone is %s\n", kStates[state < 3 ? state : 0]);
    } else if (!Privileged(session)) {
        Print(session, "Usage: tx ifltone on|off|restore\n");
    } else if (Is(argv[1], "on")) {
        SetTx27Mhz(1);
    } else if (Is(argv[1], "off")) {
        SetTx27Mhz(0);
    } else if (Is(argv[1], "restore")) {
        SetTx27Mhz(2);
        Print(session, "Restored to honor what is there in the burst event table\n");
    } else {
        Print(session, "Usage: tx ifltone on|off|restore\n");
    }
}

// Both paths print the second path's texts.
void OduCtrl::Rx10MhzCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (argc <= 1) {
        session->Printf("State: rx2 ifl10 is %s\n", OnOff(GetRx10Mhz()));
    } else if (Privileged(session) && (Is(argv[1], "on") || Is(argv[1], "off"))) {
        SetRx10Mhz(Is(argv[1], "on"));
    } else {
        Print(session, "Usage: rx2 ifl10 on/off\n");
    }
}

void OduCtrl::RxToneCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (argc <= 1) {
        session->Printf("State: rx iflTone is %s\n", OnOff(GetToneEnabled()));
    } else if (Privileged(session) && (Is(argv[1], "on") || Is(argv[1], "off"))) {
        SetToneEnabled(Is(argv[1], "on"));
    } else {
        Print(session, "Usage: rx iflTone on/off\n");
    }
}

bool OduCtrl::ParseRxIflDc(Console::Session* session, int argc, const char* const argv[],
                           bool range_check, int& power, bool& has_voltage, float& voltage) {
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        if (Is(word, "off")) {
            power = 0;
        } else if (Is(word, "on")) {
            power = 1;
        } else if (IsNumberWord(word)) {
            const float volts = std::strtof(word, nullptr);
            if (range_check) {
                if (!(volts >= 12.709f && volts <= 20.375f)) {
                    session->Printf("Error: Voltage MUST be between %6.3f and %6.3f\n", 12.709,
                                    20.375);
                    return false;
                }
            } else {
                const int32_t n = IntegerPart(volts);
                if (n != 13 && n != 14 && n != 18 && n != 19) {
                    session->Printf("Error: Voltage MUST be one of: %u %u %u %u\n", 13u, 14u, 18u,
                                    19u);
                    return false;
                }
            }
            has_voltage = true;
            voltage = volts;
        } else {
            return false;
        }
    }
    return true;
}

// ---- Yltra

void YltraOduCtrl::RegisterCommands() {
    BoardQueries* queries = GetBoardQueries();
    if (PathBits() == 0x20) {
        if (queries && queries->IsRxIflDcSupported())
            AddCommand("rx/iflDC", "Rx IFL DC", &RunRxIflDc<1>);
        AddCommand("rx/ifl10", "Rx IFL 10M", &Run<&OduCtrl::Rx10MhzCommand>);
        AddCommand("rx/ifltone", "Rx IFL 22k Tone", &Run<&OduCtrl::RxToneCommand>);
    } else if (PathBits() == 0x30) {
        if (queries && queries->IsRxIflDcSupported())
            AddCommand("rx2/iflDC", "Rx2 IFL DC", &RunRxIflDc<2>);
        AddCommand("rx2/ifl10", "Rx2 IFL 10M", &Run<&OduCtrl::Rx10MhzCommand>);
    } else if (PathBits() == 0x10) {
        if (queries && queries->IsTxIflDcSupported())
            AddCommand("tx/iflDC", "Tx IFL DC", &Run<&OduCtrl::TxDcCommand>);
        AddCommand("tx/ext_disable", "Tx External Disable", &Run<&OduCtrl::ExtDisableCommand>);
        AddCommand("tx/iflref", "Tx IFL 10M", &Run<&OduCtrl::TxRefCommand>);
    }
}

// The status is kept here only; no register is written.
void YltraOduCtrl::ExtDisableCommand(Console::Session* session, int argc,
                                     const char* const argv[]) {
    if (argc <= 1) {
        session->Printf("tx external_disable is %s\n", OnOff(GetTxExtDisStatus()));
    } else if (argc == 2) {
        if (Is(argv[1], "on")) m_ext_disable = true;
        if (Is(argv[1], "off")) m_ext_disable = false;
    } else {
        Print(session, "Usage: tx external_disable <status>\n");
    }
}

template <class SetVoltage>
void OduCtrl::SinglePathRxIflDc(Console::Session* session, int argc, const char* const argv[],
                                bool range_check, SetVoltage set_voltage) {
    if (!Privileged(session)) {
        if (argc > 1) Print(session, "Usage: rx iflDC\n");
    } else {
        int power = -1;
        bool has_voltage = false;
        float voltage = 0;
        if (!ParseRxIflDc(session, argc, argv, range_check, power, has_voltage, voltage)) {
            PrintRxIflDcUsage(session, "");
        } else {
            if (has_voltage) set_voltage(voltage);
            if (power >= 0) SetRxDC(power == 1);
        }
    }
    const bool on = GetRxDC();
    const float volts = GetRxDCVoltage();
    if (volts < 0)
        Print(session, "Obtained invalid DC Voltage!\n");
    else
        session->Printf("State: rx iflDC=%s Voltage=%0.3f\n", OnOff(on),
                        static_cast<double>(volts));
}

void YltraOduCtrl::RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                                  int) {
    SinglePathRxIflDc(session, argc, argv, true, [this](float voltage) {
        m_dc_voltage = static_cast<uint32_t>(IntegerPart(voltage));
        SetRxDCVoltage(voltage);
    });
}

// ---- Kestrom

void KestromOduCtrl::RegisterCommands() {
    if (PathBits() == 0x20) {
        AddCommand("rx/ifl10", "Rx IFL 10M", &Run<&OduCtrl::Rx10MhzCommand>);
    } else if (PathBits() == 0x10) {
        AddCommand("tx/ext_disable", "Tx External Disable", &Run<&OduCtrl::ExtDisableCommand>);
        AddCommand("tx/ifl10", "Tx IFL 10M", &Run<&OduCtrl::TxRefCommand>);
    }
}

void KestromOduCtrl::ExtDisableCommand(Console::Session* session, int argc, const char* const[]) {
    if (argc <= 1)
        session->Printf("tx external_disable is %s\n", OnOff(GetTxExtDisStatus()));
    else
        Print(session, "Usage: tx external_disable <status>\n");
}

// ---- Kelvra

void KelvraOduCtrl::RegisterCommands() {
    if (PathBits() == 0x20) {
        AddCommand("rx/iflDC", "Rx IFL DC", &RunRxIflDc<1>);
        AddCommand("rx/ifltone", "Rx IFL 22k Tone", &Run<&OduCtrl::RxToneCommand>);
    } else if (PathBits() == 0x10) {
        AddCommand("tx/iflDC", "Tx IFL DC", &Run<&OduCtrl::TxDcCommand>);
        AddCommand("tx/iflref", "Tx IFL 10M", &Run<&OduCtrl::TxRefCommand>);
    }
}

void KelvraOduCtrl::RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                                   int) {
    SinglePathRxIflDc(session, argc, argv, false, [this](float voltage) {
        m_lnb_voltage = static_cast<uint32_t>(IntegerPart(voltage));
        SetRxDCVoltage(static_cast<float>(m_lnb_voltage));
    });
}

// ---- Vorna

void VornaOduCtrl::RegisterCommands() {
    if (PathBits() == 0x20) {
        AddCommand("rx/iflDC", "Rx IFL DC", &RunRxIflDc<1>);
        AddCommand("rx/ifltone", "Rx IFL 22k Tone", &Run<&OduCtrl::VornaToneCommand>);
    } else if (PathBits() == 0x30) {
        AddCommand("rx2/iflDC", "Rx2 IFL DC", &RunRxIflDc<2>);
        AddCommand("rx2/ifltone", "Rx2 IFL 22k Tone", &Run<&OduCtrl::VornaToneCommand>);
    } else if (PathBits() == 0x10) {
        AddCommand("tx/iflDC", "Tx IFL DC", &Run<&OduCtrl::TxDcCommand>);
        AddCommand("tx/ifltone", "Tx IFL 27M Tone - on|off|restore", &Run<&OduCtrl::TxToneCommand>);
        AddCommand("tx/iflref", "Tx IFL 10M", &Run<&OduCtrl::TxRefCommand>);
    }
}

void VornaOduCtrl::VornaToneCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (!Privileged(session)) {
        if (argc <= 1)
            session->Printf("State: rx ifltone is %s\n", OnOff(GetToneEnabled()));
        else
            Print(session, "Usage: rx ifltone\n");
    } else if (argc <= 1) {
        session->Printf("State: rx iflTone is %s\n", OnOff(GetToneEnabled()));
    } else if (Is(argv[1], "on") || Is(argv[1], "off")) {
        SetToneEnabled(Is(argv[1], "on"));
    } else {
        Print(session, "Usage: rx iflTone on/off\n");
    }
}

void VornaOduCtrl::RxIflDcCommand(Console::Session* session, int argc, const char* const argv[],
                                  int receiver) {
    if (receiver != 1 && receiver != 2) return;
    const char* suffix = receiver == 2 ? "2" : "";
    if (!Privileged(session)) {
        if (argc > 1) session->Printf("Usage: rx%s iflDC\n", suffix);
    } else {
        int power = -1;
        bool has_voltage = false;
        float voltage = 0;
        if (!ParseRxIflDc(session, argc, argv, false, power, has_voltage, voltage)) {
            PrintRxIflDcUsage(session, suffix);
        } else {
            if (has_voltage) {
                m_dc_voltage = static_cast<uint32_t>(IntegerPart(voltage));
                if (receiver == 2)
                    SetRx2DCVoltage(static_cast<float>(m_dc_voltage));
                else
                    SetRxDCVoltage(static_cast<float>(m_dc_voltage));
            }
            if (power >= 0) {
                if (receiver == 2)
                    SetRx2DC(power == 1);
                else
                    SetRxDC(power == 1);
            }
        }
    }
    bool valid = false;
    const bool on = ReadDc(receiver, &valid);
    const float volts = ReadVoltage(receiver);
    if (!valid || volts < 0)
        session->Printf("Invalid DC Voltage obtained from rx%s LNB!\n", suffix);
    else
        session->Printf("State: rx%s iflDC=%s Voltage=%0.3f\n", suffix, OnOff(on),
                        static_cast<double>(volts));
}

}  // namespace Morvane
