/*
 * Keeps the state of the front-panel LEDs and writes it to their files as single characters. Each
 * family's SetupLeds fills the file and colour tables, and SetLed, StoreAndWrite and the blink
 * calls then go through WriteLed, which looks up the character for a state. Two families override
 * SetLed because four of their LED indexes share one file. Blinking LEDs are counted in
 * m_blink_count, which decides when StartBlink starts the timer and StopBlink ends it.
 */
#include "board/led_object.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "board/led_api.h"
#include "board/proc_entry.h"
#include "foundation/core/sys_path.h"

namespace Morvane {

namespace {

// The base's placeholder file: it never opens.
constexpr const char kNoFile[] = "NULL";

// The values index g_power, so both lists must keep the same order, with kBoardPower last because
// ReadField and WriteField use it as their upper bound.
enum PowerField : uint32_t { k48vSel, k48vPg, k24vPg, kBoardPower };
ProcEntry g_power[] = {
    ProcEntry("power-good-status/tx-ifl-48v-sel"),
    ProcEntry("power-good-status/48v-pg"),
    ProcEntry("power-good-status/24v-pg"),
    ProcEntry("led/led2/bd-pwr"),
};

bool ReadFlag(ProcEntry& field, const char* dir) {
    uint32_t value = 0;
    // The result of Get is not looked at; when Get stores nothing, the 0 above stands and the flag
    // reads as false.
    field.Get(dir, value);
    return value != 0;
}

constexpr const char kFrontTx[] = "/proc/cpld/led/front/tx";
constexpr const char kFrontRx1[] = "/proc/cpld/led/front/rx1";
constexpr const char kFrontStatus[] = "/proc/cpld/led/front/status";
constexpr const char kFrontNetwork[] = "/proc/cpld/led/front/network";

}  // namespace

// ---- LEDConfig

LEDConfig::LEDConfig() : ProcIntf(0) { SetProcDir("/proc/cpld/"); }

bool LEDConfig::Get48vSelect() { return ReadFlag(g_power[k48vSel], m_proc_dir); }
bool LEDConfig::Get48vPowerGood() { return ReadFlag(g_power[k48vPg], m_proc_dir); }
bool LEDConfig::Get24vPowerGood() { return ReadFlag(g_power[k24vPg], m_proc_dir); }
bool LEDConfig::SetBoardPowerLed(uint32_t value) {
    return g_power[kBoardPower].Set(m_proc_dir, value);
}
bool LEDConfig::ReadField(uint32_t field, uint32_t& out) {
    return field <= kBoardPower && g_power[field].Get(m_proc_dir, out);
}
bool LEDConfig::WriteField(uint32_t field, uint32_t value) {
    return field <= kBoardPower && g_power[field].Set(m_proc_dir, value);
}

// ---- LED_Object

LED_Object::LED_Object() : Timer::Periodic("ledtimer"), Interface(nullptr, 0) {
    // The two kinds of missing file differ: StartBlink turns down a null file (LEDs 8 to 10 by
    // default) but accepts the placeholder of LEDs 0 to 7, which then counts as a blink although
    // WriteLed writes nothing for it.
    for (int led = 0; led < kLeds; ++led) {
        const bool front = led < 8;
        m_params[led].m_led_id = front ? led : 1;
        m_params[led].m_file = front ? kNoFile : nullptr;
        m_color_maps[led].m_led_id = front ? led : 1;
        for (const char*& color : m_color_maps[led].m_colors) color = front ? "0" : nullptr;
    }
}

LED_Object::~LED_Object() {
    // The timer is stopped before m_power goes, because OnTimeout reads through it.
    Deactivate();
    delete m_power;
}

void LED_Object::SetColors(int led, const char* s0, const char* s1, const char* s2, const char* s3,
                           const char* s4) {
    const char* colors[kStates] = {s0, s1, s2, s3, s4};
    for (int s = 0; s < kStates; ++s) m_color_maps[led].m_colors[s] = colors[s];
}

void LED_Object::WriteLed(int led, uint32_t state) {
    if (!InRange(led)) return;
    const char* file = m_params[led].m_file;
    if (!file || std::strcmp(file, kNoFile) == 0) return;
    const LED_Color_Map& map = m_color_maps[led];
    // A state past the map, such as 9, gives "0" instead of reading beyond the five entries. The
    // line below covers a colour that is null, as the defaults of LEDs 8 to 10 are.
    const char* text = map.m_led_id < kLeds && state < kStates ? map.m_colors[state] : "0";
    if (!text || !*text) text = "0";
    // Never created: a board without the LED has no file to write.
    const int fd = ::open(SysPath(file).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, text, 1);
    (void)ignored;
    ::close(fd);
}

void LED_Object::StoreAndWrite(int led, uint32_t state) {
    if (!InRange(led)) return;
    // Stored before the write, so the state holds even when the file cannot be opened.
    m_params[led].m_state = state;
    WriteLed(led, state);
}

void LED_Object::SetLed(int led, uint32_t state) { StoreAndWrite(led, state); }

uint32_t LED_Object::GetLedState(int led) const {
    if (!InRange(led) || m_params[led].m_led_id >= kLeds) return 0;
    return m_params[led].m_state;
}

void LED_Object::StartBlink(int led, uint32_t state) {
    if (!InRange(led) || !m_params[led].m_file) return;
    LED_Params& params = m_params[led];
    if (params.m_blinking && params.m_blink_state == state) return;
    // Changing the state of a running blink must not count the LED twice: going from 3 to 1 leaves
    // the count as it was.
    const bool counted = params.m_blinking;
    params.m_state = params.m_blink_state = state;
    params.m_blinking = true;
    WriteLed(led, state);
    // Only the first blink starts the timer; a later LED joins the running period, so they change
    // on the same ticks.
    if (m_blink_count == 0) Start(m_blink_period);
    if (!counted) ++m_blink_count;
}

void LED_Object::StopBlink(int led) {
    if (!InRange(led) || !m_params[led].m_blinking) return;
    LED_Params& params = m_params[led];
    params.m_blinking = false;
    // The tick may have left the LED dark, so it is set back to the blink state. The state from
    // before the blink is not kept.
    params.m_state = params.m_blink_state;
    WriteLed(led, params.m_state);
    if (--m_blink_count <= 0) {
        m_blink_count = 0;
        Deactivate();
    }
}

void LED_Object::OnTimeout(uint32_t) {
    for (int led = 0; led < kLeds; ++led) {
        LED_Params& params = m_params[led];
        if (!params.m_blinking) continue;
        // The stored state itself alternates, 3, 0, 3 and so on, so GetLedState reports the
        // current phase of the blink.
        params.m_state = params.m_state == 0 ? params.m_blink_state : 0;
        // WriteLed is called directly, so the shared-LED rules of the SetLed overrides do not
        // apply to a blink.
        WriteLed(led, params.m_state);
    }
    if (m_power) UpdateBoardPower();
}

// The board-power LED shows whether the supply the transmit IFL runs on is good.
void LED_Object::UpdateBoardPower() {
    // With 48 V not selected the 24 V line decides, otherwise the 48 V line; good gives state 1,
    // not good gives 3. If all the reads fail, select and 24 V both count as 0 and the result is
    // 3.
    if (!m_power->Get48vSelect() && m_power->Get24vPowerGood()) {
        LED_API_LIB::SetLedState(10, 1);
        return;
    }
    if (!m_power->Get48vSelect()) {
        LED_API_LIB::SetLedState(10, 3);
        return;
    }
    LED_API_LIB::SetLedState(10, m_power->Get48vPowerGood() ? 1 : 3);
}

bool LED_Object::SharedStatusGood() const {
    for (int led : {6, 3, 2, 5}) {
        const uint32_t state = m_params[led].m_state;
        // Off (0) counts as good, so an LED that was never set does not spoil the shared one.
        if (state == 2 || state == 3 || state == 4) return false;
    }
    return true;
}

// ---- Families

void YltraRmtLedObj::SetupLeds() {
    SetFile(0, kFrontTx);
    SetFile(1, kFrontRx1);
    SetFile(2, kFrontStatus);
    SetFile(3, "/proc/cpld/led/front/crypto");
    SetFile(4, kFrontNetwork);
    SetFile(5, "/proc/cpld/led/front/temperature");
    SetFile(6, "/proc/cpld/led/front/fan");
    // The strings stand for states 0 to 4 in order: for these LEDs state 3 writes "2", while state
    // 2 writes "0", the same as off.
    for (int led : {0, 1, 3, 4}) SetColors(led, "0", "1", "0", "2", "3");
    for (int led : {2, 6}) SetColors(led, "0", "1", "2", "0", "3");
    SetColors(5, "0", "0", "2", "1", "3");
}

void YltraKestromRmtLedObj::SetupLeds() {
    SetFile(0, kFrontTx);
    SetFile(1, kFrontRx1);
    SetFile(4, kFrontNetwork);
    // Four indexes write one file, so the last write would win; SetLed below combines their states
    // instead.
    for (int led : {2, 3, 5, 6}) SetFile(led, kFrontStatus);
    SetColors(0, "0", "1", "0", "3", "2");
    for (int led : {1, 4}) SetColors(led, "0", "1", "0", "2", "2");
    for (int led : {2, 3, 5, 6}) SetColors(led, "0", "1", "2", "3", "3");
}

// The shared LED shows the crypto LED's state while all four are good.
void YltraKestromRmtLedObj::SetLed(int led, uint32_t state) {
    if (!InRange(led)) return;
    // Stored before SharedStatusGood runs, so the check sees the new value. With LED 3 at 1,
    // setting LED 6 to 4 writes state 0, and setting it back to 1 shows LED 3's state again.
    m_params[led].m_state = state;
    if (led != 2 && led != 3 && led != 5 && led != 6) {
        WriteLed(led, state);
        return;
    }
    WriteLed(led, SharedStatusGood() ? m_params[3].m_state : 0);
}

void KelvraRmtLedObj::SetupLeds() {
    SetFile(0, kFrontTx);
    SetFile(1, kFrontRx1);
    SetFile(4, kFrontNetwork);
    for (int led : {2, 3, 5, 6}) SetFile(led, kFrontStatus);
    for (int led : {0, 1, 4}) SetColors(led, "0", "1", "0", "2", "3");
    for (int led : {2, 3, 5, 6}) SetColors(led, "0", "1", "2", "0", "3");
}

// The shared LED is on while all four are good and shows an error otherwise.
void KelvraRmtLedObj::SetLed(int led, uint32_t state) {
    if (!InRange(led)) return;
    m_params[led].m_state = state;
    if (led != 2 && led != 3 && led != 5 && led != 6) {
        WriteLed(led, state);
        return;
    }
    // Only the write uses the combined value: LED 5 set to 3 is still stored as 3 while the file
    // gets the character of state 2.
    WriteLed(led, SharedStatusGood() ? 1 : 2);
}

void VornaRmtLedObj::SetupLeds() {
    SetFile(0, "/proc/cpld/led/led1/remote-tx");
    SetFile(1, "/proc/cpld/led/led1/remote-rx1");
    SetFile(2, "/proc/cpld/led/led1/remote-status");
    SetFile(4, "/proc/cpld/led/led1/remote-network");
    SetFile(5, "/proc/cpld/led/led2/over-temp");
    SetFile(6, "/proc/cpld/led/led2/fail");
    SetFile(8, "/proc/cpld/led/led2/remote-rx2");
    SetFile(10, "/proc/cpld/led/led2/bd-pwr");
    for (int led : {0, 1, 2, 4, 5, 6, 8}) SetColors(led, "0", "2", "1", "3", "3");
    // State 1 writes "0" here and states 2 to 4 write "1", the reverse of what the 0 and 1 might
    // suggest.
    SetColors(10, "0", "0", "1", "1", "1");
    // The null check keeps a second SetupLeds from leaking the table. If the allocation fails,
    // OnTimeout skips the board power.
    if (!m_power) m_power = new (std::nothrow) LEDConfig;
}

}  // namespace Morvane
