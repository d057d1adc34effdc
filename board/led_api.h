// LED_API_LIB: the board's LEDs as start-up and the error stack drive them.
//
// LED 2 is the front status LED; start-up sets state 1 once its stack
// exists and state 2 on a failure or in the error state. The LED objects of
// the board families are not built yet: until they are, the object is a
// record of the states asked for and no LED changes.
#pragma once

namespace LED_API_LIB {

inline constexpr int kStatusLed = 2;
inline constexpr int kLedCount = 11;

// Creates the board family's LED object once; later calls keep it. True when
// it exists.
bool CreateLedObject();
// Without an LED object, or for an index of kLedCount or more, nothing.
void SetLedState(int led, int state);
// The state last set; 0 for an index of kLedCount or more or before any.
int GetLedState(int led);

// Forgets the object and the states, for tests that must not depend on one
// another.
void ResetLedForTest();

}  // namespace LED_API_LIB
