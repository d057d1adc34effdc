// The XDR stream, the byte buffers it may write into, and the root of every
// coded class.
//
// One XdrProc per class runs in both directions: the same calls write the
// fields when the stream encodes and read them back when it decodes. The
// coding is big-endian 4-byte words with byte strings padded to a multiple of
// 4, plus unpadded strings and packed 1-, 2- and 3-byte fields. Every integer
// is coded byte by byte, so the result does not depend on the host's order.
//
// No primitive logs: a failure is a false result and the caller decides. A
// byte-level operation that fails does not move the position; callers
// abandon a stream after its first failure.
//
// Memory handed across this interface (a decoded C text, a detached block,
// the memory of a growable stream) is malloc'ed: the receiver frees it with
// free().
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/string.h"

class XDRBuffer {
  public:
    virtual ~XDRBuffer() = default;

    // Writes n bytes at offset Size() (zeros when data is null).
    virtual bool Append(const void* data, uint32_t n) = 0;
    virtual bool AppendZeros(uint32_t n) = 0;
    // False when offset + n > Size(); copies across block ends.
    virtual bool Read(void* dest, uint32_t offset, uint32_t n) const = 0;
    // Empties text, then reads as Read but into text.
    virtual bool ReadString(std::string* text, uint32_t offset, uint32_t n) const = 0;
    // Makes room for offset + n, writes there; Size() = max(Size(), offset + n).
    virtual bool Write(const void* data, uint32_t offset, uint32_t n) = 0;
    virtual uint32_t BlockCount() const = 0;
    // Null when i is out of range.
    virtual uint8_t* BlockData(uint32_t i) const = 0;
    // Hands block i's memory to the caller and clears its record.
    virtual uint8_t* DetachBlock(uint32_t i) = 0;
    virtual void FreeBlock(uint32_t i) = 0;
    // Bytes in use in block i; 0 when out of range.
    virtual uint32_t BlockLength(uint32_t i) const = 0;
    virtual uint32_t BlockOffset(uint32_t i) const = 0;
    virtual uint32_t Size() const = 0;
};

// A list of separately allocated blocks that double in size up to maxBlock,
// so a large message never needs one contiguous reallocation.
class SmartXDRBuffer : public XDRBuffer {
  public:
    static constexpr uint32_t kDefaultInitialBlock = 128;
    static constexpr uint32_t kDefaultMaxBlock = 0x100000;

    explicit SmartXDRBuffer(uint32_t initialBlock = kDefaultInitialBlock,
                            uint32_t maxBlock = kDefaultMaxBlock);
    // Copies only the bytes in use of each block; cleared records are skipped.
    SmartXDRBuffer(const SmartXDRBuffer& other);
    SmartXDRBuffer& operator=(const SmartXDRBuffer&) = delete;
    ~SmartXDRBuffer() override;

    bool Append(const void* data, uint32_t n) override;
    bool AppendZeros(uint32_t n) override;
    bool Read(void* dest, uint32_t offset, uint32_t n) const override;
    bool ReadString(std::string* text, uint32_t offset, uint32_t n) const override;
    bool Write(const void* data, uint32_t offset, uint32_t n) override;
    uint32_t BlockCount() const override;
    uint8_t* BlockData(uint32_t i) const override;
    uint8_t* DetachBlock(uint32_t i) override;
    void FreeBlock(uint32_t i) override;
    uint32_t BlockLength(uint32_t i) const override;
    uint32_t BlockOffset(uint32_t i) const override;
    uint32_t Size() const override { return m_size; }

    uint32_t Capacity() const { return m_capacity; }

  private:
    struct Block {
        uint8_t* data;
        uint32_t capacity;
        uint32_t offset;  // absolute offset of the block's first byte
    };

    uint32_t NextBlockSize(uint32_t needed) const;
    bool EnsureCapacity(uint64_t needed);
    // Index of the last block whose offset is at or before offset.
    uint32_t FindBlock(uint32_t offset) const;
    void CopyIn(uint32_t block, const void* data, uint32_t offset, uint32_t n);

    Block* m_blocks = nullptr;
    uint32_t m_blockCount = 0;
    uint32_t m_blockSlots = 0;
    uint32_t m_size = 0;      // highest offset written plus one
    uint32_t m_capacity = 0;  // sum of the block capacities
    uint32_t m_initialBlock;
    uint32_t m_maxBlock;
};

// One contiguous block, the single-block alternative with the same interface.
class SimpleXDRBuffer : public XDRBuffer {
  public:
    // Both must be positive (0 is taken as 1); initialSize bytes are
    // allocated at once.
    SimpleXDRBuffer(uint32_t initialSize, uint32_t step);
    SimpleXDRBuffer(const SimpleXDRBuffer&) = delete;
    SimpleXDRBuffer& operator=(const SimpleXDRBuffer& other);
    ~SimpleXDRBuffer() override;

    bool Append(const void* data, uint32_t n) override;
    bool AppendZeros(uint32_t n) override;
    bool Read(void* dest, uint32_t offset, uint32_t n) const override;
    bool ReadString(std::string* text, uint32_t offset, uint32_t n) const override;
    bool Write(const void* data, uint32_t offset, uint32_t n) override;
    uint32_t BlockCount() const override;
    uint8_t* BlockData(uint32_t i) const override;
    uint8_t* DetachBlock(uint32_t i) override;
    void FreeBlock(uint32_t i) override;
    uint32_t BlockLength(uint32_t i) const override;
    uint32_t BlockOffset(uint32_t i) const override;
    uint32_t Size() const override { return m_size; }

    uint32_t Capacity() const { return m_capacity; }

  private:
    bool Reserve(uint64_t needed);

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_initialSize;
    uint32_t m_step;
};

class CXDR {
  public:
    static constexpr uint32_t kEncode = 0;
    static constexpr uint32_t kDecode = 1;
    static constexpr uint32_t kNeither = 2;  // every primitive fails

    CXDR() = default;
    // Over caller-owned memory of limit bytes, not growable.
    CXDR(uint32_t mode, void* memory, uint32_t limit);
    // Read-only caller memory: only decoding can succeed.
    CXDR(uint32_t mode, const void* memory, uint32_t limit);
    // Growable: allocates capacity bytes into *memoryOut. Growth may move the
    // memory, so the caller takes the final pointer from GetMemory and frees it.
    CXDR(uint32_t mode, void** memoryOut, uint32_t capacity);
    // Through a buffer; memory and growth are then unused.
    CXDR(uint32_t mode, XDRBuffer* buffer);
    CXDR(const CXDR&) = delete;
    CXDR& operator=(const CXDR&) = delete;
    virtual ~CXDR() = default;  // frees nothing

    uint32_t GetMode() const { return m_mode; }
    bool IsEncoding() const { return m_mode == kEncode; }
    bool IsDecoding() const { return m_mode == kDecode; }
    void* GetMemory() const { return m_memory; }
    XDRBuffer* GetBuffer() const { return m_buffer; }
    uint32_t GetPosition() const { return m_position; }
    // Decoding: the bytes that can still be read (over a buffer, to its size);
    // encoding: the room left before the limit.
    uint32_t GetRemaining() const { return m_mode == kDecode ? Available() : m_limit - m_position; }

    // Byte level, no padding.
    [[nodiscard]] bool PutBytes(const void* data, uint32_t n);
    [[nodiscard]] bool GetBytes(void* dest, uint32_t n);
    [[nodiscard]] bool SkipBytes(uint32_t n);
    [[nodiscard]] bool PutZeros(uint32_t n);

    // u32 / i32: identical on the wire, overloaded by the variable's type.
    [[nodiscard]] bool XdrUInt(uint32_t* value);
    [[nodiscard]] bool XdrUInt(int32_t* value);
    [[nodiscard]] bool XdrInt(int32_t* value);
    [[nodiscard]] bool XdrInt(uint32_t* value);
    [[nodiscard]] bool XdrUShort(uint16_t* value);  // u16 in a word
    [[nodiscard]] bool XdrShort(int16_t* value);    // i16 in a word, sign-extended
    [[nodiscard]] bool XdrUChar(uint8_t* value);    // u8 in a word
    [[nodiscard]] bool XdrChar(char* value);        // char in a word, unsigned
    [[nodiscard]] bool XdrBool(bool* value);
    [[nodiscard]] bool XdrFloat(float* value);
    [[nodiscard]] bool XdrDouble(double* value);
    [[nodiscard]] bool XdrHyper(int64_t* value);
    [[nodiscard]] bool XdrUHyper(uint64_t* value);

    // string<N>: a C text. Decoding reads into *text (room for maxLength + 1
    // bytes) or, when *text is null, into new malloc'ed memory of length + 1
    // bytes that the caller frees. A null text encodes as empty.
    [[nodiscard]] bool XdrStringPadded(char** text, uint32_t maxLength);
    // string: no bound of its own; a decoded length must fit the bytes left.
    [[nodiscard]] bool XdrStringPadded(Morvane::string* text);
    [[nodiscard]] bool XdrStringPadded(std::string* text);
    // pstring: length word and bytes, no padding.
    [[nodiscard]] bool XdrStringPacked(Morvane::string* text);

    // opaque[N]: n bytes then padding; on decode the padding may be absent
    // when the bytes end exactly at the end of the data.
    [[nodiscard]] bool XdrOpaque(void* data, uint32_t n);
    // raw[N]: n bytes, no length, no padding.
    [[nodiscard]] bool XdrBytes(void* data, uint32_t n);

    [[nodiscard]] bool XdrPacked8(uint8_t* value);
    [[nodiscard]] bool XdrPacked8(uint32_t* value);
    [[nodiscard]] bool XdrPackedBool(bool* value);
    [[nodiscard]] bool XdrPacked16(uint16_t* value);
    [[nodiscard]] bool XdrPacked16(uint32_t* value);
    [[nodiscard]] bool XdrPacked24(uint32_t* value);  // bits 24-31 ignored on encode

  private:
    // Bytes that can still be read: to the limit, or to the buffer's size.
    uint32_t Available() const;
    bool Grow(uint32_t n);
    bool Word(uint32_t* word);
    bool Packed(uint32_t* value, uint32_t bytes);
    // Reads a length word that must not exceed the bytes that follow it.
    bool DecodeLength(uint32_t* length);

    uint32_t m_mode = kNeither;
    bool m_growable = false;
    bool m_readOnly = false;
    uint8_t* m_memory = nullptr;
    XDRBuffer* m_buffer = nullptr;
    uint32_t m_position = 0;
    uint32_t m_limit = 0;
};

class CEncodableItem {
  public:
    virtual ~CEncodableItem() = default;
    // An override does not inherit the attribute when called through its own
    // type: one that is (a base's XdrProc from a derived one, a record's from
    // its message) repeats it.
    [[nodiscard]] virtual bool XdrProc(CXDR* xdr) = 0;

    // Into caller memory of *length bytes; on success *length = bytes written,
    // on failure it is left alone.
    [[nodiscard]] bool Encode(void* memory, uint32_t* length);
    // On success *lengthOut = the stream's position; a null stream fails.
    [[nodiscard]] bool EncodeTo(CXDR* stream, uint32_t* lengthOut);
    // Appends to buffer; with withLength the payload is framed by its length
    // as a 4-byte big-endian word. Bytes appended before a failure stay.
    [[nodiscard]] bool EncodeWithLength(XDRBuffer* buffer, bool withLength);
    // Into new malloc'ed memory (512 bytes to start) that *memoryOut receives
    // in every case; with withLength the first 4 bytes hold the length of the
    // rest. On success *lengthOut = the total bytes written.
    [[nodiscard]] bool EncodeToNewBuffer(void** memoryOut, uint32_t* lengthOut, bool withLength);
    // Bytes left over after the last field are ignored.
    [[nodiscard]] bool Decode(const void* data, uint32_t length);
};
