#include "foundation/loop/init_reload.h"

#include <cstring>

#include "foundation/core/trace.h"

namespace Morvane {

namespace {

InitReload* g_first = nullptr;

// printf's %s must never see a null pointer.
const char* Printable(const char* text) { return text != nullptr ? text : "(null)"; }

// True when some record of the list has exactly this name (length and bytes).
bool IsPlaced(const InitReload* placed, const char* name, size_t length) {
    if (length == 0) return false;  // an empty name matches nothing
    for (const InitReload* r = placed; r != nullptr; r = r->Next()) {
        const char* other = r->Name();
        if (other != nullptr && std::strlen(other) == length &&
            std::memcmp(other, name, length) == 0) {
            return true;
        }
    }
    return false;
}

bool IsReady(const InitReload* record, const InitReload* placed) {
    const char* deps = record->Dependencies();
    if (deps == nullptr) return true;
    for (;;) {
        const char* comma = std::strchr(deps, ',');
        const size_t length = comma != nullptr ? size_t(comma - deps) : std::strlen(deps);
        if (!IsPlaced(placed, deps, length)) return false;
        if (comma == nullptr) return true;
        deps = comma + 1;
    }
}

void PrintRecords(const InitReload* list) {
    for (const InitReload* r = list; r != nullptr; r = r->Next()) {
        TraceLevelPrintf(0, "Class %s Depends on :%s\n", Printable(r->Name()),
                         Printable(r->Dependencies()));
    }
}

}  // namespace

InitReload::InitReload(const char* name, const char* dependencies)
    : m_next(g_first), m_name(name), m_dependencies(dependencies) {
    g_first = this;
}

InitReload::~InitReload() {
    for (InitReload** link = &g_first; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    m_next = nullptr;
}

bool InitReload::Init(void*) { return true; }
bool InitReload::Reload(const void*) { return true; }
bool InitReload::ReloadConsolidated(const void*) { return true; }

InitReload* InitReload::First() { return g_first; }

bool InitReload::InitAll(void* context) {
    InitReload* pending = g_first;
    InitReload* placed = nullptr;  // last placed first
    while (pending != nullptr) {
        InitReload* leftover = nullptr;
        bool placed_any = false;
        for (InitReload* r = pending; r != nullptr;) {
            InitReload* const next = r->m_next;
            // Placing at once lets later records of this pass depend on it.
            if (IsReady(r, placed)) {
                r->m_next = placed;
                placed = r;
                placed_any = true;
            } else {
                r->m_next = leftover;
                leftover = r;
            }
            r = next;
        }
        pending = leftover;
        if (pending != nullptr && !placed_any) {
            TraceLevelPrintf(0,
                             "FATAL:missing or circular dependencies!\n Dependencies were "
                             "successfully resolved for the following:\n");
            PrintRecords(placed);
            TraceLevelPrintf(0, "Missing or Circular dependencies among the following:\n");
            PrintRecords(pending);
            g_first = placed;
            // The unplaced records are out of the registry now; cut their links
            // so none of them still leads into it.
            while (pending != nullptr) {
                InitReload* const next = pending->m_next;
                pending->m_next = nullptr;
                pending = next;
            }
            return false;
        }
    }

    InitReload* ordered = nullptr;
    while (placed != nullptr) {
        InitReload* const next = placed->m_next;
        placed->m_next = ordered;
        ordered = placed;
        placed = next;
    }
    g_first = ordered;

    for (InitReload* r = g_first; r != nullptr; r = r->m_next) {
        if (!r->Init(context)) {
            TraceLevelPrintf(0, "Failed to initialize %s", Printable(r->m_name));
            return false;
        }
    }
    return true;
}

bool InitReload::ReloadAll(const void* first, const void* second) {
    for (InitReload* r = g_first; r != nullptr; r = r->m_next) {
        if (!r->Reload(first)) {
            TraceLevelPrintf(0, "Failed to Reload %s", Printable(r->m_name));
            return false;
        }
    }
    for (InitReload* r = g_first; r != nullptr; r = r->m_next) {
        if (!r->ReloadConsolidated(second)) {
            TraceLevelPrintf(0, "Failed to Reload Consolidated%s", Printable(r->m_name));
            return false;
        }
    }
    return true;
}

}  // namespace Morvane
