// Small pieces of coding that many message classes share: runs of words, C
// texts the message owns, the bound on a received element count, lists kept
// in a Dlist, and big-endian fields inside a record that travels as one
// opaque block.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "foundation/core/byte_order.h"
#include "foundation/core/dlist.h"
#include "messages/xdr/xdr.h"

// Codes each word of a fixed array (u32 or i32) in turn, stopping at the
// first failure.
template <class Words>
[[nodiscard]] bool XdrWords(CXDR* xdr, Words& words) {
    for (auto& word : words) {
        if (!xdr->XdrUInt(&word)) return false;
    }
    return true;
}

// Codes the words pointed at, in the order given.
[[nodiscard]] inline bool XdrWords(CXDR* xdr, std::initializer_list<uint32_t*> words) {
    for (uint32_t* word : words) {
        if (!xdr->XdrUInt(word)) return false;
    }
    return true;
}

// string<N> held in a malloc'ed C text of its own. A held text is only as
// large as itself, while decoding into a non-null pointer assumes room for the
// bound: the text always decodes afresh.
[[nodiscard]] inline bool XdrCText(CXDR* xdr, char** text, uint32_t maxLength) {
    if (xdr->IsDecoding()) {
        free(*text);
        *text = nullptr;
    }
    return xdr->XdrStringPadded(text, maxLength);
}

// Replaces a held C text with a malloc'ed copy of with; null holds none.
inline void ReplaceCText(char** text, const char* with) {
    free(*text);
    *text = with != nullptr ? strdup(with) : nullptr;
}

// Whether count elements of at least minBytes each can still follow. A
// received count the bytes left cannot hold is refused with this before
// anything is made for it.
inline bool CountFits(const CXDR* xdr, uint32_t count, uint32_t minBytes = 4) {
    return count <= xdr->GetRemaining() / minBytes;
}

// A count coded as an i32, of which a received 0 or less means none.
[[nodiscard]] inline bool XdrSignedCount(CXDR* xdr, uint32_t* count) {
    int32_t value = static_cast<int32_t>(*count);
    if (!xdr->XdrInt(&value)) return false;
    *count = value > 0 ? static_cast<uint32_t>(value) : 0;
    return true;
}

// The elements of a list kept in a Dlist of values, whose count was coded
// before them; code(xdr, T*) codes one element. Decoding checks the count
// with CountFits, then decodes each element into a new node at the end of the
// list, without emptying it first; the elements decoded before a failure
// stay.
template <class T, class Code>
[[nodiscard]] bool XdrListElements(CXDR* xdr, Dlist<T>* list, uint32_t count, Code code,
                                   uint32_t minBytes = 4) {
    if (xdr->IsEncoding()) {
        for (auto* node = list->First(); node != nullptr; node = list->Next(node)) {
            if (!code(xdr, &node->m_value)) return false;
        }
        return true;
    }
    if (!xdr->IsDecoding() || !CountFits(xdr, count, minBytes)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        auto node = std::make_unique<typename Dlist<T>::Node>();
        if (!code(xdr, &node->m_value)) return false;
        list->PushBack(node.release());
    }
    return true;
}

// list<T> in a Dlist of values: a u32 count, then the elements as above.
template <class T, class Code>
[[nodiscard]] bool XdrList(CXDR* xdr, Dlist<T>* list, Code code, uint32_t minBytes = 4) {
    uint32_t count = list->Count();
    return xdr->XdrUInt(&count) && XdrListElements(xdr, list, count, code, minBytes);
}

// Empties a list that owns what its nodes point at.
template <class T>
void DeleteNodesAndValues(Dlist<T*>* list) {
    while (auto* node = list->First()) {
        T* value = node->m_value;
        delete node;
        delete value;
    }
}
