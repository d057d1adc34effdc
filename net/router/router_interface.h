// Morvane::Router::Interface: a named router interface in one process-wide list.
//
// Every router layer is one of these, so the stack managers and the console find
// a layer by its interface name and walk all of them in construction order. The
// list hangs off a head that is itself an interface with the empty name; the
// head is never found, never walked and never destroyed. Construction links an
// interface at the tail, destruction unlinks it. Event-loop thread only.
#pragma once

#include <cstdint>
#include <string>

class Protocol;

namespace Morvane::Router {

class Layer;

class Interface {
  public:
    class Handler {
      public:
        virtual ~Handler() = default;
        virtual void OnInterfaceChange(Interface* iface) = 0;
    };

    // Not active, not forced, no handler.
    Interface(const char* name, uint8_t metric);
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;
    virtual ~Interface();

    // Case-insensitive; null for a null name, for none and for the head.
    static Interface* Find(const char* name);
    // In list order; an interface may unlink itself from inside the callback.
    static void ForEach(void (*fn)(Interface*, void*), void* context);

    const char* GetName() const { return m_name.c_str(); }
    // Copies the text; null becomes the empty name.
    void SetName(const char* name);

    // The handler hears of a change of the active flag or of the metric, never
    // of a value set again.
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    // Stored only: the route tables read it, nobody is told.
    void SetForced(bool forced) { m_forced = forced; }
    bool IsForced() const { return m_forced; }
    void SetMetric(uint8_t metric);
    uint8_t GetMetric() const { return m_metric; }
    void SetHandler(Handler* handler) { m_handler = handler; }
    Handler* GetHandler() const { return m_handler; }

    // The packet layer behind the interface; none in the base.
    virtual Protocol* GetLayer() { return nullptr; }
    // The router layer that is this interface; none in the base.
    virtual Layer* GetRouterLayer() { return nullptr; }

  private:
    struct HeadTag {};
    explicit Interface(HeadTag);
    static Interface& Head();
    void Notify();

    Interface* m_prev;
    Interface* m_next;
    std::string m_name;
    uint8_t m_metric = 1;
    bool m_active = false;
    bool m_forced = false;
    Handler* m_handler = nullptr;
};

}  // namespace Morvane::Router
