// DHashTable<T, N, H>: a fixed array of N Dlist buckets and a record count.
//
// H gives a record's hash; a record lives in bucket H(record) % N. The table
// owns the nodes it holds: removing a node hands it back to the caller,
// deleting one (or the table) frees it. Searches walk one bucket from its
// first node and take the first match, so the order inside a bucket is the
// order of insertion at the tail (or the reverse for records put in front).
// The count follows every insertion and removal made through the table.
#pragma once

#include <cstdint>

#include "foundation/core/dlist.h"

template <typename T, uint32_t N, uint32_t (*H)(const T&)>
class DHashTable {
    static_assert(N > 0, "a hash table needs at least one bucket");

  public:
    using Bucket = Dlist<T>;
    using Node = typename Dlist<T>::Node;

    static constexpr uint32_t kBuckets = N;

    DHashTable() = default;
    DHashTable(const DHashTable&) = delete;
    DHashTable& operator=(const DHashTable&) = delete;
    // The buckets delete their nodes.
    ~DHashTable() = default;

    static uint32_t IndexOfHash(uint32_t hash) { return hash % N; }
    static uint32_t IndexOf(const T& record) { return IndexOfHash(H(record)); }

    Bucket& BucketAt(uint32_t index) { return m_buckets[index % N]; }
    const Bucket& BucketAt(uint32_t index) const { return m_buckets[index % N]; }
    Bucket& BucketOfHash(uint32_t hash) { return m_buckets[IndexOfHash(hash)]; }
    const Bucket& BucketOfHash(uint32_t hash) const { return m_buckets[IndexOfHash(hash)]; }

    // Links a node that is in no list at the tail of its record's bucket.
    void PushBack(Node* node) {
        m_buckets[IndexOf(node->m_value)].PushBack(node);
        ++m_count;
    }
    // Links it at the front of its bucket.
    void PushFront(Node* node) {
        m_buckets[IndexOf(node->m_value)].PushFront(node);
        ++m_count;
    }

    // Unlinks a node of this table without freeing it.
    void Remove(Node* node) {
        node->m_list->Remove(node);
        --m_count;
    }
    void Delete(Node* node) {
        Remove(node);
        delete node;
    }
    void Clear() {
        for (uint32_t i = 0; i < N; ++i) {
            while (Node* node = m_buckets[i].First()) delete node;
        }
        m_count = 0;
    }

    // The first node of the hash's bucket that the predicate accepts, or null.
    template <typename Pred>
    Node* Find(uint32_t hash, Pred accept) const {
        const Bucket& bucket = BucketOfHash(hash);
        for (Node* node = bucket.First(); node; node = bucket.Next(node)) {
            if (accept(node->m_value)) return node;
        }
        return nullptr;
    }

    // Visits every node, buckets in index order, each bucket from its first
    // node; the visitor may delete the node it is given through the table.
    template <typename Visit>
    void ForEach(Visit visit) {
        for (uint32_t i = 0; i < N; ++i) {
            Bucket& bucket = m_buckets[i];
            Node* node = bucket.First();
            while (node) {
                Node* following = bucket.Next(node);
                visit(node);
                node = following;
            }
        }
    }
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (uint32_t i = 0; i < N; ++i) {
            const Bucket& bucket = m_buckets[i];
            for (Node* node = bucket.First(); node; node = bucket.Next(node)) visit(node);
        }
    }

    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

  private:
    Bucket m_buckets[N];
    uint32_t m_count = 0;
};
