// Morvane::Devices: the two halves of every packet path between the stack and a
// device, and the event dispatcher that drivers may be registered with.
//
// The stack side (an Interface, implemented by the device shims) owns the
// packet buffers; the device side (a Driver) owns a descriptor and moves bytes.
// A driver asks its interface for receive buffers, hands filled ones back and
// pulls frames to send; the interface kicks its driver when it has something
// to send. A frame crosses as its data pointer: the four bytes before it hold
// the buffer's 32-bit pool handle, big-endian, so a driver's rings never keep
// a host pointer or a table of buffers.
//
// Neither side owns the other: the stack manager owns both, sets the interface
// on the driver and the driver on the interface, and detaches them before it
// deletes the driver. Everything runs on the event-loop thread.
#pragma once

#include <cstdint>

namespace Morvane::Devices {

class Driver;
class Manager;

class Interface {
  public:
    Interface() = default;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    virtual ~Interface();

    virtual Driver* GetDriver() const;
    // Null detaches.
    virtual void SetDriver(Driver* driver);
    // A fresh buffer's data pointer p, placed so that p - reserve is a multiple
    // of align and at least size bytes fit from p on; null when no buffer is
    // free or the placement does not fit.
    virtual uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve) = 0;
    // Releases the buffer behind a data pointer this interface handed out:
    // receive buffers not filled and transmit frames that were sent.
    virtual void FreeRxBuffer(uint8_t* data) = 0;
    // Takes the buffer behind the data pointer and passes length bytes up.
    virtual bool ReceiveFrame(uint8_t* data, uint32_t length) = 0;
    // The next frame to send and its length, or null; the driver holds it until
    // it hands it to FreeRxBuffer.
    virtual uint8_t* PullTxFrame(void* context, uint32_t* length) = 0;

    // The driver's EnableTx when a driver is set.
    void KickDriver();

  protected:
    Driver* m_driver = nullptr;
};

class Driver {
  public:
    Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    // Leaves the manager's list.
    virtual ~Driver();

    virtual Manager* GetManager() const;
    virtual void SetManager(Manager* manager);
    virtual Interface* GetInterface() const;
    virtual void SetInterface(Interface* interface);
    virtual int32_t GetPriority() const;
    virtual void SetPriority(int32_t priority);
    // The stack has frames to send; drivers that transmit turn on write
    // interest here.
    virtual void EnableTx();
    // Whether the driver handled the events (the dispatch then stops).
    virtual bool HandleEvents(uint32_t events);

    // The interface's operations; without an interface null, false or nothing.
    uint8_t* AllocRxBuffer(uint32_t size, uint32_t align, uint32_t reserve);
    void FreeRxBuffer(uint8_t* data);
    bool ReceiveFrame(uint8_t* data, uint32_t length);
    uint8_t* PullTxFrame(void* context, uint32_t* length);

    // A free event bit of the manager, or 0; the first bit puts the driver in
    // the manager's list.
    uint32_t AddEvent();
    // Gives the bits back; the driver leaves the list when it holds none.
    void RemoveEvent(uint32_t bits);
    // The manager's Post; false without a manager.
    bool PostEvents(uint32_t events);

    uint32_t GetEventMask() const { return m_event_mask; }
    Driver* GetPrevious() const { return m_previous; }
    Driver* GetNext() const { return m_next; }

  protected:
    // Moves the driver out of its list and links it between previous and
    // next; between itself and itself it stands alone.
    void Splice(Driver* previous, Driver* next);

  private:
    friend class Manager;

    Manager* m_manager = nullptr;
    Interface* m_interface = nullptr;
    int32_t m_priority = 16;  // lower comes first in the manager's list
    uint32_t m_event_mask = 0;
    Driver* m_previous;  // the driver itself while in no list
    Driver* m_next;
};

// The receive FPGA driver's narrow view for its shim.
class RxControl {
  public:
    virtual ~RxControl();
    virtual void Start();
    virtual void Stop();
};

// The transmit FPGA driver's narrow view for its shim.
class TxControl {
  public:
    virtual ~TxControl();
    virtual void Start();
    virtual void Stop();
    // Frames the driver still holds for sending.
    virtual uint32_t GetQueueDepth() = 0;
};

// Dispatches event bits to the drivers that hold them, lowest priority value
// first. A concrete manager supplies Post.
class Manager {
  public:
    // allocated: the bits already taken.
    explicit Manager(uint32_t allocated = 0);
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    virtual ~Manager();

    // The lowest clear bit, now taken; 0 when all 32 are.
    virtual uint32_t AllocEventBit();
    virtual void FreeEventBits(uint32_t bits);
    // Each driver that shares a bit with the events handles them in list
    // order; a driver answering false loses its bits from the events, one
    // answering true ends the walk with Post of what is left.
    virtual void Dispatch(uint32_t events);
    virtual bool Post(uint32_t events) = 0;

    uint32_t GetAllocatedBits() const { return m_allocated; }
    // The first driver of the list, null when empty.
    Driver* First() const;
    Driver* Next(const Driver* driver) const;

  private:
    friend class Driver;

    // Behind every driver of a higher priority value, so equals keep their
    // insertion order.
    void Insert(Driver* driver);

    // The sentinel of the circular list of drivers holding event bits.
    class Head : public Driver {};

    uint32_t m_allocated;
    Head m_head;
};

}  // namespace Morvane::Devices
