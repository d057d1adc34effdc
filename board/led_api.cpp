/*
 * Routes LED requests to one process-wide LED object, whose class CreateLedObject picks from the
 * board family. The layers' setters come in through SetByCode, which turns a code into a state;
 * the getters go back through CodeOf. The forwarding calls test the pointer first, so they can be
 * made before the object exists.
 */
#include "board/led_api.h"

#include <new>

#include "board/board_queries.h"
#include "board/led_object.h"

namespace Morvane {

namespace {

LED_Object* g_led_object = nullptr;
bool g_test_mode = false;

}  // namespace

int LED_API_LIB::StateOf(int code, bool allow_special) {
    switch (code) {
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return allow_special ? 4 : 0;
        default:
            return 0;
    }
}

// Not a full inverse of StateOf: code 4 becomes state 4 where allowed, but state 4 reads back as
// 0.
int LED_API_LIB::CodeOf(int state) {
    switch (state) {
        case 1:
            return 3;
        case 2:
            return 1;
        case 3:
            return 2;
        default:
            return 0;
    }
}

void LED_API_LIB::SetByCode(int led, int code, bool allow_special) {
    const int state = StateOf(code, allow_special);
    // The blink ends first because StopBlink stores and writes the blink state, which would
    // otherwise replace the new one.
    StopBlink(led);
    if (g_led_object) g_led_object->SetLed(led, static_cast<uint32_t>(state));
}

bool LED_API_LIB::CreateLedObject() {
    if (g_led_object) return true;
    BoardQueries* queries = GetBoardQueries();
    const int family = queries ? queries->GetBoardFamily() : 0;
    LED_Object* made = nullptr;
    // A null queries pointer gives family 0, so the IsKestromModel calls, made only for family 1,
    // have a pointer to use.
    if (family == 4)
        made = new (std::nothrow) KelvraRmtLedObj;
    else if (family == 1 && queries->IsKestromModel())
        made = new (std::nothrow) YltraKestromRmtLedObj;
    else if (family == 1)
        made = new (std::nothrow) YltraRmtLedObj;
    else if (family == 6)
        made = new (std::nothrow) VornaRmtLedObj;
    if (!made) return false;
    // SetupLeds is virtual and so runs after construction; the object is published only once its
    // files and colours are set.
    made->SetupLeds();
    g_led_object = made;
    return true;
}

LED_Object* LED_API_LIB::GetLedObject() { return g_led_object; }

void LED_API_LIB::SetLedState(int led, int state) {
    if (!g_led_object || !LED_Object::InRange(led)) return;
    g_led_object->StopBlink(led);
    g_led_object->SetLed(led, static_cast<uint32_t>(state));
}

void LED_API_LIB::WriteLedState(int led, int state) {
    // Unlike SetLedState this goes past the family's SetLed and leaves a blink running, so the
    // next tick may overwrite the state.
    if (g_led_object) g_led_object->StoreAndWrite(led, static_cast<uint32_t>(state));
}

int LED_API_LIB::GetLedState(int led) {
    return g_led_object ? static_cast<int>(g_led_object->GetLedState(led)) : 0;
}

void LED_API_LIB::StartBlink(int led, int state) {
    if (g_led_object) g_led_object->StartBlink(led, static_cast<uint32_t>(state));
}

void LED_API_LIB::StopBlink(int led) {
    if (g_led_object) g_led_object->StopBlink(led);
}

void LED_API_LIB::SetLedTestMode(bool on) { g_test_mode = on; }
bool LED_API_LIB::IsLedTestMode() { return g_test_mode; }

void LED_API_LIB::ResetLedForTest() {
    delete g_led_object;
    g_led_object = nullptr;
    g_test_mode = false;
}

}  // namespace Morvane
