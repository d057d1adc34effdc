// The part of a buffer's data area behind its data, poisoned while a layer
// works on a fuzz input, so that a read or write past the data stops the run
// under AddressSanitizer (without it these do nothing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/mssg_buf.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRV_POISON_TAIL 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MRV_POISON_TAIL)
#define MRV_POISON_TAIL 1
#endif
#ifdef MRV_POISON_TAIL
#include <sanitizer/asan_interface.h>
#endif

namespace Morvane::Testing {

inline void PoisonTail(MssgBuf* buffer) {
#ifdef MRV_POISON_TAIL
    uint8_t* end = buffer->Data() + buffer->m_length;
    ASAN_POISON_MEMORY_REGION(end, MssgBuf::kDataSize - (buffer->m_headroom + buffer->m_length));
#else
    (void)buffer;
#endif
}

// The whole data area usable again: before the buffer goes back to the pool,
// or once a layer has taken it (the pool may have handed it out again).
inline void UnpoisonData(MssgBuf* buffer) {
#ifdef MRV_POISON_TAIL
    ASAN_UNPOISON_MEMORY_REGION(buffer->m_data, MssgBuf::kDataSize);
#else
    (void)buffer;
#endif
}

}  // namespace Morvane::Testing
