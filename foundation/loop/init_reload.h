// Morvane::InitReload: the registry of modules that must start in the order of
// their dependencies rather than the order they were created in.
//
// Each record names itself and the modules it needs (a comma-separated list
// without blanks, or null). Construction puts the record at the front of one
// process-wide singly linked list; InitAll reorders that list so that every
// record follows the records it depends on, then initialises them in that
// order, and ReloadAll walks the same order on every option reload.
//
// Neither text is copied: the module keeps both alive as long as the record.
// A record leaves the registry when it is destroyed, so a later walk never
// reaches a dead module. A record must not destroy itself from inside its own
// Init, Reload or ReloadConsolidated; destroying another record there is safe.
//
// Used on the event-loop thread only.
#pragma once

namespace Morvane {

class InitReload {
  public:
    InitReload(const char* name, const char* dependencies);
    InitReload(const InitReload&) = delete;
    InitReload& operator=(const InitReload&) = delete;
    // Takes the record out of the registry.
    virtual ~InitReload();

    // The reload arguments are the stack manager's option sets; they are passed
    // through untouched, so the registry holds them as opaque pointers.
    virtual bool Init(void* context);
    virtual bool Reload(const void* first);
    virtual bool ReloadConsolidated(const void* second);

    // Orders the registry by dependencies and initialises every record in that
    // order, stopping at the first failure. Missing or circular dependencies
    // are reported at level 0 and nothing is initialised; the registry then
    // keeps only the records that could be placed, last placed first.
    static bool InitAll(void* context);
    // Reload on every record, then ReloadConsolidated on every record, in
    // registry order; stops at the first failure.
    static bool ReloadAll(const void* first, const void* second);

    // The registry, front to back: First(), then Next() until null.
    static InitReload* First();
    InitReload* Next() const { return m_next; }
    const char* Name() const { return m_name; }
    const char* Dependencies() const { return m_dependencies; }

  private:
    InitReload* m_next = nullptr;  // following record in the registry
    const char* m_name;            // not owned
    const char* m_dependencies;    // not owned; null: none
};

}  // namespace Morvane
