// LED_API_LIB: how the program drives the front-panel LEDs.
//
// The class-level operations act on the one LED object of the board family
// (led_object.h) and do nothing, or answer 0, while it does not exist: start-up
// creates it, sets the status LED (2) to 1 once its stack is up and to 2 on a
// failure or in the error state. The out-of-band layers derive from the class
// as a mix-in: they build their LED patterns from the per-LED setters, which
// take the layers' codes (0 off, 1 error, 2 warning, 3 on, 4 special) and turn
// them into the object's states (0 off, 1 on, 2 error, 3 warning, 4 special).
#pragma once

#include <cstdint>

namespace Morvane {

class LED_Object;

class LED_API_LIB {
  public:
    static constexpr int kStatusLed = 2;
    static constexpr int kLedCount = 11;

    virtual ~LED_API_LIB() = default;

    // The deriving layer's LED patterns of its acquisition states and of the
    // LED test.
    virtual void ShowStateLeds() = 0;
    virtual void ShowTestLeds() = 0;
    virtual void SetNetworkCode(int code) { SetNetworkLed(code); }
    virtual void SetNetworkCodeOneTwo(int code) {
        if (code == 1 || code == 2) SetNetworkLed(code);
    }
    virtual void SetFanLed(int code) { SetByCode(6, code, false); }
    virtual void SetTxLed(int code) { SetByCode(0, code, false); }
    virtual void SetRx1Led(int code) { SetByCode(1, code, false); }
    virtual int GetRx1Led() { return CodeOf(GetLedState(1)); }
    virtual int GetTxLed() { return CodeOf(GetLedState(0)); }
    virtual void SetNetworkLed(int code) { SetByCode(4, code, true); }
    virtual int GetNetworkLed() { return CodeOf(GetLedState(4)); }
    virtual void SetStatusLed(int code) { SetByCode(kStatusLed, code, false); }
    virtual void SetCryptoLed(int code) { SetByCode(3, code, false); }
    // Free for a deriving layer; nothing here.
    virtual void LedHook1() {}
    virtual void LedHook2() {}

    // A code as the object's state: 1 error, 2 warning, 3 on; 4 only where
    // allowed; anything else off.
    static int StateOf(int code, bool allow_special);
    // A state back as a code; the special state reads as off.
    static int CodeOf(int state);

    // Creates the family's object once (families 1, 4 and 6); true when it
    // exists.
    static bool CreateLedObject();
    static LED_Object* GetLedObject();
    // Indexes outside 0 to 10 do nothing; GetLedState answers 0 for them.
    static void SetLedState(int led, int state);
    static void WriteLedState(int led, int state);
    static int GetLedState(int led);
    static void StartBlink(int led, int state);
    static void StopBlink(int led);
    static void SetLedTestMode(bool on);
    static bool IsLedTestMode();

    // Deletes the object and clears the test mode, for tests that must not
    // depend on one another.
    static void ResetLedForTest();

  private:
    static void SetByCode(int led, int code, bool allow_special);
};

}  // namespace Morvane

// Code outside the namespace names the class as it always has.
using Morvane::LED_API_LIB;
