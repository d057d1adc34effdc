// Dlist<T>: the program's intrusive circular doubly linked list.
//
// Nodes are allocated by the user; each knows the list that holds it, so
// removal needs no search and deleting a node from anywhere unlinks it.
// Deleting a list deletes its nodes. The list keeps its count; nothing ever
// walks to recount.
#pragma once

#include <cstdint>
#include <utility>

template <typename T>
class Dlist {
  public:
    class Node {
      public:
        Node() = default;
        explicit Node(const T& value) : m_value(value) {}
        explicit Node(T&& value) : m_value(std::move(value)) {}
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        virtual ~Node() {
            if (m_list) m_list->Remove(this);
        }

        Node* m_next = nullptr;  // the last node's next is the first
        Node* m_prev = nullptr;  // the first node's prev is the last
        T m_value{};
        Dlist* m_list = nullptr;  // null while the node is in no list
    };

    Dlist() = default;
    Dlist(const Dlist&) = delete;
    Dlist& operator=(const Dlist&) = delete;
    virtual ~Dlist() {
        Node* node = First();
        while (node) {
            Node* following = Next(node);
            // Detach first, so the node's destructor does not relink a dying list.
            node->m_list = nullptr;
            delete node;
            node = following;
        }
        m_count = 0;
        m_last = nullptr;
    }

    // Links the node before the first one; last stays, so it becomes the first.
    void PushFront(Node* node) {
        if (!m_last) {
            node->m_next = node->m_prev = node;
            m_last = node;
        } else {
            Link(node, m_last->m_next);
        }
        node->m_list = this;
        ++m_count;
    }

    void PushBack(Node* node) {
        PushFront(node);
        m_last = node;
    }

    // Links the node just before ref; last is untouched.
    void InsertBefore(Node* node, Node* ref) {
        Link(node, ref);
        node->m_list = this;
        ++m_count;
    }

    // Unlinks without freeing: the node may go into another list.
    void Remove(Node* node) {
        if (m_count == 1) {
            m_last = nullptr;
        } else {
            node->m_prev->m_next = node->m_next;
            node->m_next->m_prev = node->m_prev;
            if (node == m_last) m_last = node->m_prev;
        }
        --m_count;
        node->m_next = node->m_prev = nullptr;
        node->m_list = nullptr;
    }

    Node* First() const { return m_last ? m_last->m_next : nullptr; }
    Node* Last() const { return m_last; }
    Node* Next(const Node* node) const { return node == m_last ? nullptr : node->m_next; }
    uint32_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }

  private:
    // Links node in front of ref, in a list that is not empty.
    static void Link(Node* node, Node* ref) {
        node->m_next = ref;
        node->m_prev = ref->m_prev;
        ref->m_prev->m_next = node;
        ref->m_prev = node;
    }

    Node* m_last = nullptr;  // the first node is m_last->m_next
    uint32_t m_count = 0;
};
