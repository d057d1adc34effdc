#include "tools/package/codec.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace Morvane {

namespace {

constexpr int kDicBits = 12;
constexpr int kDicSize = 1 << kDicBits;  // 4096
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;
constexpr int kNC = 255 + kMaxMatch + 2 - kThreshold;  // 510
constexpr int kNP = kDicBits + 1;                      // 13
constexpr int kNT = 16 + 3;                            // 19
constexpr int kTBits = 5;
constexpr int kCBits = 9;
constexpr int kPBits = 4;
constexpr int kMaxCodeLength = 16;
constexpr int kTextSize = 2 * kDicSize + kMaxMatch;                  // 8448
constexpr int kMaxHash = 3 * kDicSize + (kDicSize / 512 + 1) * 255;  // 14583
constexpr int kNodeArray = kDicSize + 256;                           // 4352
constexpr uint16_t kNil = 0;
// Set on a node's position while the newest position below it may still have
// to be carried up to its parent.
constexpr uint16_t kPercolate = 0x8000;
constexpr uint32_t kSymbolBufferSize = 16384;
constexpr uint32_t kSymbolBufferFloor = 4096;

// ---- Huffman code construction, shared by the writer's three tables ----

struct TreeBuilder {
    int n = 0;
    int heap_size = 0;
    int16_t heap[kNC + 1];
    uint16_t* freq = nullptr;
    uint16_t* sort = nullptr;
    uint8_t* len = nullptr;
    uint16_t len_count[kMaxCodeLength + 1];
    uint16_t left[2 * kNC - 1];
    uint16_t right[2 * kNC - 1];

    void CountLengths(int node, int depth) {
        if (node < n) {
            ++len_count[depth < kMaxCodeLength ? depth : kMaxCodeLength];
        } else {
            CountLengths(left[node], depth + 1);
            CountLengths(right[node], depth + 1);
        }
    }

    void MakeLengths(int root) {
        for (int i = 0; i <= kMaxCodeLength; ++i) len_count[i] = 0;
        CountLengths(root, 0);
        uint32_t sum = 0;
        for (int i = kMaxCodeLength; i > 0; --i) sum += uint32_t(len_count[i]) << (16 - i);
        // Leaves cut to depth 16 overfill the code: move leaves down until it is
        // complete again.
        while (sum != (1u << 16)) {
            --len_count[kMaxCodeLength];
            for (int i = kMaxCodeLength - 1; i > 0; --i) {
                if (len_count[i] != 0) {
                    --len_count[i];
                    len_count[i + 1] += 2;
                    break;
                }
            }
            --sum;
        }
        uint16_t* at = sort;
        for (int i = kMaxCodeLength; i > 0; --i) {
            for (int k = len_count[i]; k > 0; --k) len[*at++] = static_cast<uint8_t>(i);
        }
    }

    void DownHeap(int i) {
        int k = heap[i];
        int j;
        while ((j = 2 * i) <= heap_size) {
            if (j < heap_size && freq[heap[j]] > freq[heap[j + 1]]) ++j;
            if (freq[k] <= freq[heap[j]]) break;
            heap[i] = heap[j];
            i = j;
        }
        heap[i] = static_cast<int16_t>(k);
    }

    void MakeCodes(int count, const uint8_t* lengths, uint16_t* codes) {
        uint16_t start[kMaxCodeLength + 2];
        start[1] = 0;
        for (int i = 1; i <= kMaxCodeLength; ++i)
            start[i + 1] = static_cast<uint16_t>((start[i] + len_count[i]) << 1);
        for (int i = 0; i < count; ++i) codes[i] = start[lengths[i]]++;
    }

    // freq has room for 2 * count - 1 entries. Returns the root: below count it
    // is the only symbol used (0 when none is), which takes length 0.
    int Make(int count, uint16_t* frequencies, uint8_t* lengths, uint16_t* codes) {
        n = count;
        freq = frequencies;
        len = lengths;
        int avail = n;
        heap_size = 0;
        heap[1] = 0;
        for (int i = 0; i < n; ++i) {
            len[i] = 0;
            if (freq[i] != 0) heap[++heap_size] = static_cast<int16_t>(i);
        }
        if (heap_size < 2) {
            codes[heap[1]] = 0;
            return heap[1];
        }
        for (int i = heap_size / 2; i >= 1; --i) DownHeap(i);
        sort = codes;
        int k;
        do {
            int i = heap[1];
            if (i < n) *sort++ = static_cast<uint16_t>(i);
            heap[1] = heap[heap_size--];
            DownHeap(1);
            int j = heap[1];
            if (j < n) *sort++ = static_cast<uint16_t>(j);
            k = avail++;
            freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
            heap[1] = static_cast<int16_t>(k);
            DownHeap(1);
            left[k] = static_cast<uint16_t>(i);
            right[k] = static_cast<uint16_t>(j);
        } while (heap_size > 1);
        sort = codes;
        MakeLengths(k);
        MakeCodes(count, lengths, codes);
        return k;
    }
};

// ---- Encoder ----

struct Encoder {
    // Match finder (a suffix tree of the dictionary, children found by hash).
    uint8_t text[kTextSize];
    uint8_t level[kNodeArray];
    uint8_t child_count[kNodeArray];
    uint16_t position[kNodeArray];
    uint16_t parent[2 * kDicSize];
    uint16_t prev[2 * kDicSize];
    uint16_t next[kMaxHash + 1];
    int pos = 0;
    int match_length = 0;
    int match_position = 0;
    int avail = 0;
    int remainder = 0;

    // Input and output of the run.
    const uint8_t* source = nullptr;
    int32_t source_length = 0;
    int32_t read_so_far = 0;
    uint8_t* destination = nullptr;
    int32_t written = 0;
    bool unpackable = false;
    uint32_t bit_buffer = 0;
    int bits_free = 8;

    // Symbols of the block being gathered.
    uint8_t* buffer = nullptr;
    uint32_t buffer_size = 0;
    uint32_t output_pos = 0;
    uint32_t flag_pos = 0;
    uint32_t output_mask = 0;
    uint16_t c_freq[2 * kNC - 1];
    uint16_t p_freq[2 * kNP - 1];
    uint16_t t_freq[2 * kNT - 1];
    uint8_t c_len[kNC];
    uint16_t c_code[kNC];
    uint8_t pt_len[kNT];  // T, then P, lengths
    uint16_t pt_code[kNT];
    TreeBuilder tree;

    static int Hash(int node, int c) { return node + (c << (kDicBits - 9)) + 2 * kDicSize; }

    int ReadInput(uint8_t* into, int want) {
        int n = source_length - read_so_far;
        if (n > want) n = want;
        if (n > 0) {
            memcpy(into, source + read_so_far, static_cast<size_t>(n));
            read_so_far += n;
        } else {
            n = 0;
        }
        return n;
    }

    void EmitByte(uint8_t byte) {
        if (written < read_so_far) {
            destination[written++] = byte;
        } else {
            unpackable = true;
        }
    }

    // The low n bits of x.
    void PutBits(int n, uint32_t x) {
        while (n > 0) {
            int take = n < bits_free ? n : bits_free;
            n -= take;
            bit_buffer |= ((x >> n) & ((1u << take) - 1)) << (bits_free - take);
            bits_free -= take;
            if (bits_free == 0) {
                EmitByte(static_cast<uint8_t>(bit_buffer));
                bit_buffer = 0;
                bits_free = 8;
            }
        }
    }

    void InitSlide() {
        for (int i = kDicSize; i <= kDicSize + 255; ++i) {
            level[i] = 1;
            position[i] = kNil;
        }
        for (int i = kDicSize; i < 2 * kDicSize; ++i) parent[i] = kNil;
        avail = 1;
        for (int i = 1; i < kDicSize - 1; ++i) next[i] = static_cast<uint16_t>(i + 1);
        next[kDicSize - 1] = kNil;
        for (int i = 2 * kDicSize; i <= kMaxHash; ++i) next[i] = kNil;
    }

    int Child(int q, int c) {
        int r = next[Hash(q, c)];
        parent[kNil] = static_cast<uint16_t>(q);  // the walk's sentinel
        while (parent[r] != q) r = next[r];
        return r;
    }

    void MakeChild(int q, int c, int r) {
        int h = Hash(q, c);
        int t = next[h];
        next[h] = static_cast<uint16_t>(r);
        next[r] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(r);
        prev[r] = static_cast<uint16_t>(h);
        parent[r] = static_cast<uint16_t>(q);
        ++child_count[q];
    }

    void Split(int old) {
        int fresh = avail;
        avail = next[fresh];
        child_count[fresh] = 0;
        int t = prev[old];
        prev[fresh] = static_cast<uint16_t>(t);
        next[t] = static_cast<uint16_t>(fresh);
        t = next[old];
        next[fresh] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(fresh);
        parent[fresh] = parent[old];
        level[fresh] = static_cast<uint8_t>(match_length);
        position[fresh] = static_cast<uint16_t>(pos);
        MakeChild(fresh, text[match_position + match_length], old);
        MakeChild(fresh, text[pos + match_length], pos);
    }

    void InsertNode() {
        int q, r;
        if (match_length >= 4) {
            --match_length;
            r = (match_position + 1) | kDicSize;
            while ((q = parent[r]) == kNil) r = next[r];
            while (level[q] >= match_length) {
                r = q;
                q = parent[q];
            }
            int t = q;
            while (position[t] & kPercolate) {
                position[t] = static_cast<uint16_t>(pos);
                t = parent[t];
            }
            if (t < kDicSize) position[t] = static_cast<uint16_t>(pos | kPercolate);
        } else {
            q = text[pos] + kDicSize;
            int c = text[pos + 1];
            if ((r = Child(q, c)) == kNil) {
                MakeChild(q, c, pos);
                match_length = 1;
                return;
            }
            match_length = 2;
        }
        for (;;) {
            int j;
            if (r >= kDicSize) {
                j = kMaxMatch;
                match_position = r;
            } else {
                j = level[r];
                match_position = position[r] & ~kPercolate;
            }
            if (match_position >= pos) match_position -= kDicSize;
            const uint8_t* t1 = &text[pos + match_length];
            const uint8_t* t2 = &text[match_position + match_length];
            while (match_length < j) {
                if (*t1 != *t2) {
                    Split(r);
                    return;
                }
                ++match_length;
                ++t1;
                ++t2;
            }
            if (match_length >= kMaxMatch) break;
            position[r] = static_cast<uint16_t>(pos);
            q = r;
            if ((r = Child(q, *t1)) == kNil) {
                MakeChild(q, *t1, pos);
                return;
            }
            ++match_length;
        }
        // A leaf as long as the longest match: the new position takes its place.
        int t = prev[r];
        prev[pos] = static_cast<uint16_t>(t);
        next[t] = static_cast<uint16_t>(pos);
        t = next[r];
        next[pos] = static_cast<uint16_t>(t);
        prev[t] = static_cast<uint16_t>(pos);
        parent[pos] = static_cast<uint16_t>(q);
        parent[r] = kNil;
        next[r] = static_cast<uint16_t>(pos);  // how the shortcut above finds its successor
    }

    void DeleteNode() {
        if (parent[pos] == kNil) return;
        int r = prev[pos];
        int s = next[pos];
        next[r] = static_cast<uint16_t>(s);
        prev[s] = static_cast<uint16_t>(r);
        r = parent[pos];
        parent[pos] = kNil;
        if (r >= kDicSize || --child_count[r] > 1) return;
        int t = position[r] & ~kPercolate;
        if (t >= pos) t -= kDicSize;
        s = t;
        int q = parent[r];
        int u;
        while ((u = position[q]) & kPercolate) {
            u &= ~kPercolate;
            if (u >= pos) u -= kDicSize;
            if (u > s) s = u;
            position[q] = static_cast<uint16_t>(s | kDicSize);
            q = parent[q];
        }
        if (q < kDicSize) {
            if (u >= pos) u -= kDicSize;
            if (u > s) s = u;
            position[q] = static_cast<uint16_t>(s | kDicSize | kPercolate);
        }
        s = Child(r, text[t + level[r]]);
        t = prev[s];
        u = next[s];
        next[t] = static_cast<uint16_t>(u);
        prev[u] = static_cast<uint16_t>(t);
        t = prev[r];
        next[t] = static_cast<uint16_t>(s);
        prev[s] = static_cast<uint16_t>(t);
        t = next[r];
        prev[t] = static_cast<uint16_t>(s);
        next[s] = static_cast<uint16_t>(t);
        parent[s] = parent[r];
        parent[r] = kNil;
        next[r] = static_cast<uint16_t>(avail);
        avail = r;
    }

    void GetNextMatch() {
        --remainder;
        if (++pos == 2 * kDicSize) {
            memmove(&text[0], &text[kDicSize], kDicSize + kMaxMatch);
            remainder += ReadInput(&text[kDicSize + kMaxMatch], kDicSize);
            pos = kDicSize;
        }
        DeleteNode();
        InsertNode();
    }

    // ---- Block writer ----

    void CountTFreq() {
        for (int i = 0; i < kNT; ++i) t_freq[i] = 0;
        int n = kNC;
        while (n > 0 && c_len[n - 1] == 0) --n;
        int i = 0;
        while (i < n) {
            int k = c_len[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && c_len[i] == 0) {
                    ++i;
                    ++count;
                }
                if (count <= 2) {
                    t_freq[0] = static_cast<uint16_t>(t_freq[0] + count);
                } else if (count <= 18) {
                    ++t_freq[1];
                } else if (count == 19) {
                    ++t_freq[0];
                    ++t_freq[1];
                } else {
                    ++t_freq[2];
                }
            } else {
                ++t_freq[k + 2];
            }
        }
    }

    void WritePtLen(int n, int nbit, int special) {
        while (n > 0 && pt_len[n - 1] == 0) --n;
        PutBits(nbit, static_cast<uint32_t>(n));
        int i = 0;
        while (i < n) {
            int k = pt_len[i++];
            if (k <= 6) {
                PutBits(3, static_cast<uint32_t>(k));
            } else {
                PutBits(k - 3, (1u << (k - 3)) - 2);
            }
            if (i == special) {
                while (i < 6 && pt_len[i] == 0) ++i;
                PutBits(2, static_cast<uint32_t>(i - 3) & 3);
            }
        }
    }

    void WriteCLen() {
        int n = kNC;
        while (n > 0 && c_len[n - 1] == 0) --n;
        PutBits(kCBits, static_cast<uint32_t>(n));
        int i = 0;
        while (i < n) {
            int k = c_len[i++];
            if (k == 0) {
                int count = 1;
                while (i < n && c_len[i] == 0) {
                    ++i;
                    ++count;
                }
                if (count <= 2) {
                    for (k = 0; k < count; ++k) PutBits(pt_len[0], pt_code[0]);
                } else if (count <= 18) {
                    PutBits(pt_len[1], pt_code[1]);
                    PutBits(4, static_cast<uint32_t>(count - 3));
                } else if (count == 19) {
                    PutBits(pt_len[0], pt_code[0]);
                    PutBits(pt_len[1], pt_code[1]);
                    PutBits(4, 15);
                } else {
                    PutBits(pt_len[2], pt_code[2]);
                    PutBits(kCBits, static_cast<uint32_t>(count - 20));
                }
            } else {
                PutBits(pt_len[k + 2], pt_code[k + 2]);
            }
        }
    }

    void EncodeC(int c) { PutBits(c_len[c], c_code[c]); }

    void EncodeP(uint32_t p) {
        int c = 0;
        for (uint32_t q = p; q != 0; q >>= 1) ++c;
        PutBits(pt_len[c], pt_code[c]);
        if (c > 1) PutBits(c - 1, p & (0xFFFFu >> (17 - c)));
    }

    void SendBlock() {
        int root = tree.Make(kNC, c_freq, c_len, c_code);
        uint32_t size = c_freq[root];
        PutBits(16, size);
        if (root >= kNC) {
            CountTFreq();
            root = tree.Make(kNT, t_freq, pt_len, pt_code);
            if (root >= kNT) {
                WritePtLen(kNT, kTBits, 3);
            } else {
                PutBits(kTBits, 0);
                PutBits(kTBits, static_cast<uint32_t>(root));
            }
            WriteCLen();
        } else {
            PutBits(kTBits, 0);
            PutBits(kTBits, 0);
            PutBits(kCBits, 0);
            PutBits(kCBits, static_cast<uint32_t>(root));
        }
        root = tree.Make(kNP, p_freq, pt_len, pt_code);
        if (root >= kNP) {
            WritePtLen(kNP, kPBits, -1);
        } else {
            PutBits(kPBits, 0);
            PutBits(kPBits, static_cast<uint32_t>(root));
        }
        uint32_t at = 0;
        uint32_t flags = 0;
        for (uint32_t i = 0; i < size; ++i) {
            if (i % 8 == 0) {
                flags = buffer[at++];
            } else {
                flags <<= 1;
            }
            if (flags & 0x80) {
                EncodeC(buffer[at++] + 256);
                uint32_t k = uint32_t(buffer[at]) << 8 | buffer[at + 1];
                at += 2;
                EncodeP(k);
            } else {
                EncodeC(buffer[at++]);
            }
            if (unpackable) return;
        }
        for (int i = 0; i < kNC; ++i) c_freq[i] = 0;
        for (int i = 0; i < kNP; ++i) p_freq[i] = 0;
    }

    // c: a literal byte, or a length symbol (256 + length - 3) with distance
    // field p.
    void Output(uint32_t c, uint32_t p) {
        if ((output_mask >>= 1) == 0) {
            output_mask = 0x80;
            if (output_pos >= buffer_size - 3 * 8) {
                SendBlock();
                if (unpackable) return;
                output_pos = 0;
            }
            flag_pos = output_pos++;
            buffer[flag_pos] = 0;
        }
        buffer[output_pos++] = static_cast<uint8_t>(c);
        ++c_freq[c];
        if (c >= 256) {
            buffer[flag_pos] = static_cast<uint8_t>(buffer[flag_pos] | output_mask);
            buffer[output_pos++] = static_cast<uint8_t>(p >> 8);
            buffer[output_pos++] = static_cast<uint8_t>(p);
            int k = 0;
            for (; p != 0; p >>= 1) ++k;
            ++p_freq[k];
        }
    }

    int Run(const uint8_t* in, uint8_t* out, int32_t length) {
        source = in;
        source_length = length;
        read_so_far = 0;
        destination = out;
        written = 0;
        unpackable = false;
        bit_buffer = 0;
        bits_free = 8;
        output_pos = 0;
        flag_pos = 0;
        output_mask = 0;
        for (int i = 0; i < kNC; ++i) c_freq[i] = 0;
        for (int i = 0; i < kNP; ++i) p_freq[i] = 0;
        // Bytes past the input are compared but never matched: keep them fixed.
        memset(text, 0, sizeof text);
        memset(child_count, 0, sizeof child_count);
        InitSlide();

        remainder = ReadInput(&text[kDicSize], kDicSize + kMaxMatch);
        match_length = 0;
        pos = kDicSize;
        InsertNode();
        if (match_length > remainder) match_length = remainder;
        while (remainder > 0 && !unpackable) {
            int last_length = match_length;
            int last_position = match_position;
            GetNextMatch();
            if (match_length > remainder) match_length = remainder;
            if (match_length > last_length || last_length < kThreshold) {
                Output(text[pos - 1], 0);
            } else {
                Output(static_cast<uint32_t>(last_length + (256 - kThreshold)),
                       static_cast<uint32_t>(pos - last_position - 2) & (kDicSize - 1));
                while (--last_length > 0) GetNextMatch();
                if (match_length > remainder) match_length = remainder;
            }
        }
        if (!unpackable) {
            SendBlock();
            if (bits_free < 8) PutBits(bits_free, 0);
        }
        if (unpackable) {
            memcpy(out, in, static_cast<size_t>(length));
            return kCodecIncompressible;
        }
        return written;
    }
};

// ---- Decoder ----

struct Decoder {
    const uint8_t* source = nullptr;
    int32_t source_left = 0;
    uint32_t window = 0;  // the next bits, most significant first
    int window_bits = 0;
    uint16_t block_left = 0;
    uint8_t c_len[kNC];
    uint8_t pt_len[kNT];  // T lengths, then P lengths
    uint16_t c_table[4096];
    uint16_t pt_table[256];
    uint16_t left[2 * kNC - 1];
    uint16_t right[2 * kNC - 1];
    int match_left = 0;
    int match_from = 0;

    void Fill() {
        while (window_bits <= 24) {
            uint32_t byte = 0;
            if (source_left > 0) {
                byte = *source++;
                --source_left;
            }
            window |= byte << (24 - window_bits);
            window_bits += 8;
        }
    }

    uint32_t Peek16() {
        Fill();
        return window >> 16;
    }

    void Skip(int n) {
        Fill();
        window <<= n;
        window_bits -= n;
    }

    uint32_t GetBits(int n) {
        if (n == 0) return 0;
        Fill();
        uint32_t x = window >> (32 - n);
        window <<= n;
        window_bits -= n;
        return x;
    }

    // The direct table of table_bits over the lengths, with a tree below it
    // for longer codes; false unless the lengths form a complete prefix code.
    bool MakeTable(int count, const uint8_t* lengths, int table_bits, uint16_t* table) {
        uint32_t counts[kMaxCodeLength + 1] = {};
        for (int i = 0; i < count; ++i) ++counts[lengths[i]];
        uint32_t start[kMaxCodeLength + 2];
        start[1] = 0;
        for (int i = 1; i <= kMaxCodeLength; ++i) start[i + 1] = start[i] + (counts[i] << (16 - i));
        if (start[kMaxCodeLength + 1] != (1u << 16)) return false;

        int jut = 16 - table_bits;
        uint32_t weight[kMaxCodeLength + 1];
        for (int i = 1; i <= table_bits; ++i) {
            start[i] >>= jut;
            weight[i] = 1u << (table_bits - i);
        }
        for (int i = table_bits + 1; i <= kMaxCodeLength; ++i) weight[i] = 1u << (16 - i);
        for (int i = 0; i < (1 << table_bits); ++i) table[i] = 0;

        int avail = count;
        uint32_t mask = 1u << (15 - table_bits);
        for (int ch = 0; ch < count; ++ch) {
            int len = lengths[ch];
            if (len == 0) continue;
            uint32_t next_code = start[len] + weight[len];
            if (len <= table_bits) {
                for (uint32_t i = start[len]; i < next_code; ++i)
                    table[i] = static_cast<uint16_t>(ch);
            } else {
                uint32_t k = start[len];
                uint16_t* p = &table[k >> jut];
                for (int i = len - table_bits; i > 0; --i) {
                    if (*p == 0) {
                        left[avail] = right[avail] = 0;
                        *p = static_cast<uint16_t>(avail++);
                    }
                    p = (k & mask) ? &right[*p] : &left[*p];
                    k <<= 1;
                }
                *p = static_cast<uint16_t>(ch);
            }
            start[len] = next_code;
        }
        return true;
    }

    // One code length of the T or P table; 0 when it is longer than a code
    // may be.
    int ReadLength() {
        int c = static_cast<int>(GetBits(3));
        if (c == 7) {
            while (GetBits(1) == 1) {
                if (++c > kMaxCodeLength) return -1;
            }
        }
        return c;
    }

    bool ReadPtLen(int alphabet, int nbit, int special) {
        int n = static_cast<int>(GetBits(nbit));
        if (n == 0) {
            int c = static_cast<int>(GetBits(nbit));
            if (c >= alphabet) return false;
            for (int i = 0; i < alphabet; ++i) pt_len[i] = 0;
            for (int i = 0; i < 256; ++i) pt_table[i] = static_cast<uint16_t>(c);
            return true;
        }
        if (n > alphabet) return false;
        int i = 0;
        while (i < n) {
            int c = ReadLength();
            if (c < 0) return false;
            pt_len[i++] = static_cast<uint8_t>(c);
            if (i == special) {
                int zeros = static_cast<int>(GetBits(2));
                if (i + zeros > alphabet) return false;
                while (--zeros >= 0) pt_len[i++] = 0;
            }
        }
        while (i < alphabet) pt_len[i++] = 0;
        return MakeTable(alphabet, pt_len, 8, pt_table);
    }

    int DecodeT() {
        uint32_t bits = Peek16();
        int c = pt_table[bits >> 8];
        uint32_t mask = 1u << 7;
        while (c >= kNT) {
            c = (bits & mask) ? right[c] : left[c];
            mask >>= 1;
        }
        Skip(pt_len[c]);
        return c;
    }

    bool ReadCLen() {
        int n = static_cast<int>(GetBits(kCBits));
        if (n == 0) {
            int c = static_cast<int>(GetBits(kCBits));
            if (c >= kNC) return false;
            for (int i = 0; i < kNC; ++i) c_len[i] = 0;
            for (int i = 0; i < 4096; ++i) c_table[i] = static_cast<uint16_t>(c);
            return true;
        }
        if (n > kNC) return false;
        int i = 0;
        while (i < n) {
            int c = DecodeT();
            if (c <= 2) {
                int zeros = c == 0   ? 1
                            : c == 1 ? static_cast<int>(GetBits(4)) + 3
                                     : static_cast<int>(GetBits(kCBits)) + 20;
                if (i + zeros > kNC) return false;
                while (--zeros >= 0) c_len[i++] = 0;
            } else {
                c_len[i++] = static_cast<uint8_t>(c - 2);
            }
        }
        while (i < kNC) c_len[i++] = 0;
        return MakeTable(kNC, c_len, 12, c_table);
    }

    // The next C symbol, or -1 when a block header is malformed.
    int DecodeC() {
        if (block_left == 0) {
            block_left = static_cast<uint16_t>(GetBits(16));
            if (!ReadPtLen(kNT, kTBits, 3) || !ReadCLen() || !ReadPtLen(kNP, kPBits, -1)) return -1;
        }
        --block_left;
        uint32_t bits = Peek16();
        int j = c_table[bits >> 4];
        uint32_t mask = 1u << 3;
        while (j >= kNC) {
            j = (bits & mask) ? right[j] : left[j];
            mask >>= 1;
        }
        Skip(c_len[j]);
        return j;
    }

    int DecodeP() {
        uint32_t bits = Peek16();
        int j = pt_table[bits >> 8];
        uint32_t mask = 1u << 7;
        while (j >= kNP) {
            j = (bits & mask) ? right[j] : left[j];
            mask >>= 1;
        }
        Skip(pt_len[j]);
        if (j != 0) j = (1 << (j - 1)) + static_cast<int>(GetBits(j - 1));
        return j;
    }

    // count bytes into piece (the window, from index 0); false on a malformed
    // block.
    bool DecodePiece(int count, uint8_t* piece) {
        int r = 0;
        while (r < count) {
            if (match_left > 0) {
                piece[r++] = piece[match_from];
                match_from = (match_from + 1) & (kDicSize - 1);
                --match_left;
                continue;
            }
            int c = DecodeC();
            if (c < 0) return false;
            if (c < 256) {
                piece[r++] = static_cast<uint8_t>(c);
            } else {
                match_left = c - (256 - kThreshold);
                match_from = (r - DecodeP() - 1) & (kDicSize - 1);
            }
        }
        return true;
    }
};

struct CodecState {
    Encoder* encoder = nullptr;  // while a run is open
    Decoder* decoder = nullptr;  // made by the first Decompress, kept to CodecTerm
};

CodecState g_codec;

}  // namespace

void CodecCodeLengthsForTest(int count, const uint16_t* frequencies, uint8_t* lengths) {
    if (count < 1 || count > kNC) return;
    auto tree = std::make_unique<TreeBuilder>();
    uint16_t freq[2 * kNC - 1] = {};
    uint16_t codes[kNC];
    memcpy(freq, frequencies, sizeof(uint16_t) * size_t(count));
    tree->Make(count, freq, lengths, codes);
}

void CodecInit() {}

void CodecTerm() {
    CodecEnd();
    delete g_codec.decoder;
    g_codec.decoder = nullptr;
}

int CodecBegin() {
    if (g_codec.encoder != nullptr) return kCodecAlreadyOpen;
    auto* encoder = new (std::nothrow) Encoder;
    if (encoder == nullptr) return kCodecNoMemory;
    uint32_t size = kSymbolBufferSize;
    while ((encoder->buffer = static_cast<uint8_t*>(malloc(size))) == nullptr) {
        size = size / 10 * 9;
        if (size < kSymbolBufferFloor) {
            delete encoder;
            return kCodecNoMemory;
        }
    }
    encoder->buffer_size = size;
    g_codec.encoder = encoder;
    return 0;
}

int CodecEnd() {
    if (g_codec.encoder == nullptr) return kCodecNotOpen;
    free(g_codec.encoder->buffer);
    delete g_codec.encoder;
    g_codec.encoder = nullptr;
    return 0;
}

int Compress(const uint8_t* source, uint8_t* destination, int32_t length) {
    if (g_codec.encoder == nullptr) return kCodecNotOpen;
    if (source == nullptr || destination == nullptr || length < 1) return kCodecBadArgument;
    return g_codec.encoder->Run(source, destination, length);
}

int Decompress(const uint8_t* source, uint8_t* destination, int32_t unpacked_length,
               int32_t stored_length) {
    if (unpacked_length < 0 || stored_length < 0) return kCodecBadArgument;
    if (g_codec.encoder == nullptr) return kCodecNotOpen;
    if ((destination == nullptr && unpacked_length > 0) || (source == nullptr && stored_length > 0))
        return kCodecBadArgument;
    if (g_codec.decoder == nullptr) {
        g_codec.decoder = new (std::nothrow) Decoder;
        if (g_codec.decoder == nullptr) return kCodecNoMemory;
    }
    auto* piece = static_cast<uint8_t*>(calloc(kDicSize, 1));
    if (piece == nullptr) return kCodecNoMemory;
    Decoder& d = *g_codec.decoder;
    d.source = source;
    d.source_left = stored_length;
    d.window = 0;
    d.window_bits = 0;
    d.block_left = 0;
    d.match_left = 0;
    d.match_from = 0;
    int result = 0;
    for (int32_t done = 0; done < unpacked_length;) {
        int n = unpacked_length - done < kDicSize ? unpacked_length - done : kDicSize;
        if (!d.DecodePiece(n, piece)) {
            result = kCodecMalformed;
            break;
        }
        memcpy(destination + done, piece, static_cast<size_t>(n));
        done += n;
    }
    free(piece);
    return result;
}

}  // namespace Morvane
