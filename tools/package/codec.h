// The entry codec: LZ77 over a 4096-byte sliding dictionary with static
// Huffman blocks, on memory buffers. The stream has no header, length or end
// code: the package entry's record carries the stored and unpacked lengths.
//
// A block: a 16-bit symbol count, then three code-length tables (T, the
// codes of the C lengths: 5-bit count; C, literals 0-255 and match lengths
// 3-256 as symbols 256-509: 9-bit count; P, the distance classes 0-12:
// 4-bit count), then the symbols. Fields are big-endian bit strings, most
// significant bit first.
//
// The state is process-wide and single-threaded: Compress and Decompress run
// between CodecBegin and CodecEnd, one run at a time.
#pragma once

#include <cstdint>

namespace Morvane {

inline constexpr int kCodecNotOpen = -1;
// Also what Decompress returns for a malformed stream.
inline constexpr int kCodecMalformed = -2;
inline constexpr int kCodecNoMemory = -3;
inline constexpr int kCodecAlreadyOpen = -11;
inline constexpr int kCodecBadArgument = -14;
inline constexpr int kCodecIncompressible = -16;

// Once at the program's start and end; CodecTerm also frees the decoder's
// tables.
void CodecInit();
void CodecTerm();
// 0, kCodecAlreadyOpen, or kCodecNoMemory (nothing stays allocated then).
int CodecBegin();
// 0, or kCodecNotOpen.
int CodecEnd();

// Compresses length bytes into destination, which has room for length bytes.
// The compressed size (1 to length); kCodecIncompressible with a copy of
// source in destination when the data does not shrink; kCodecNotOpen outside
// a run; kCodecBadArgument for a missing buffer or a length below 1.
int Compress(const uint8_t* source, uint8_t* destination, int32_t length);

// Expands stored_length bytes of source into exactly unpacked_length bytes of
// destination; a stream that ends early reads as zero bits. 0;
// kCodecBadArgument for a negative length or a missing buffer; kCodecNoMemory;
// kCodecNotOpen outside a run; kCodecMalformed when a code-length table
// exceeds its alphabet or is no complete prefix code, or a single-symbol
// table names a symbol outside it. A reference before the first output byte
// reads zero bytes.
int Decompress(const uint8_t* source, uint8_t* destination, int32_t unpacked_length,
               int32_t stored_length);

// The code lengths that the block writer gives count symbols of the given
// frequencies (count at most 510), for the tests of the length limit.
void CodecCodeLengthsForTest(int count, const uint16_t* frequencies, uint8_t* lengths);

}  // namespace Morvane
