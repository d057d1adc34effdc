#include "messages/modem_control/package_segment.h"

#include <new>

namespace Morvane {

Segment::Segment(uint32_t capacity) : m_owned(new (std::nothrow) uint8_t[capacity]()) {
    m_data = m_owned.get();
    if (m_data != nullptr) m_capacity = capacity;
}

Segment::Segment(uint8_t* data, uint32_t capacity) : m_data(data) {
    if (m_data != nullptr) m_capacity = capacity;
}

void Segment::SetLength(uint32_t length) {
    if (length <= m_capacity) m_length = length;
}

uint8_t* Segment::GetData(uint32_t offset) {
    return offset <= m_capacity && m_data != nullptr ? m_data + offset : nullptr;
}

const uint8_t* Segment::GetData(uint32_t offset) const {
    return offset <= m_capacity && m_data != nullptr ? m_data + offset : nullptr;
}

}  // namespace Morvane
