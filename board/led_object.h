// The front-panel LEDs: one process-wide object of the board family holds,
// for each of the 11 LED indexes, its board-logic file, its state (0 to 4)
// and its blinking, and a colour map from the state to the one character the
// board logic takes. Its periodic timer "ledtimer" blinks LEDs once a second;
// on Vorna the same tick drives the board-power LED from the power-good lines
// of the transmit IFL supply (LEDConfig).
//
// LED files are opened write-only and never created: an LED whose file is
// missing keeps its state and nothing is reported. The rest of the program
// reaches the object through LED_API_LIB (led_api.h).
#pragma once

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/loop/timer.h"

namespace Morvane {

// The Vorna board logic's power-good lines and the board-power LED field.
class LEDConfig : public ProcIntf {
  public:
    LEDConfig();
    const char* GetProcDir() const override { return m_proc_dir; }

    // A failed read counts as 0.
    bool Get48vSelect();
    bool Get48vPowerGood();
    bool Get24vPowerGood();
    bool SetBoardPowerLed(uint32_t value);
    bool ReadField(uint32_t field, uint32_t& out);
    bool WriteField(uint32_t field, uint32_t value);
};

class LED_Object : public Timer::Periodic, public Interface {
  public:
    static constexpr int kLeds = 11;
    static constexpr int kStates = 5;

    class LED_Params {
      public:
        virtual ~LED_Params() = default;
        int32_t m_led_id = 0;
        uint32_t m_state = 0;
        const char* m_file = nullptr;  // null: the LED has no file
        bool m_blinking = false;
        uint32_t m_blink_state = 0;
    };

    class LED_Color_Map {
      public:
        virtual ~LED_Color_Map() = default;
        int32_t m_led_id = 0;
        const char* m_colors[kStates] = {};
    };

    LED_Object();
    ~LED_Object() override;

    void OnTimeout(uint32_t now) override;
    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(uint32_t, void*) override { return true; }
    virtual void SetupLeds() {}
    virtual void SetLed(int led, uint32_t state);

    // Indexes outside 0 to 10 are ignored by all of these.
    void StoreAndWrite(int led, uint32_t state);
    void WriteLed(int led, uint32_t state);
    void StartBlink(int led, uint32_t state);
    void StopBlink(int led);
    // The stored state; 0 for an index outside the table or an id of 11 or more.
    uint32_t GetLedState(int led) const;

    const LED_Params& Params(int led) const { return m_params[led]; }
    const LED_Color_Map& ColorMap(int led) const { return m_color_maps[led]; }
    int32_t BlinkCount() const { return m_blink_count; }
    uint32_t BlinkPeriod() const { return m_blink_period; }
    bool HasPowerTable() const { return m_power != nullptr; }

    static bool InRange(int led) { return led >= 0 && led < kLeds; }

  protected:
    void SetFile(int led, const char* file) { m_params[led].m_file = file; }
    void SetColors(int led, const char* s0, const char* s1, const char* s2, const char* s3,
                   const char* s4);
    // Shared status LED: LEDs 2, 3, 5 and 6 are good unless at 2, 3 or 4.
    bool SharedStatusGood() const;
    void UpdateBoardPower();

    LEDConfig* m_power = nullptr;  // owned; Vorna only
    LED_Params m_params[kLeds];
    LED_Color_Map m_color_maps[kLeds];
    uint32_t m_blink_period = 1000;
    int32_t m_blink_count = 0;
    std::map<int32_t, void (LED_Object::*)(void*)> m_events;  // none registered
};

class YltraRmtLedObj : public LED_Object {
  public:
    void SetupLeds() override;
};

// Kestrom: LEDs 3, 5 and 6 share the status LED's file.
class YltraKestromRmtLedObj : public LED_Object {
  public:
    void SetupLeds() override;
    void SetLed(int led, uint32_t state) override;
};

class KelvraRmtLedObj : public LED_Object {
  public:
    void SetupLeds() override;
    void SetLed(int led, uint32_t state) override;
};

class VornaRmtLedObj : public LED_Object {
  public:
    void SetupLeds() override;
};

}  // namespace Morvane
