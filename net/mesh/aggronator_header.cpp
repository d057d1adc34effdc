#include "net/mesh/aggronator_header.h"

#include <cstring>

#include "foundation/core/mssg_buf.h"
#include "messages/xdr/xdr_helpers.h"

namespace Morvane {

AggronatorHeader::~AggronatorHeader() = default;

uint32_t AggronatorHeader::GetLength(const uint8_t* header) {
    return LoadBe32(header) & kMaxLength;
}

uint32_t AggronatorHeader::GetPadding(const uint8_t* header) { return LoadBe32(header) >> 30; }

bool AggronatorAppendZeros(MssgBuf* buffer, uint32_t count) {
    if (buffer == nullptr) return false;
    const uint32_t end = buffer->m_length;
    if (!buffer->Append(count)) return false;
    memset(buffer->Data() + end, 0, count);
    return true;
}

}  // namespace Morvane
