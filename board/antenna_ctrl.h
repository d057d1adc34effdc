// The transmit handshake with a mobile antenna controller.
//
// The antenna controller drives a handshake input of the modem that allows
// transmission, and the modem drives a DTR line back that says whether its
// demodulator is locked. Both are processor GPIO pins in one page of
// physical memory mapped from /dev/mem; SerialControl knows the Yltra and
// Kelvra layout (and that of any family without its own), VornaSerialControl
// the Vorna one. AntennaCtrl polls the lines on its timer, mutes the carrier
// through the facade's mute requests while the input forbids transmission,
// and follows the first receive path's lock with DTR. It belongs to the
// facade and is no device of the board controller (id 0, no events).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>

#include "board/device.h"
#include "foundation/loop/timer.h"

class Options;

namespace Morvane {

class ExtIntf;

class SerialControl : public Interface {
  public:
    static constexpr uint32_t kPageSize = 4096;

    SerialControl(BoardCtrl* owner, uint32_t family) : Interface(owner, 0), m_family(family) {}
    // With a page mapped: DTR low and back to an input, then the page unmapped.
    ~SerialControl() override;

    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    bool Reload(Options*) override { return true; }
    bool HandleEvent(uint32_t, void*) override { return false; }
    // False while no page is mapped: transmission is not allowed.
    virtual bool GetHandshakeInput();
    virtual void SetDtr(bool level);
    // Maps the page and makes DTR a low output; false (the page left
    // unmapped) when /dev/mem cannot be opened or mapped.
    virtual bool Open();
    // Read-modify-write of the whole 32-bit register i.
    virtual void WriteBit(uint32_t index, uint32_t bit, bool value);
    virtual bool ReadBit(uint32_t index, uint32_t bit);

    bool Mapped() const { return m_page != nullptr; }
    uint32_t DtrBit() const { return m_dtr_bit; }
    uint32_t HandshakeBit() const { return m_handshake_bit; }

  protected:
    virtual uint32_t Mask(uint32_t bit) const { return 1u << bit; }
    // Forgets any mapping and opens /dev/mem; the descriptor or -1.
    int OpenMemory();
    // Maps the page at the physical address and closes the descriptor
    // either way; false, with the line on standard error, when it fails.
    bool MapPage(int fd, off_t physical);
    void Unmap();

    volatile uint32_t* m_page = nullptr;  // kPageSize bytes of 32-bit registers
    uint32_t m_dtr_bit = 2;
    uint32_t m_handshake_bit = 3;
    uint32_t m_family;
    std::map<int32_t, void (SerialControl::*)(void*)> m_events;  // stays empty
};

// Vorna: register 0 the direction (a set bit is an output), register 2 the
// data of both lines; bit n is 0x80000000 >> n.
class VornaSerialControl : public SerialControl {
  public:
    using SerialControl::SerialControl;
    // With a page mapped: DTR back to an input and low, then the page unmapped.
    ~VornaSerialControl() override;

    void SetDtr(bool level) override;
    bool Open() override;

  protected:
    uint32_t Mask(uint32_t bit) const override { return 0x80000000u >> bit; }
};

class AntennaCtrl : public Interface, public Timer::Periodic {
  public:
    static constexpr int32_t kDefaultPollMs = 100;

    // Takes a requester bit of the facade's mute requests.
    explicit AntennaCtrl(ExtIntf* facade);
    // Withdraws its mute and frees its bit, so the carrier never stays muted
    // by a controller that is gone.
    ~AntennaCtrl() override;

    bool RegisterEvents() override { return true; }
    bool SubscribeEvents() override { return true; }
    // "MOBILE" / "tx_poll_timeout" (ms, default 100) restarts the poll timer.
    bool Reload(Options* options) override;
    bool HandleEvent(uint32_t event, void* argument) override;
    virtual void Poll();
    void OnTimeout(uint32_t) override { Poll(); }

    // Makes (again) and opens the serial control of the board family.
    bool Init();
    bool GetHandshakeInput();
    void SetDtr(bool level);

    bool DtrState() const { return m_dtr; }
    SerialControl* Serial() const { return m_serial; }
    uint32_t RequesterBit() const { return m_requester; }
    // Whether the handshake holds the carrier muted (one controller per process).
    static bool HandshakeMuted();
    static void ResetForTest();

  private:
    bool m_dtr = false;
    SerialControl* m_serial = nullptr;  // owned
    uint32_t m_requester;
    ExtIntf* m_facade;
    std::map<int32_t, void (AntennaCtrl::*)(void*)> m_events;  // stays empty
};

}  // namespace Morvane
