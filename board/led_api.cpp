#include "board/led_api.h"

namespace LED_API_LIB {

namespace {

bool g_created = false;
int g_states[kLedCount] = {};

bool InRange(int led) { return led >= 0 && led < kLedCount; }

}  // namespace

bool CreateLedObject() {
    g_created = true;
    return true;
}

void SetLedState(int led, int state) {
    if (!g_created || !InRange(led)) return;
    g_states[led] = state;
}

int GetLedState(int led) { return InRange(led) ? g_states[led] : 0; }

void ResetLedForTest() {
    g_created = false;
    for (int& s : g_states) s = 0;
}

}  // namespace LED_API_LIB
