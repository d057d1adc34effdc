// IdTable: the settings of the ids 0 to 4095, kept as 64 pages of 64 entries.
//
// A page is allocated the first time any of its ids is touched and an entry
// the first time its id is touched, by a read as much as by a write; a new
// entry holds the default-constructed values of Entry. An id of 4096 or more
// is never stored: Find and Touch answer null for it, so readers answer the
// default and writers false. Pages and entries go with the table or Release.
#pragma once

#include <cstdint>
#include <memory>
#include <new>

namespace Morvane::Config {

template <typename Entry>
class IdTable {
  public:
    static constexpr uint32_t kIdCount = 4096;
    static constexpr uint32_t kPageSize = 64;
    static constexpr uint32_t kPageCount = kIdCount / kPageSize;

    IdTable() = default;
    IdTable(const IdTable&) = delete;
    IdTable& operator=(const IdTable&) = delete;

    // The entry, created with its defaults when new; null for an id beyond
    // the table or when memory ran out.
    Entry* Touch(uint32_t id) {
        if (id >= kIdCount) return nullptr;
        std::unique_ptr<Page>& page = m_pages[id / kPageSize];
        if (!page) {
            page.reset(new (std::nothrow) Page());
            if (!page) return nullptr;
        }
        std::unique_ptr<Entry>& entry = page->m_entries[id % kPageSize];
        if (!entry) entry.reset(new (std::nothrow) Entry());
        return entry.get();
    }

    // The entry when it exists, without creating anything.
    const Entry* Find(uint32_t id) const {
        if (id >= kIdCount) return nullptr;
        const std::unique_ptr<Page>& page = m_pages[id / kPageSize];
        return page ? page->m_entries[id % kPageSize].get() : nullptr;
    }

    void Release() {
        for (std::unique_ptr<Page>& page : m_pages) page.reset();
    }

    // For tests: how many pages and entries are allocated.
    uint32_t PageCount() const {
        uint32_t count = 0;
        for (const std::unique_ptr<Page>& page : m_pages) count += page ? 1 : 0;
        return count;
    }
    uint32_t EntryCount() const {
        uint32_t count = 0;
        for (const std::unique_ptr<Page>& page : m_pages) {
            if (!page) continue;
            for (const std::unique_ptr<Entry>& entry : page->m_entries) count += entry ? 1 : 0;
        }
        return count;
    }

  private:
    struct Page {
        std::unique_ptr<Entry> m_entries[kPageSize];
    };

    std::unique_ptr<Page> m_pages[kPageCount];
};

}  // namespace Morvane::Config
