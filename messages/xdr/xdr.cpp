/*
 * Encodes and decodes values in big-endian XDR form, over plain memory or over a growing buffer.
 * The same field call serves both directions: the stream's mode decides whether a value is written
 * or read, so one XdrProc describes an item for both. Field methods pass through Word or Packed,
 * or go straight to PutBytes and GetBytes, which move a shared position after a successful
 * transfer. One buffer class keeps a chain of blocks that do not move as it grows; the other keeps
 * a single block that is reallocated. Failures are reported as false, and callers stop at the
 * first one.
 */
#include "messages/xdr/xdr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint64_t kMaxU32 = 0xFFFFFFFFu;

// Bytes needed to reach the next multiple of 4: 5 gives 3, and 8 gives 0 thanks to the outer
// remainder.
uint32_t PadOf(uint32_t n) { return (4 - n % 4) % 4; }

// Writes the lowest bytes of value, highest first: 0x1234 with bytes 2 becomes 12 34. Shifting
// makes the result independent of the machine's byte order.
void StoreBe(uint8_t* out, uint32_t value, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    }
}

uint32_t LoadBe(const uint8_t* in, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value = value << 8 | in[i];
    return value;
}

}  // namespace

// ---------------------------------------------------------------- SmartXDRBuffer

SmartXDRBuffer::SmartXDRBuffer(uint32_t initialBlock, uint32_t maxBlock)
    // A zero size would never grow.
    : m_initialBlock(initialBlock ? initialBlock : 1), m_maxBlock(maxBlock ? maxBlock : 1) {}

SmartXDRBuffer::SmartXDRBuffer(const SmartXDRBuffer& other)
    : XDRBuffer(),
      m_size(other.m_size),
      m_capacity(other.m_capacity),
      m_initialBlock(other.m_initialBlock),
      m_maxBlock(other.m_maxBlock) {
    if (other.m_blockCount == 0) return;
    m_blocks = static_cast<Block*>(calloc(other.m_blockCount, sizeof(Block)));
    if (m_blocks == nullptr) {
        m_size = m_capacity = 0;
        return;
    }
    m_blockSlots = other.m_blockCount;
    // Detached blocks are left out and the rest are packed together, so an index in the copy can
    // differ from the original's. Each copied block keeps its offset, and just the bytes in use
    // are copied.
    for (uint32_t i = 0; i < other.m_blockCount; ++i) {
        const Block& from = other.m_blocks[i];
        if (from.data == nullptr) continue;
        uint8_t* data = static_cast<uint8_t*>(malloc(from.capacity));
        if (data == nullptr) continue;
        uint32_t used = other.BlockLength(i);
        if (used) memcpy(data, from.data, used);
        m_blocks[m_blockCount++] = Block{data, from.capacity, from.offset};
    }
}

SmartXDRBuffer::~SmartXDRBuffer() {
    for (uint32_t i = 0; i < m_blockCount; ++i) free(m_blocks[i].data);
    free(m_blocks);
}

// Picks the next block's size by doubling the last one up to the maximum. With 1000 bytes in use,
// a last block of 1024, a maximum of 4096 and 3500 bytes needed, 2048 is too small and 4096 is
// returned. The maximum may still fall short of the need, which is why EnsureCapacity calls this
// in a loop. The sums are 64-bit and cannot wrap.
uint32_t SmartXDRBuffer::NextBlockSize(uint32_t needed) const {
    uint64_t s = m_blockCount ? 2ull * m_blocks[m_blockCount - 1].capacity : m_initialBlock;
    if (m_blockCount && s >= m_maxBlock) return m_maxBlock;
    while (m_size + s < needed) {
        s *= 2;
        if (s >= m_maxBlock) return m_maxBlock;
    }
    return static_cast<uint32_t>(s);
}

// Adds blocks until needed bytes fit, without moving existing data. If an allocation fails midway,
// blocks already added stay as spare capacity and the size is unchanged.
bool SmartXDRBuffer::EnsureCapacity(uint64_t needed) {
    if (needed > kMaxU32) return false;
    while (m_capacity < needed) {
        uint32_t offset = 0;
        if (m_blockCount) {
            const Block& last = m_blocks[m_blockCount - 1];
            // Blocks follow each other without gaps in the logical byte range: a new one starts
            // where the last one ends.
            offset = last.offset + last.capacity;
        }
        uint32_t size = NextBlockSize(static_cast<uint32_t>(needed));
        if (size == 0 || uint64_t{offset} + size > kMaxU32) return false;
        if (m_blockCount == m_blockSlots) {
            uint32_t slots = m_blockSlots ? 2 * m_blockSlots : 4;
            // The result goes to a temporary first, so that a failed realloc leaves the old table
            // in place. Growing the table moves the block records, not the bytes they point to.
            void* grown = realloc(m_blocks, sizeof(Block) * slots);
            if (grown == nullptr) return false;
            m_blocks = static_cast<Block*>(grown);
            m_blockSlots = slots;
        }
        uint8_t* data = static_cast<uint8_t*>(malloc(size));
        if (data == nullptr) return false;
        m_blocks[m_blockCount++] = Block{data, size, offset};
        m_capacity += size;
    }
    return true;
}

// Keeps the last match, which is the right one because offsets ascend. Blocks without capacity are
// passed over, since a detached entry has offset 0 and would match every offset. With no blocks
// the result is 0, so callers must have a block before they index with it.
uint32_t SmartXDRBuffer::FindBlock(uint32_t offset) const {
    uint32_t found = 0;
    for (uint32_t i = 0; i < m_blockCount; ++i) {
        if (m_blocks[i].offset <= offset && m_blocks[i].capacity) found = i;
    }
    return found;
}

// Copies across block borders; a null data pointer means zeros. With blocks of 1024 and 2048
// bytes, 100 bytes at offset 1000 put 24 into the first block and 76 at the start of the second.
// The size is left to the caller.
void SmartXDRBuffer::CopyIn(uint32_t block, const void* data, uint32_t offset, uint32_t n) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    uint32_t at = offset - m_blocks[block].offset;
    while (n > 0 && block < m_blockCount) {
        Block& b = m_blocks[block];
        if (b.data != nullptr && at < b.capacity) {
            uint32_t take = b.capacity - at < n ? b.capacity - at : n;
            if (from) {
                memcpy(b.data + at, from, take);
                from += take;
            } else {
                memset(b.data + at, 0, take);
            }
            n -= take;
        }
        ++block;
        at = 0;
    }
}

bool SmartXDRBuffer::Append(const void* data, uint32_t n) {
    if (n == 0) return true;
    if (!EnsureCapacity(uint64_t{m_size} + n)) return false;
    // Looked up after capacity is ensured, because the first free byte may lie in a block that was
    // just added.
    CopyIn(FindBlock(m_size), data, m_size, n);
    m_size += n;
    return true;
}

bool SmartXDRBuffer::AppendZeros(uint32_t n) { return Append(nullptr, n); }

bool SmartXDRBuffer::Write(const void* data, uint32_t offset, uint32_t n) {
    uint64_t end = uint64_t{offset} + n;
    if (!EnsureCapacity(end)) return false;
    if (n) CopyIn(FindBlock(offset), data, offset, n);
    // Overwriting bytes inside the buffer keeps its size; this is what lets a length be patched in
    // later.
    if (end > m_size) m_size = static_cast<uint32_t>(end);
    return true;
}

bool SmartXDRBuffer::Read(void* dest, uint32_t offset, uint32_t n) const {
    // Added in 64 bits, so a large offset plus n cannot wrap round and pass the check.
    if (uint64_t{offset} + n > m_size) return false;
    if (n == 0) return true;
    uint8_t* to = static_cast<uint8_t*>(dest);
    uint32_t block = FindBlock(offset);
    uint32_t at = offset - m_blocks[block].offset;
    while (n > 0 && block < m_blockCount) {
        const Block& b = m_blocks[block];
        // A detached or freed block has no bytes left to give.
        if (b.data == nullptr) return false;
        uint32_t take = b.capacity - at < n ? b.capacity - at : n;
        memcpy(to, b.data + at, take);
        to += take;
        n -= take;
        ++block;
        at = 0;
    }
    return n == 0;
}

bool SmartXDRBuffer::ReadString(std::string* text, uint32_t offset, uint32_t n) const {
    text->clear();
    if (uint64_t{offset} + n > m_size) return false;
    // Resized after the range check, so a bad length cannot cause a large allocation; in that case
    // the text is left empty.
    text->resize(n);
    return Read(text->data(), offset, n);
}

uint32_t SmartXDRBuffer::BlockCount() const { return m_blockCount; }

uint8_t* SmartXDRBuffer::BlockData(uint32_t i) const {
    return i < m_blockCount ? m_blocks[i].data : nullptr;
}

// Passes ownership to the caller, who releases the memory with free. The entry stays in the table
// as an empty one, so the indices of other blocks do not shift. Take BlockLength and BlockOffset
// beforehand, as both are 0 afterwards.
uint8_t* SmartXDRBuffer::DetachBlock(uint32_t i) {
    if (i >= m_blockCount) return nullptr;
    uint8_t* data = m_blocks[i].data;
    m_blocks[i] = Block{nullptr, 0, 0};
    return data;
}

void SmartXDRBuffer::FreeBlock(uint32_t i) { free(DetachBlock(i)); }

// Counts the bytes in use, not the space: with blocks of 1024 and 2048 and a size of 1500 the
// results are 1024 and 476. A block reserved wholly beyond the size gives 0.
uint32_t SmartXDRBuffer::BlockLength(uint32_t i) const {
    if (i >= m_blockCount || m_blocks[i].offset >= m_size) return 0;
    uint32_t left = m_size - m_blocks[i].offset;
    return m_blocks[i].capacity < left ? m_blocks[i].capacity : left;
}

uint32_t SmartXDRBuffer::BlockOffset(uint32_t i) const {
    return i < m_blockCount ? m_blocks[i].offset : 0;
}

// ---------------------------------------------------------------- SimpleXDRBuffer

SimpleXDRBuffer::SimpleXDRBuffer(uint32_t initialSize, uint32_t step)
    : m_initialSize(initialSize ? initialSize : 1), m_step(step ? step : 1) {
    m_data = static_cast<uint8_t*>(malloc(m_initialSize));
    if (m_data) m_capacity = m_initialSize;
}

SimpleXDRBuffer& SimpleXDRBuffer::operator=(const SimpleXDRBuffer& other) {
    // Needed for correctness: the size is cleared below before it is read from other, so
    // self-assignment would lose the contents.
    if (this == &other) return *this;
    m_initialSize = other.m_initialSize;
    m_step = other.m_step;
    if (other.m_data == nullptr) {
        free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
        return *this;
    }
    // The present block is reused if it is large enough, so the capacity may exceed the source's.
    // If Reserve fails, the buffer is left empty.
    m_size = 0;
    if (Reserve(other.m_capacity)) {
        if (other.m_size) memcpy(m_data, other.m_data, other.m_size);
        m_size = other.m_size;
    }
    return *this;
}

SimpleXDRBuffer::~SimpleXDRBuffer() { free(m_data); }

// Grows by doubling below the step and by whole steps after that: from 512 with a step of 1024, a
// need of 3000 goes 1024, 2048, 3072. When realloc fails the block is freed and the contents are
// gone, unlike in the block chain, which keeps what it had.
bool SimpleXDRBuffer::Reserve(uint64_t needed) {
    if (needed <= m_capacity) return true;
    if (needed > kMaxU32) return false;
    uint64_t c = m_capacity ? m_capacity : m_initialSize;
    while (c < needed) c = c < m_step ? 2 * c : c + m_step;
    if (c > kMaxU32) c = kMaxU32;
    void* grown = realloc(m_data, c);
    if (grown == nullptr) {
        free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
        return false;
    }
    m_data = static_cast<uint8_t*>(grown);
    m_capacity = static_cast<uint32_t>(c);
    return true;
}

bool SimpleXDRBuffer::Append(const void* data, uint32_t n) { return Write(data, m_size, n); }

bool SimpleXDRBuffer::AppendZeros(uint32_t n) { return Append(nullptr, n); }

// Null data writes zeros. Real data must not point into this buffer, because Reserve may move the
// block before the copy.
bool SimpleXDRBuffer::Write(const void* data, uint32_t offset, uint32_t n) {
    uint64_t end = uint64_t{offset} + n;
    if (!Reserve(end)) return false;
    if (n) {
        if (data) {
            memcpy(m_data + offset, data, n);
        } else {
            memset(m_data + offset, 0, n);
        }
    }
    if (end > m_size) m_size = static_cast<uint32_t>(end);
    return true;
}

bool SimpleXDRBuffer::Read(void* dest, uint32_t offset, uint32_t n) const {
    if (uint64_t{offset} + n > m_size) return false;
    if (n) memcpy(dest, m_data + offset, n);
    return true;
}

// On a bad range the text keeps its old value, whereas the block chain's version clears it.
bool SimpleXDRBuffer::ReadString(std::string* text, uint32_t offset, uint32_t n) const {
    if (uint64_t{offset} + n > m_size) return false;
    text->assign(reinterpret_cast<const char*>(m_data) + offset, n);
    return true;
}

uint32_t SimpleXDRBuffer::BlockCount() const { return m_data ? 1 : 0; }

uint8_t* SimpleXDRBuffer::BlockData(uint32_t i) const { return i == 0 ? m_data : nullptr; }

// The caller now owns the memory and releases it with free. The buffer is empty but usable: the
// next write allocates again, starting from the initial size.
uint8_t* SimpleXDRBuffer::DetachBlock(uint32_t i) {
    if (i != 0) return nullptr;
    uint8_t* data = m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
    return data;
}

void SimpleXDRBuffer::FreeBlock(uint32_t i) { free(DetachBlock(i)); }

uint32_t SimpleXDRBuffer::BlockLength(uint32_t i) const { return i == 0 && m_data ? m_size : 0; }

uint32_t SimpleXDRBuffer::BlockOffset(uint32_t) const { return 0; }

// ---------------------------------------------------------------- CXDR

CXDR::CXDR(uint32_t mode, void* memory, uint32_t limit)
    : m_mode(mode), m_memory(static_cast<uint8_t*>(memory)), m_limit(memory ? limit : 0) {}

// The const is cast away just to share one member with the writable case; the read-only flag makes
// PutBytes, PutZeros and Word refuse to write.
CXDR::CXDR(uint32_t mode, const void* memory, uint32_t limit)
    : m_mode(mode),
      m_readOnly(true),
      m_memory(static_cast<uint8_t*>(const_cast<void*>(memory))),
      m_limit(memory ? limit : 0) {}

// The pointer given out here is the first allocation, and growth may move it, so the final one has
// to come from GetMemory. With capacity 0 or a failed malloc the limit stays as it was and a later
// write tries to allocate through Grow.
CXDR::CXDR(uint32_t mode, void** memoryOut, uint32_t capacity) : m_mode(mode), m_growable(true) {
    m_memory = static_cast<uint8_t*>(capacity ? malloc(capacity) : nullptr);
    if (m_memory) m_limit = capacity;
    if (memoryOut) *memoryOut = m_memory;
}

// The limit is set to its maximum because the buffer itself decides how much fits and how much can
// be read.
CXDR::CXDR(uint32_t mode, XDRBuffer* buffer)
    : m_mode(mode), m_buffer(buffer), m_limit(0xFFFFFFFFu) {}

uint32_t CXDR::Available() const {
    if (m_buffer) {
        uint32_t size = m_buffer->Size();
        return size > m_position ? size - m_position : 0;
    }
    return m_limit - m_position;
}

// Doubles the memory until the bytes fit: at position 510 with a limit of 512, four more bytes
// need 514 and give 1024. A failed realloc leaves the old memory and limit valid, so the owner can
// still free it.
bool CXDR::Grow(uint32_t n) {
    uint64_t needed = uint64_t{m_position} + n;
    if (needed <= m_limit) return true;
    if (!m_growable || needed > kMaxU32) return false;
    uint64_t limit = m_limit ? m_limit : 128;
    while (limit < needed) limit *= 2;
    if (limit > kMaxU32) limit = kMaxU32;
    void* grown = realloc(m_memory, limit);
    if (grown == nullptr) return false;
    m_memory = static_cast<uint8_t*>(grown);
    m_limit = static_cast<uint32_t>(limit);
    return true;
}

// Over a buffer the bytes go to the buffer's end, wherever the position is; the position then
// counts what this stream has coded. Over plain memory they go to the position itself.
bool CXDR::PutBytes(const void* data, uint32_t n) {
    if (m_mode == kNeither) return false;
    if (m_buffer) {
        if (!m_buffer->Append(data, n)) return false;
    } else {
        if (m_readOnly || !Grow(n)) return false;
        if (n) memcpy(m_memory + m_position, data, n);
    }
    m_position += n;
    return true;
}

bool CXDR::GetBytes(void* dest, uint32_t n) {
    if (m_mode == kNeither) return false;
    if (m_buffer) {
        // Reading, unlike appending, uses the position as an offset into the buffer.
        if (!m_buffer->Read(dest, m_position, n)) return false;
    } else {
        if (m_limit - m_position < n) return false;
        if (n) memcpy(dest, m_memory + m_position, n);
    }
    m_position += n;
    return true;
}

// Decoding cannot skip past the data present. When encoding, this moves the position without
// writing anything.
bool CXDR::SkipBytes(uint32_t n) {
    if (m_mode == kNeither) return false;
    if ((m_mode == kDecode ? Available() : m_limit - m_position) < n) return false;
    m_position += n;
    return true;
}

bool CXDR::PutZeros(uint32_t n) {
    if (m_mode == kNeither) return false;
    if (m_buffer) {
        if (!m_buffer->AppendZeros(n)) return false;
    } else {
        if (m_readOnly || !Grow(n)) return false;
        if (n) memset(m_memory + m_position, 0, n);
    }
    m_position += n;
    return true;
}

// Codes the lowest bytes of value without padding; bytes is at most 4, the size of raw. On failure
// the caller's value is untouched.
bool CXDR::Packed(uint32_t* value, uint32_t bytes) {
    uint8_t raw[4];
    if (m_mode == kEncode) {
        StoreBe(raw, *value, bytes);
        return PutBytes(raw, bytes);
    }
    if (m_mode != kDecode || !GetBytes(raw, bytes)) return false;
    *value = LoadBe(raw, bytes);
    return true;
}

bool CXDR::Word(uint32_t* word) {
    // Nearly every field is a word: over plain memory with room for it, it is
    // coded in place, without the byte-level calls.
    if (m_buffer == nullptr && m_limit - m_position >= 4) {
        uint8_t* at = m_memory + m_position;
        if (m_mode == kDecode) {
            *word = LoadBe(at, 4);
            m_position += 4;
            return true;
        }
        if (m_mode == kEncode && !m_readOnly) {
            StoreBe(at, *word, 4);
            m_position += 4;
            return true;
        }
    }
    // Takes what the short path cannot: buffers, memory that must grow first, and the cases that
    // have to fail, such as too few bytes, read-only memory or a stream in neither mode.
    return Packed(word, 4);
}

bool CXDR::XdrUInt(uint32_t* value) { return Word(value); }

bool CXDR::XdrUInt(int32_t* value) {
    // A local word carries the bits, so a failed decode does not disturb the caller's value. The
    // other narrow types below work the same way.
    uint32_t word = static_cast<uint32_t>(*value);
    if (!Word(&word)) return false;
    *value = static_cast<int32_t>(word);
    return true;
}

bool CXDR::XdrInt(int32_t* value) { return XdrUInt(value); }

bool CXDR::XdrInt(uint32_t* value) { return Word(value); }

// Takes a full four-byte word in the stream. Decoding keeps the low 16 bits without a range check:
// 0x00012345 yields 0x2345.
bool CXDR::XdrUShort(uint16_t* value) {
    uint32_t word = *value;
    if (!Word(&word)) return false;
    *value = static_cast<uint16_t>(word);
    return true;
}

bool CXDR::XdrShort(int16_t* value) {
    // Widened through int32_t so that the sign fills the word: -2 is sent as FF FF FF FE.
    uint32_t word = static_cast<uint32_t>(static_cast<int32_t>(*value));
    if (!Word(&word)) return false;
    *value = static_cast<int16_t>(static_cast<uint16_t>(word));
    return true;
}

bool CXDR::XdrUChar(uint8_t* value) {
    uint32_t word = *value;
    if (!Word(&word)) return false;
    *value = static_cast<uint8_t>(word);
    return true;
}

bool CXDR::XdrChar(char* value) {
    // Going through unsigned char stops a negative char from spreading its sign: the byte E9 is
    // sent as 00 00 00 E9.
    uint32_t word = static_cast<unsigned char>(*value);
    if (!Word(&word)) return false;
    *value = static_cast<char>(static_cast<uint8_t>(word));
    return true;
}

bool CXDR::XdrBool(bool* value) {
    uint32_t word = *value ? 1 : 0;
    if (!Word(&word)) return false;
    *value = word != 0;
    return true;
}

bool CXDR::XdrFloat(float* value) {
    uint32_t word;
    // memcpy moves the bit pattern unchanged; a cast would convert the number to an integer.
    memcpy(&word, value, 4);
    if (!Word(&word)) return false;
    memcpy(value, &word, 4);
    return true;
}

// High word first. All eight bytes are transferred in one call, so input that ends after the first
// word fails without moving the position.
bool CXDR::XdrUHyper(uint64_t* value) {
    uint8_t raw[8];
    if (m_mode == kEncode) {
        StoreBe(raw, static_cast<uint32_t>(*value >> 32), 4);
        StoreBe(raw + 4, static_cast<uint32_t>(*value), 4);
        return PutBytes(raw, 8);
    }
    if (m_mode != kDecode || !GetBytes(raw, 8)) return false;
    *value = uint64_t{LoadBe(raw, 4)} << 32 | LoadBe(raw + 4, 4);
    return true;
}

bool CXDR::XdrHyper(int64_t* value) {
    uint64_t bits = static_cast<uint64_t>(*value);
    if (!XdrUHyper(&bits)) return false;
    *value = static_cast<int64_t>(bits);
    return true;
}

bool CXDR::XdrDouble(double* value) {
    uint64_t bits;
    memcpy(&bits, value, 8);
    if (!XdrUHyper(&bits)) return false;
    memcpy(value, &bits, 8);
    return true;
}

// Reads a length and accepts it if that many bytes remain. A refused length has still used up its
// four bytes, and the caller's variable is unchanged.
bool CXDR::DecodeLength(uint32_t* length) {
    uint32_t word = 0;
    if (!Word(&word)) return false;
    // Checked before anything is allocated or copied, so a hostile length
    // can neither allocate nor overflow length + 1.
    if (word > Available()) return false;
    *length = word;
    return true;
}

// Encoding treats a null text as empty. Decoding fills the caller's storage, which must hold
// maxLength + 1 bytes for the terminator, or, if the pointer is null, allocates a block that the
// caller releases with free.
bool CXDR::XdrStringPadded(char** text, uint32_t maxLength) {
    if (m_mode == kEncode) {
        const char* from = *text ? *text : "";
        size_t len = strlen(from);
        if (len > kMaxU32) return false;
        uint32_t length = static_cast<uint32_t>(len);
        if (!Word(&length)) return false;
        if (length > maxLength) return false;
        return XdrOpaque(const_cast<char*>(from), length);
    }
    if (m_mode != kDecode) return false;
    uint32_t length = 0;
    if (!Word(&length)) return false;
    if (length > maxLength || length > Available()) return false;
    char* to = *text;
    bool allocated = false;
    if (to == nullptr) {
        // Computed in 64 bits, so the extra byte for the terminator cannot wrap the length to 0.
        to = static_cast<char*>(malloc(uint64_t{length} + 1));
        if (to == nullptr) return false;
        allocated = true;
    }
    if (!XdrOpaque(to, length)) {
        // Frees just what was allocated here; storage supplied by the caller remains theirs.
        if (allocated) free(to);
        return false;
    }
    to[length] = '\0';
    *text = to;
    return true;
}

bool CXDR::XdrStringPadded(Morvane::string* text) {
    if (m_mode == kEncode) {
        uint32_t length = text->Length();
        return Word(&length) && XdrOpaque(const_cast<char*>(text->c_str()), length);
    }
    if (m_mode != kDecode) return false;
    if (m_buffer == nullptr) {
        // Straight out of the caller's memory, without a temporary copy.
        uint32_t length = 0;
        if (!DecodeLength(&length)) return false;
        const char* bytes = reinterpret_cast<const char*>(m_memory + m_position);
        m_position += length;
        // Padding may be missing altogether at the end of the data, but not cut short: after 5
        // bytes, 0 remaining bytes are accepted, 3 are skipped, and 1 fails.
        if (Available() != 0 && !SkipBytes(PadOf(length))) return false;
        return text->Assign(bytes, length);
    }
    // In a buffer the text may span several blocks, so it is gathered into one piece first.
    std::string bytes;
    if (!XdrStringPadded(&bytes)) return false;
    return text->Assign(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
}

bool CXDR::XdrStringPadded(std::string* text) {
    if (m_mode == kEncode) {
        if (text->size() > kMaxU32) return false;
        uint32_t length = static_cast<uint32_t>(text->size());
        return Word(&length) && XdrOpaque(text->data(), length);
    }
    uint32_t length = 0;
    if (m_mode != kDecode || !DecodeLength(&length)) return false;
    text->resize(length);
    return XdrOpaque(text->data(), length);
}

// Same length word as the padded form, but no padding after the bytes, so the two are not
// interchangeable on the wire for lengths that are not a multiple of 4.
bool CXDR::XdrStringPacked(Morvane::string* text) {
    if (m_mode == kEncode) {
        uint32_t length = text->Length();
        return Word(&length) && PutBytes(text->c_str(), length);
    }
    uint32_t length = 0;
    if (m_mode != kDecode || !DecodeLength(&length)) return false;
    std::string bytes(length, '\0');
    if (!GetBytes(bytes.data(), length)) return false;
    *text = Morvane::string(bytes.c_str(), length);
    return true;
}

// Pads to whole words: 5 bytes are followed by 3 zeros. Decoding skips the padding without looking
// at its value and accepts its absence at the end of the data. Zero bytes touch nothing, yet still
// fail in a stream that is in neither mode.
bool CXDR::XdrOpaque(void* data, uint32_t n) {
    if (n == 0) return m_mode == kEncode || m_mode == kDecode;
    uint32_t pad = PadOf(n);
    if (m_mode == kEncode) return PutBytes(data, n) && (pad == 0 || PutZeros(pad));
    if (m_mode != kDecode || !GetBytes(data, n)) return false;
    if (Available() == 0) return true;
    return SkipBytes(pad);
}

// No padding, so the next field can start at a position that is not a multiple of 4.
bool CXDR::XdrBytes(void* data, uint32_t n) {
    if (n == 0) return m_mode == kEncode || m_mode == kDecode;
    if (m_mode == kEncode) return PutBytes(data, n);
    return m_mode == kDecode && GetBytes(data, n);
}

bool CXDR::XdrPacked8(uint8_t* value) {
    uint32_t v = *value;
    if (!Packed(&v, 1)) return false;
    *value = static_cast<uint8_t>(v);
    return true;
}

// The masked value is stored back in both directions, so encoding 0x1FF sends FF and also leaves
// 0xFF in the caller's variable. The 16-bit and 24-bit forms taking a uint32_t do the same.
bool CXDR::XdrPacked8(uint32_t* value) {
    uint32_t v = *value & 0xFFu;
    if (!Packed(&v, 1)) return false;
    *value = v;
    return true;
}

// One byte in the stream, where XdrBool uses four; both read any nonzero value as true.
bool CXDR::XdrPackedBool(bool* value) {
    uint32_t v = *value ? 1 : 0;
    if (!Packed(&v, 1)) return false;
    *value = v != 0;
    return true;
}

bool CXDR::XdrPacked16(uint16_t* value) {
    uint32_t v = *value;
    if (!Packed(&v, 2)) return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

bool CXDR::XdrPacked16(uint32_t* value) {
    uint32_t v = *value & 0xFFFFu;
    if (!Packed(&v, 2)) return false;
    *value = v;
    return true;
}

// Three bytes, high one first: 0x01ABCDEF is sent as AB CD EF.
bool CXDR::XdrPacked24(uint32_t* value) {
    uint32_t v = *value & 0xFFFFFFu;
    if (!Packed(&v, 3)) return false;
    *value = v;
    return true;
}

// ---------------------------------------------------------------- CEncodableItem

bool CEncodableItem::EncodeTo(CXDR* stream, uint32_t* lengthOut) {
    if (stream == nullptr) {
        if (lengthOut) *lengthOut = 0;
        return false;
    }
    if (!XdrProc(stream)) return false;
    // This is the stream's position, so it includes whatever was coded into the stream before this
    // item.
    if (lengthOut) *lengthOut = stream->GetPosition();
    return true;
}

// On entry length is the room in memory, on success the bytes used. The memory does not grow; if
// it is too small the call fails, length keeps the room, and part of the item may already be
// written.
bool CEncodableItem::Encode(void* memory, uint32_t* length) {
    if (length == nullptr) return false;
    CXDR xdr(CXDR::kEncode, memory, *length);
    if (!XdrProc(&xdr)) return false;
    *length = xdr.GetPosition();
    return true;
}

bool CEncodableItem::EncodeWithLength(XDRBuffer* buffer, bool withLength) {
    if (buffer == nullptr) return false;
    CXDR xdr(CXDR::kEncode, buffer);
    // Taken before anything is appended, because the buffer may already hold other data and the
    // length has to be patched at this spot.
    uint32_t start = buffer->Size();
    if (withLength && !xdr.PutZeros(4)) return false;
    if (!XdrProc(&xdr)) return false;
    if (!withLength) return true;
    uint8_t frame[4];
    // The length excludes its own four bytes. For a 20-byte item appended at offset 100 the
    // position is 24, and 20 is written at offset 100.
    StoreBe(frame, xdr.GetPosition() - 4, 4);
    return buffer->Write(frame, start, 4);
}

// The caller owns the memory and releases it with free, also after a false result, since the
// pointer is handed over either way. With a prefix, lengthOut counts it while the prefix itself
// does not: a 20-byte item gives 24 and 20.
bool CEncodableItem::EncodeToNewBuffer(void** memoryOut, uint32_t* lengthOut, bool withLength) {
    void* memory = nullptr;
    // Passing the address of a pointer selects the growable stream; passing the pointer itself
    // would select the one with fixed memory.
    CXDR xdr(CXDR::kEncode, &memory, 512);
    bool ok = true;
    if (withLength) {
        uint32_t placeholder = lengthOut ? *lengthOut : 0;
        ok = xdr.XdrUInt(&placeholder);
    }
    ok = ok && XdrProc(&xdr);
    // Fetched after encoding, because growth may have moved the memory and left the first pointer
    // stale.
    uint8_t* final_memory = static_cast<uint8_t*>(xdr.GetMemory());
    if (ok && withLength) StoreBe(final_memory, xdr.GetPosition() - 4, 4);
    if (memoryOut) {
        *memoryOut = final_memory;
    } else {
        free(final_memory);
    }
    if (ok && lengthOut) *lengthOut = xdr.GetPosition();
    return ok;
}

// The const pointer selects the read-only stream. Success means that XdrProc succeeded, not that
// all length bytes were used.
bool CEncodableItem::Decode(const void* data, uint32_t length) {
    CXDR xdr(CXDR::kDecode, data, length);
    return XdrProc(&xdr);
}
