// OrderedIndex<V>: an ordered index of 64-bit keys to records that another
// structure owns.
//
// Queues whose order is fixed by what they fire or print keep their own
// structure as the owner and keep one of these beside it to find a place in
// it without a walk: the greatest key at or below a given one (FindAtMost, and
// Put, which answers that and stores the key in one descent), the smallest at
// or above one (FindAtLeast), an exact key, the smallest key.
//
// A B+tree of wide nodes, its leaves linked both ways. Every node but the root
// holds at least half its room; an erase that leaves a node below that takes
// from a sibling or merges with it. Nodes that are let go wait in a chain for
// reuse and are freed only by the destructor, so an index that has been as
// large once seldom allocates again, and Reserve makes sure it does not. When
// memory runs out, Insert and Put return false and leave the index exactly as
// it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Morvane {

template <typename V>
class OrderedIndex {
  public:
    OrderedIndex() = default;
    OrderedIndex(const OrderedIndex&) = delete;
    OrderedIndex& operator=(const OrderedIndex&) = delete;
    ~OrderedIndex() {
        Clear();
        while (m_spare) {
            Block* next = m_spare->next;
            std::free(m_spare);
            m_spare = next;
        }
    }

    size_t Size() const { return m_count; }

    // The value of key, or null.
    V* Find(uint64_t key) const {
        const Block* leaf = LeafFor(key);
        if (!leaf) return nullptr;
        const int i = CountAtMost(leaf, key);
        return i > 0 && leaf->keys[i - 1] == key ? leaf->values[i - 1] : nullptr;
    }

    // The value of the greatest key at or below key (stored in *found when
    // given), or null when every key is greater.
    V* FindAtMost(uint64_t key, uint64_t* found = nullptr) const {
        const Block* leaf = LeafFor(key);
        if (!leaf) return nullptr;
        int i = CountAtMost(leaf, key);
        if (i == 0) {
            // The leaf's lower bound may be a key erased since.
            leaf = leaf->prev;
            if (!leaf) return nullptr;
            i = leaf->count;
        }
        if (found) *found = leaf->keys[i - 1];
        return leaf->values[i - 1];
    }

    // The value of the smallest key at or above key (stored in *found when
    // given), or null when every key is smaller.
    V* FindAtLeast(uint64_t key, uint64_t* found = nullptr) const {
        const Block* leaf = LeafFor(key);
        if (!leaf) return nullptr;
        int i = key == 0 ? 0 : CountAtMost(leaf, key - 1);
        if (i == leaf->count) {
            // Every key of the leaf is below: the next leaf starts above.
            leaf = leaf->next;
            if (!leaf) return nullptr;
            i = 0;
        }
        if (found) *found = leaf->keys[i];
        return leaf->values[i];
    }

    // The value of the smallest key (stored in *found when given), or null.
    V* First(uint64_t* found = nullptr) const {
        const Block* block = m_root;
        if (!block) return nullptr;
        for (int level = m_height; level > 1; --level) block = block->children[0];
        if (found) *found = block->keys[0];
        return block->values[0];
    }

    // Adds a key that is not in the index. False when it is, or when memory
    // ran out (the index is then unchanged).
    bool Insert(uint64_t key, V* value) {
        Path path;
        int i = 0;
        Block* leaf = LeafToAdd(key, &path, &i);
        if (i > 0 && leaf->keys[i - 1] == key) return false;
        return Add(&path, leaf, i, key, value);
    }

    // Sets key to value, adding the key when absent. *at_most_before
    // receives what FindAtMost(key) answered before the change. False only
    // when memory ran out (the index is then unchanged, *at_most_before
    // still set).
    bool Put(uint64_t key, V* value, V** at_most_before) {
        Path path;
        int i = 0;
        Block* leaf = LeafToAdd(key, &path, &i);
        *at_most_before = nullptr;
        if (i > 0) {
            *at_most_before = leaf->values[i - 1];
            if (leaf->keys[i - 1] == key) {
                leaf->values[i - 1] = value;
                return true;
            }
        } else if (leaf && leaf->prev) {
            *at_most_before = leaf->prev->values[leaf->prev->count - 1];
        }
        return Add(&path, leaf, i, key, value);
    }

    // The same, with *at_least_before receiving what FindAtLeast(key)
    // answered before the change.
    bool PutAtLeast(uint64_t key, V* value, V** at_least_before) {
        Path path;
        int i = 0;
        Block* leaf = LeafToAdd(key, &path, &i);
        *at_least_before = nullptr;
        if (i > 0 && leaf->keys[i - 1] == key) {
            *at_least_before = leaf->values[i - 1];
            leaf->values[i - 1] = value;
            return true;
        }
        if (leaf && i < leaf->count)
            *at_least_before = leaf->values[i];
        else if (leaf && leaf->next)
            *at_least_before = leaf->next->values[0];
        return Add(&path, leaf, i, key, value);
    }

    // Gives a present key another value; false when the key is absent.
    bool Replace(uint64_t key, V* value) {
        Block* leaf = LeafFor(key);
        if (!leaf) return false;
        const int i = CountAtMost(leaf, key);
        if (i == 0 || leaf->keys[i - 1] != key) return false;
        leaf->values[i - 1] = value;
        return true;
    }

    // Drops a key; false when absent. Never allocates.
    bool Erase(uint64_t key) {
        Path path;
        // Without a merge or borrow ahead, an end leaf needs no path.
        Block* leaf = EndLeafFor(key);
        if (!leaf || leaf->count <= kMin || m_height == 1) leaf = Descend(key, &path);
        if (!leaf) return false;
        const int i = CountAtMost(leaf, key);
        if (i == 0 || leaf->keys[i - 1] != key) return false;
        RemoveAt(leaf, i - 1);
        --m_count;
        Rebalance(&path, leaf);
        return true;
    }

    // Empty; the nodes are kept for reuse.
    void Clear() {
        if (m_root) Release(m_root, m_height);
        m_root = nullptr;
        m_first_leaf = m_last_leaf = nullptr;
        m_finger = nullptr;
        m_height = 0;
        m_count = 0;
    }

    // Room for count keys in any order without allocating; false when memory
    // ran out (the index is unchanged, what was allocated kept for reuse).
    bool Reserve(size_t count) {
        // Leaves and inner nodes at least half full, one more of each level
        // for a split under way.
        size_t need = 0;
        for (size_t level = count / kMin + 1; level > 1; level = level / kMin + 1)
            need += level + 1;
        need += 2 + kMaxLevels;
        return EnsureSpare(need > m_nodes ? need - m_nodes : 0);
    }

    // Calls fn(key, value) for every key in ascending order.
    template <typename Fn>
    void ForEach(Fn fn) const {
        const Block* block = m_root;
        if (!block) return;
        for (int level = m_height; level > 1; --level) block = block->children[0];
        for (; block; block = block->next)
            for (int i = 0; i < block->count; ++i) fn(block->keys[i], block->values[i]);
    }

    // For tests: only count more nodes can be allocated; negative lifts the
    // limit.
    void LimitAllocations(long count) { m_allocations_left = count; }

  private:
    static constexpr int kMax = 32;  // keys a node holds
    static constexpr int kMin = kMax / 2;
    // Nodes are at least half full: more levels than this would need more
    // memory than there is.
    static constexpr int kMaxLevels = 16;

    // One type for leaves and inner nodes, so that one chain of spares serves
    // both. An inner node of count keys has count + 1 children, child i
    // holding the keys from keys[i - 1] up to below keys[i].
    struct Block {
        int count;
        uint64_t keys[kMax];
        union {
            V* values[kMax];
            Block* children[kMax + 1];
        };
        Block* prev;  // leaves: the neighbours in key order
        Block* next;  // leaves; spares: the chain
    };

    struct Path {
        Block* blocks[kMaxLevels];  // the inner nodes from the root down
        int child[kMaxLevels];      // which child the descent took in each
        int depth = 0;
    };

    // Halving without a branch on the keys: the halves are taken by a
    // conditional move, so that the search costs no mispredictions.
    static int CountAtMost(const Block* block, uint64_t key) {
        int n = block->count;
        if (n == 0) return 0;
        const uint64_t* base = block->keys;
        while (n > 1) {
            const int half = n / 2;
            base = base[half] <= key ? base + half : base;
            n -= half;
        }
        return int(base - block->keys) + (*base <= key);
    }

    // A leaf that surely holds key's place without a descent: the last one
    // found, when key lies within its keys; the last leaf, whose keys start
    // at or above its lower bound; the first, whose keys end below its upper
    // bound. Queues mostly work at their ends or near their last change.
    Block* EndLeafFor(uint64_t key) const {
        if (!m_root) return nullptr;
        if (m_finger && key >= m_finger->keys[0] && key <= m_finger->keys[m_finger->count - 1])
            return m_finger;
        if (key >= m_last_leaf->keys[0]) return m_last_leaf;
        if (key <= m_first_leaf->keys[m_first_leaf->count - 1]) return m_first_leaf;
        return nullptr;
    }

    const Block* LeafFor(uint64_t key) const {
        if (const Block* leaf = EndLeafFor(key)) return leaf;
        const Block* block = m_root;
        if (!block) return nullptr;
        for (int level = m_height; level > 1; --level)
            block = block->children[CountAtMost(block, key)];
        return block;
    }
    Block* LeafFor(uint64_t key) {
        return const_cast<Block*>(static_cast<const OrderedIndex*>(this)->LeafFor(key));
    }

    Block* Descend(uint64_t key, Path* path) {
        Block* block = m_root;
        if (!block) return nullptr;
        for (int level = m_height; level > 1; --level) {
            const int i = CountAtMost(block, key);
            path->blocks[path->depth] = block;
            path->child[path->depth] = i;
            ++path->depth;
            block = block->children[i];
        }
        m_finger = block;
        return block;
    }

    // The leaf where key would be added and the count of its keys at or
    // below key; null for an empty index. Without a split ahead, an end leaf
    // needs no path.
    Block* LeafToAdd(uint64_t key, Path* path, int* i) {
        Block* leaf = EndLeafFor(key);
        if (!leaf || leaf->count == kMax) leaf = Descend(key, path);
        *i = leaf ? CountAtMost(leaf, key) : 0;
        return leaf;
    }

    // Puts key at position i of leaf (null: the index is empty), splitting
    // full nodes on the way up.
    bool Add(Path* path, Block* leaf, int i, uint64_t key, V* value) {
        if (!leaf) {
            if (!EnsureSpare(1)) return false;
            leaf = TakeSpare();
            leaf->count = 0;
            leaf->prev = leaf->next = nullptr;
            m_root = m_first_leaf = m_last_leaf = leaf;
            m_height = 1;
        }
        if (leaf->count < kMax) {
            InsertAt(leaf, i, key, value);
            ++m_count;
            return true;
        }
        // Every full node from the leaf up splits; with the root, a new root.
        int splits = 1;
        for (int d = path->depth - 1; d >= 0 && path->blocks[d]->count == kMax; --d) ++splits;
        const bool new_root = splits > path->depth;
        if (!EnsureSpare(splits + (new_root ? 1 : 0))) return false;

        Block* right = TakeSpare();
        SplitLeaf(leaf, right, i, key, value);
        ++m_count;
        uint64_t up_key = right->keys[0];
        Block* up_child = right;
        for (int d = path->depth - 1; d >= 0; --d) {
            Block* parent = path->blocks[d];
            const int at = path->child[d];
            if (parent->count < kMax) {
                InsertChild(parent, at, up_key, up_child);
                return true;
            }
            Block* sibling = TakeSpare();
            SplitInner(parent, sibling, at, &up_key, &up_child);
            up_child = sibling;
        }
        Block* root = TakeSpare();
        root->count = 1;
        root->keys[0] = up_key;
        root->children[0] = m_root;
        root->children[1] = up_child;
        root->prev = root->next = nullptr;
        m_root = root;
        ++m_height;
        return true;
    }

    // Shifts within a node are short: plain loops beat a library call.
    static void InsertAt(Block* leaf, int i, uint64_t key, V* value) {
        for (int j = leaf->count; j > i; --j) {
            leaf->keys[j] = leaf->keys[j - 1];
            leaf->values[j] = leaf->values[j - 1];
        }
        leaf->keys[i] = key;
        leaf->values[i] = value;
        ++leaf->count;
    }

    static void RemoveAt(Block* leaf, int i) {
        for (int j = i + 1; j < leaf->count; ++j) {
            leaf->keys[j - 1] = leaf->keys[j];
            leaf->values[j - 1] = leaf->values[j];
        }
        --leaf->count;
    }

    // A key and the child to its right go in after child at.
    static void InsertChild(Block* inner, int at, uint64_t key, Block* child) {
        const int after = inner->count - at;
        std::memmove(&inner->keys[at + 1], &inner->keys[at], sizeof(uint64_t) * after);
        std::memmove(&inner->children[at + 2], &inner->children[at + 1], sizeof(Block*) * after);
        inner->keys[at] = key;
        inner->children[at + 1] = child;
        ++inner->count;
    }

    // Drops key i and the child to its right.
    static void RemoveChild(Block* inner, int i) {
        const int after = inner->count - i - 1;
        std::memmove(&inner->keys[i], &inner->keys[i + 1], sizeof(uint64_t) * after);
        std::memmove(&inner->children[i + 1], &inner->children[i + 2], sizeof(Block*) * after);
        --inner->count;
    }

    // A full leaf and the new entry at i, shared with right, which follows it.
    void SplitLeaf(Block* leaf, Block* right, int i, uint64_t key, V* value) {
        const int keep = (kMax + 1) / 2;
        right->count = 0;
        if (i < keep) {
            // The new entry stays left: one fewer of the old ones does.
            right->count = kMax - (keep - 1);
            std::memcpy(right->keys, &leaf->keys[keep - 1], sizeof(uint64_t) * right->count);
            std::memcpy(right->values, &leaf->values[keep - 1], sizeof(V*) * right->count);
            leaf->count = keep - 1;
            InsertAt(leaf, i, key, value);
        } else {
            right->count = kMax - keep;
            std::memcpy(right->keys, &leaf->keys[keep], sizeof(uint64_t) * right->count);
            std::memcpy(right->values, &leaf->values[keep], sizeof(V*) * right->count);
            leaf->count = keep;
            InsertAt(right, i - keep, key, value);
        }
        right->prev = leaf;
        right->next = leaf->next;
        if (leaf->next) leaf->next->prev = right;
        leaf->next = right;
        if (m_last_leaf == leaf) m_last_leaf = right;
    }

    // A full inner node and a key with its right child after child at, shared
    // with right; *key and *child come back as the key that moves up (right
    // being the child to its right).
    static void SplitInner(Block* inner, Block* right, int at, uint64_t* key, Block** child) {
        uint64_t keys[kMax + 1];
        Block* children[kMax + 2];
        std::memcpy(keys, inner->keys, sizeof(uint64_t) * at);
        keys[at] = *key;
        std::memcpy(&keys[at + 1], &inner->keys[at], sizeof(uint64_t) * (kMax - at));
        std::memcpy(children, inner->children, sizeof(Block*) * (at + 1));
        children[at + 1] = *child;
        std::memcpy(&children[at + 2], &inner->children[at + 1], sizeof(Block*) * (kMax - at));
        const int mid = (kMax + 1) / 2;
        inner->count = mid;
        std::memcpy(inner->keys, keys, sizeof(uint64_t) * mid);
        std::memcpy(inner->children, children, sizeof(Block*) * (mid + 1));
        right->count = kMax - mid;
        std::memcpy(right->keys, &keys[mid + 1], sizeof(uint64_t) * right->count);
        std::memcpy(right->children, &children[mid + 1], sizeof(Block*) * (right->count + 1));
        right->prev = right->next = nullptr;
        *key = keys[mid];
        *child = right;
    }

    // After an erase from leaf: nodes below half full take from a sibling or
    // merge with one, up the path; a root left with one child gives way.
    void Rebalance(Path* path, Block* block) {
        for (int d = path->depth - 1; d >= 0 && block->count < kMin; --d) {
            Block* parent = path->blocks[d];
            const int at = path->child[d];
            const bool leaf = d == path->depth - 1;
            Block* left = at > 0 ? parent->children[at - 1] : nullptr;
            Block* right = at < parent->count ? parent->children[at + 1] : nullptr;
            if (left && left->count > kMin) {
                TakeFromLeft(parent, at, left, block, leaf);
                return;
            }
            if (right && right->count > kMin) {
                TakeFromRight(parent, at, block, right, leaf);
                return;
            }
            if (left) {
                Merge(parent, at - 1, left, block, leaf);
            } else {
                Merge(parent, at, block, right, leaf);
            }
            block = parent;
        }
        if (m_root->count == 0) {
            Block* old = m_root;
            m_root = m_height > 1 ? old->children[0] : nullptr;
            if (!m_root) m_first_leaf = m_last_leaf = nullptr;
            --m_height;
            GiveSpare(old);
        }
    }

    static void TakeFromLeft(Block* parent, int at, Block* left, Block* block, bool leaf) {
        if (leaf) {
            InsertAt(block, 0, left->keys[left->count - 1], left->values[left->count - 1]);
            --left->count;
            parent->keys[at - 1] = block->keys[0];
            return;
        }
        std::memmove(&block->keys[1], &block->keys[0], sizeof(uint64_t) * block->count);
        std::memmove(&block->children[1], &block->children[0], sizeof(Block*) * (block->count + 1));
        block->keys[0] = parent->keys[at - 1];
        block->children[0] = left->children[left->count];
        ++block->count;
        parent->keys[at - 1] = left->keys[left->count - 1];
        --left->count;
    }

    static void TakeFromRight(Block* parent, int at, Block* block, Block* right, bool leaf) {
        if (leaf) {
            block->keys[block->count] = right->keys[0];
            block->values[block->count] = right->values[0];
            ++block->count;
            RemoveAt(right, 0);
            parent->keys[at] = right->keys[0];
            return;
        }
        block->keys[block->count] = parent->keys[at];
        block->children[block->count + 1] = right->children[0];
        ++block->count;
        parent->keys[at] = right->keys[0];
        std::memmove(&right->keys[0], &right->keys[1], sizeof(uint64_t) * (right->count - 1));
        std::memmove(&right->children[0], &right->children[1], sizeof(Block*) * right->count);
        --right->count;
    }

    // Moves right, the child after key i of parent, into left, its neighbour.
    void Merge(Block* parent, int i, Block* left, Block* right, bool leaf) {
        if (leaf) {
            std::memcpy(&left->keys[left->count], right->keys, sizeof(uint64_t) * right->count);
            std::memcpy(&left->values[left->count], right->values, sizeof(V*) * right->count);
            left->count += right->count;
            left->next = right->next;
            if (right->next) right->next->prev = left;
            if (m_last_leaf == right) m_last_leaf = left;
        } else {
            left->keys[left->count] = parent->keys[i];
            std::memcpy(&left->keys[left->count + 1], right->keys, sizeof(uint64_t) * right->count);
            std::memcpy(&left->children[left->count + 1], right->children,
                        sizeof(Block*) * (right->count + 1));
            left->count += 1 + right->count;
        }
        RemoveChild(parent, i);
        GiveSpare(right);
    }

    void Release(Block* block, int level) {
        if (level > 1)
            for (int i = 0; i <= block->count; ++i) Release(block->children[i], level - 1);
        GiveSpare(block);
    }

    bool EnsureSpare(size_t count) {
        while (m_spares < count) {
            if (m_allocations_left == 0) return false;
            auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
            if (!block) return false;
            if (m_allocations_left > 0) --m_allocations_left;
            ++m_nodes;
            GiveSpare(block);
        }
        return true;
    }

    Block* TakeSpare() {
        Block* block = m_spare;
        m_spare = block->next;
        --m_spares;
        return block;
    }

    void GiveSpare(Block* block) {
        if (block == m_finger) m_finger = nullptr;
        block->next = m_spare;
        m_spare = block;
        ++m_spares;
    }

    Block* m_root = nullptr;
    Block* m_first_leaf = nullptr;  // the ends of the chain of leaves
    Block* m_last_leaf = nullptr;
    Block* m_finger = nullptr;  // the leaf of the last descent, null once let go
    int m_height = 0;           // levels; 1: the root is a leaf
    size_t m_count = 0;
    Block* m_spare = nullptr;  // chain of nodes for reuse
    size_t m_spares = 0;
    size_t m_nodes = 0;  // allocated, in use or spare
    long m_allocations_left = -1;
};

}  // namespace Morvane
