// SharedArray<T>: the program's copy-on-write, reference-counted array.
//
// A handle is one pointer to a shared block (or null: the empty array). Copying
// a handle adds a reference; every change first looks at the block's count and,
// while other handles share it, builds a new block for the result instead of
// touching the shared storage, so the other holders keep seeing the old
// contents. Messages that carry lists hold them this way, which makes copying a
// message or joining segment lists cheap until one side changes.
//
// Every change returns false on a bad index or a failed allocation and then
// leaves the array as it was. Storage is an array of T made with T's default
// constructor (value-initialised), so elements of class type are constructed
// when the storage is made and destroyed when it is freed; slots between size
// and capacity of owned storage always hold default values.
//
// Counts are plain integers: an array and all its copies stay on one thread.
#pragma once

#include <cstdint>
#include <new>

template <typename T>
class SharedArray {
  public:
    SharedArray() noexcept = default;
    SharedArray(const SharedArray& other) noexcept : m_block(other.m_block) {
        if (m_block) ++m_block->m_refs;
    }
    SharedArray(SharedArray&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    ~SharedArray() { Release(); }

    SharedArray& operator=(const SharedArray& other) noexcept {
        // Take the new reference before dropping the old one: on self-assignment
        // the block must not reach 0 in between.
        Block* block = other.m_block;
        if (block) ++block->m_refs;
        Release();
        m_block = block;
        return *this;
    }
    SharedArray& operator=(SharedArray&& other) noexcept {
        if (this != &other) {
            Release();
            m_block = other.m_block;
            other.m_block = nullptr;
        }
        return *this;
    }

    uint32_t Size() const { return m_block ? m_block->m_size : 0; }

    // Element i; past the end (or on the null handle) one shared default element.
    const T& At(uint32_t i) const {
        if (!m_block || i >= m_block->m_size) return DefaultElement();
        return m_block->m_storage[i];
    }

    // Element i of a private copy; past the end, or when the copy cannot be
    // made, one shared scratch element, so a stray write lands nowhere that
    // matters.
    T& AtMutable(uint32_t i) {
        if (!Unshare() || i >= m_block->m_size) return ScratchElement();
        return m_block->m_storage[i];
    }

    // Makes the block this handle's own, with owned storage.
    bool Unshare() {
        if (!m_block) {
            m_block = new (std::nothrow) Block{nullptr, 0, 0, kStep, 1, true};
            return m_block != nullptr;
        }
        if (m_block->m_refs == 1 && m_block->m_owns) return true;
        const uint32_t size = m_block->m_size;
        T* storage = nullptr;
        if (!Build(size, size, 0, 0, &storage)) return false;
        return Commit(storage, size, size);
    }

    bool Resize(uint32_t n) {
        const uint32_t size = Size();
        if (m_block && m_block->m_refs == 1 && m_block->m_owns && n <= m_block->m_capacity) {
            ResetSlots(n, size);
            m_block->m_size = n;
            return true;
        }
        const uint32_t keep = n < size ? n : size;
        T* storage = nullptr;
        if (!Build(n, keep, n - keep, size - keep, &storage)) return false;
        return Commit(storage, n, n);
    }

    // i from 0 to Size().
    bool Insert(uint32_t i, const T& element) {
        const uint32_t size = Size();
        if (i > size) return false;
        if (m_block && m_block->m_refs == 1 && m_block->m_owns && size < m_block->m_capacity) {
            // The element may be one of ours, and the shift below overwrites it.
            T value(element);
            T* storage = m_block->m_storage;
            for (uint32_t j = size; j > i; --j) storage[j] = storage[j - 1];
            storage[i] = value;
            ++m_block->m_size;
            return true;
        }
        const uint32_t step = m_block ? m_block->m_step : kStep;
        if (size > UINT32_MAX - step) return false;
        const uint32_t capacity = size + step;
        T* storage = nullptr;
        if (!Build(capacity, i, 1, 0, &storage)) return false;
        // Written while the old storage is still alive: the element may live there.
        storage[i] = element;
        return Commit(storage, capacity, size + 1);
    }

    bool Append(const T& element) { return Insert(Size(), element); }

    // i from 0 to Size(). An empty array simply shares the other's block.
    bool InsertArray(uint32_t i, const SharedArray& other) {
        // Holding our own reference keeps the source alive, and inserting an
        // array into itself then counts as shared, so it is never shifted in place.
        const SharedArray source(other);
        const uint32_t size = Size();
        if (i > size) return false;
        if (!m_block) {
            *this = source;
            return true;
        }
        const uint32_t n = source.Size();
        if (size > UINT32_MAX - n) return false;
        const T* from = n ? source.m_block->m_storage : nullptr;
        if (m_block->m_refs == 1 && m_block->m_owns && size + n <= m_block->m_capacity) {
            T* storage = m_block->m_storage;
            for (uint32_t j = size; j > i; --j) storage[j - 1 + n] = storage[j - 1];
            for (uint32_t j = 0; j < n; ++j) storage[i + j] = from[j];
            m_block->m_size = size + n;
            return true;
        }
        T* storage = nullptr;
        if (!Build(size + n, i, n, 0, &storage)) return false;
        for (uint32_t j = 0; j < n; ++j) storage[i + j] = from[j];
        return Commit(storage, size + n, size + n);
    }

    bool AppendArray(const SharedArray& other) { return InsertArray(Size(), other); }

    // Removes up to count elements from i on; count is cut at the end.
    bool Erase(uint32_t i, uint32_t count) {
        const uint32_t size = Size();
        if (i >= size) return false;
        if (count > size - i) count = size - i;
        const uint32_t remaining = size - count;
        if (m_block->m_refs == 1 && m_block->m_owns) {
            T* storage = m_block->m_storage;
            for (uint32_t j = i + count; j < size; ++j) storage[j - count] = storage[j];
            ResetSlots(remaining, size);
            m_block->m_size = remaining;
            return true;
        }
        T* storage = nullptr;
        if (!Build(remaining, i, 0, count, &storage)) return false;
        return Commit(storage, remaining, remaining);
    }

    // Shares count elements of caller memory without copying; the caller keeps
    // them alive while any handle refers to them. They are never written: the
    // first change copies them into storage of the array's own.
    bool Borrow(const T* elements, uint32_t count) {
        if (!elements && count) return false;
        Block* block =
            new (std::nothrow) Block{const_cast<T*>(elements), count, count, kStep, 1, false};
        if (!block) return false;
        Release();
        m_block = block;
        return true;
    }

    // Drops this handle's reference; the last one frees the block.
    void Release() {
        Block* block = m_block;
        m_block = nullptr;
        if (block && --block->m_refs == 0) {
            if (block->m_owns) delete[] block->m_storage;
            delete block;
        }
    }

    // What the block looks like, 0 for the null handle.
    uint32_t Capacity() const { return m_block ? m_block->m_capacity : 0; }
    uint32_t RefCount() const { return m_block ? m_block->m_refs : 0; }

  private:
    static constexpr uint32_t kStep = 4;

    struct Block {
        T* m_storage;         // null when capacity is 0
        uint32_t m_capacity;  // elements the storage holds
        uint32_t m_size;      // elements in use, at most capacity
        uint32_t m_step;      // growth of a single insertion into a full block
        uint32_t m_refs;      // handles sharing this block, at least 1
        bool m_owns;          // false: borrowed storage, never written or freed here
    };

    static const T& DefaultElement() {
        static const T s_default{};
        return s_default;
    }
    static T& ScratchElement() {
        static T s_scratch{};
        return s_scratch;
    }

    // Owned storage of `capacity` elements holding the current elements
    // [0, at), then `gap` default slots for the caller to fill, then the current
    // elements from at + skip on. The current block is left untouched.
    bool Build(uint32_t capacity, uint32_t at, uint32_t gap, uint32_t skip, T** out) const {
        T* storage = nullptr;
        if (capacity) {
            storage = new (std::nothrow) T[capacity]();
            if (!storage) return false;
        }
        const uint32_t size = Size();
        const T* old = m_block ? m_block->m_storage : nullptr;
        for (uint32_t j = 0; j < at; ++j) storage[j] = old[j];
        for (uint32_t j = at + skip; j < size; ++j) storage[j - skip + gap] = old[j];
        *out = storage;
        return true;
    }

    // Points this handle at new storage: in its own block when it is the only
    // holder, else in a new block, leaving the shared one to the others.
    bool Commit(T* storage, uint32_t capacity, uint32_t size) {
        if (m_block && m_block->m_refs == 1) {
            if (m_block->m_owns) delete[] m_block->m_storage;
            m_block->m_storage = storage;
            m_block->m_capacity = capacity;
            m_block->m_size = size;
            m_block->m_owns = true;
            return true;
        }
        const uint32_t step = m_block ? m_block->m_step : kStep;
        Block* block = new (std::nothrow) Block{storage, capacity, size, step, 1, true};
        if (!block) {
            delete[] storage;
            return false;
        }
        if (m_block) --m_block->m_refs;  // at least 2 before: the others keep it
        m_block = block;
        return true;
    }

    // Slots that leave use go back to default values, releasing what they hold.
    void ResetSlots(uint32_t from, uint32_t to) {
        for (uint32_t j = from; j < to; ++j) m_block->m_storage[j] = T();
    }

    Block* m_block = nullptr;
};
