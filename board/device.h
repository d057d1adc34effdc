// The three objects of every hardware function of the board.
//
// A device object (Morvane::Device) is the function's place in the board
// controller, known by its id; it creates the control object
// (Morvane::Interface: the numbered events it handles and sends, its options,
// console commands and timer) and the register table (Morvane::ProcIntf: the
// register fields and their directory) for the board family, and forwards the
// controller's life-cycle calls to them. Control objects never call each other:
// they send numbered events through BoardCtrl::SendEvent.
#pragma once

#include <cstdint>

class BoardCtrl;
class Options;

namespace Morvane {

class Interface;

class Device {
  public:
    Device(BoardCtrl* owner, uint32_t id, uint32_t family)
        : m_owner(owner), m_id(id), m_family(family) {}
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    virtual ~Device() = default;

    virtual bool Create(Options* options) = 0;
    // Stores the options and configures the control object with them.
    virtual bool Reload(Options* options) {
        m_options = options;
        return Configure();
    }
    virtual bool Configure() = 0;
    virtual bool RegisterCommands() = 0;
    virtual bool RegisterEvents() = 0;
    virtual bool SubscribeEvents() = 0;
    virtual bool HandleEvent(uint32_t event, void* argument) = 0;
    virtual bool ActivateTimer() { return false; }
    virtual void DumpRegisters() {}

    BoardCtrl* Owner() const { return m_owner; }
    uint32_t Id() const { return m_id; }
    uint32_t Family() const { return m_family; }
    Options* GetOptions() const { return m_options; }
    Interface* Control() const { return m_control; }

  protected:
    BoardCtrl* m_owner;
    uint32_t m_id;
    uint32_t m_family;  // 1 Yltra, 4 Kelvra, 6 Vorna; others choose no family class
    Options* m_options = nullptr;
    Interface* m_control = nullptr;  // owned by the subclass, which deletes it
};

class Interface {
  public:
    Interface(BoardCtrl* owner, uint32_t id) : m_owner(owner), m_id(id) {}
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    virtual ~Interface() = default;

    virtual bool RegisterEvents() = 0;
    virtual bool SubscribeEvents() = 0;
    virtual bool Reload(Options* options) = 0;
    // False for a code the object does not handle; the handler's own outcome
    // travels in the argument record.
    virtual bool HandleEvent(uint32_t event, void* argument) = 0;

    BoardCtrl* Owner() const { return m_owner; }
    uint32_t Id() const { return m_id; }

  protected:
    BoardCtrl* m_owner;
    uint32_t m_id;  // the listener or sender id of every registry call
};

class ProcIntf {
  public:
    static constexpr uint32_t kDirSize = 256;

    explicit ProcIntf(uint32_t id = 0);
    ProcIntf(const ProcIntf&) = delete;
    ProcIntf& operator=(const ProcIntf&) = delete;
    virtual ~ProcIntf() = default;

    virtual const char* GetProcDir() const = 0;

    uint32_t Id() const { return m_id; }

  protected:
    // Cut to 255 characters; a table's directory ends in "/".
    void SetProcDir(const char* directory);

    uint32_t m_id;
    char m_proc_dir[kDirSize];
};

}  // namespace Morvane
