extern "C" {
#include "kernel/fpga/fpga_dma.h"

#include "kernel/fpga/fpga.h"
}

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/kapi_user.h"

namespace Kapi = Morvane::Kapi;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies raw memory into a vector, so that a whole descriptor or frame can be compared with an
// expected byte string in one expectation.
Bytes At(const void* at, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(at);
    return Bytes(p, p + n);
}

// Builds expected words in the descriptor's own byte order, independently of the kapi accessors:
// Be(0x0608) is 00 00 06 08.
Bytes Be(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The bytes count up from the seed and wrap after 255, so frames with different seeds differ even
// when they have the same length.
Bytes Frame(size_t n, uint8_t seed) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(seed + i);
    return out;
}

// A write() record: length, the 6-byte header the driver drops, the frame.
Bytes Record(const Bytes& frame) {
    // The length word counts the header and the frame but not itself: a 5-byte frame gives the
    // length 11 and a record of 4 + 6 + 5 = 15 bytes.
    return Cat({Be(uint32_t(frame.size() + 6)), {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5}, frame});
}

uint32_t Word(const fpga_dma_ring* ring, uint32_t i, int w) {
    return fpga_bd_get(&ring->bds[i], w);
}
void SetWord(fpga_dma_ring* ring, uint32_t i, int w, uint32_t v) {
    fpga_bd_put(&ring->bds[i], w, v);
}

// Plays the FPGA's part by hand: Fill and Send write the words the hardware would write, and the
// tests then check how the driver's ring functions react. Nothing runs concurrently, so each
// descriptor changes only when a test or a driver call changes it.
class FpgaDmaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Kapi::Reset();
        loopback = 0;
        // These counters and the send hook are globals that outlive a test, and the tests compare
        // them with exact values, so each test has to start from zero.
        fpga_rx_aggr = fpga_rx_sync = fpga_tx_sync = 0;
        fpga_fp_send = nullptr;
        // The FPGA's BAR 0 in the PCI window, and the dma-sync word of the trailer.
        base_pci_pointer = {};
        // The word at offset 8 of this window is what the driver appends to sent frames; the
        // transmit tests look for 0x11223344 as 44 33 22 11.
        base_pci_pointer.bus = 0x48000000;
        Kapi::SetPciWord(0x48000008, 0x11223344);
        ASSERT_EQ(fpga_dma_init(1536, 1536), 0);
    }
    void TearDown() override { fpga_dma_exit(); }

    // The FPGA fills receive descriptor i at the address in word 3.
    static void Fill(fpga_dma_ring* ring, uint32_t i, const Bytes& frame, uint32_t length = 0) {
        const uint32_t bus = Word(ring, i, FPGA_BDW_ADDR_B);
        uint8_t* buffer = Kapi::Bus(bus, fpga_dma_rx_mtu);
        // A fatal assertion here leaves only Fill, not the test that called it.
        ASSERT_NE(buffer, nullptr) << "descriptor " << i << " holds no mapped buffer";
        memcpy(buffer, frame.data(), frame.size());
        // Word 2 repeats the address in word 3, which the reader takes as agreement. A test that
        // wants a mismatch overwrites word 2 after Fill.
        SetWord(ring, i, FPGA_BDW_ADDR_A, bus);
        // A length of 0 means the frame's real size. Any other value is reported as it stands, so
        // a descriptor can claim 5000 bytes while only 8 were written.
        SetWord(ring, i, FPGA_BDW_LENGTH, length ? length : uint32_t(frame.size()));
        // The done bit is ORed in, so loaded, go and the last descriptor's wrap bit survive.
        SetWord(ring, i, FPGA_BDW_STATUS, Word(ring, i, FPGA_BDW_STATUS) | FPGA_BD_DONE);
    }

    // The FPGA takes transmit descriptor i: the frame and its trailer, then
    // word 3 written back and the done bit.
    static Bytes Send(fpga_dma_ring* ring, uint32_t i, uint32_t write_back = 0) {
        const uint32_t length = Word(ring, i, FPGA_BDW_LENGTH);
        const uint32_t bus = Word(ring, i, FPGA_BDW_ADDR_A);
        // The frame is padded to a multiple of 4 and followed by the 4-byte trailer: a length of 5
        // gives 8 + 4 = 12 bytes, all of which must lie in mapped memory.
        const uint8_t* buffer = Kapi::Bus(bus, ((length + 3) & ~3u) + 4);
        EXPECT_NE(buffer, nullptr);
        if (!buffer) return {};
        // Cleaning compares this word with the address that was handed over. By default the two
        // agree; a non-zero write_back makes them differ.
        SetWord(ring, i, FPGA_BDW_ADDR_B, write_back ? write_back : bus);
        SetWord(ring, i, FPGA_BDW_STATUS, Word(ring, i, FPGA_BDW_STATUS) | FPGA_BD_DONE);
        return At(buffer, ((length + 3) & ~3u) + 4);
    }

    // Only the two caches, empty, may remain.
    static void ExpectOnlyCaches() {
        std::vector<std::string> left = Kapi::Leftovers();
        EXPECT_EQ(left,
                  (std::vector<std::string>{"cache fpga_tx_cache 0", "cache fpga_rx_cache 0"}));
    }
};

// Each cache size is the next multiple of 8 strictly above the requested MTU: 1536 gives 1544,
// 1000 gives 1008 and 1503 gives 1504.
TEST_F(FpgaDmaTest, CachesAreSizedFromTheMtuAndAFailedInitLeavesNone) {
    EXPECT_EQ(fpga_dma_rx_mtu, 1544u);
    EXPECT_EQ(fpga_dma_tx_mtu, 1544u);
    fpga_dma_exit();
    EXPECT_TRUE(Kapi::Leftovers().empty());
    // Initialisation makes one counted call for each cache. When the second fails, the cache
    // already created must be gone as well.
    for (int n : {1, 2}) {
        Kapi::FailCall(n);
        EXPECT_EQ(fpga_dma_init(1536, 1536), -ENOMEM) << n;
        EXPECT_TRUE(Kapi::Leftovers().empty()) << n;
    }
    // This also leaves a valid pair of caches for TearDown to destroy.
    EXPECT_EQ(fpga_dma_init(1000, 1503), 0);
    EXPECT_EQ(fpga_dma_rx_mtu, 1008u);
    EXPECT_EQ(fpga_dma_tx_mtu, 1504u);
}

// An armed receive descriptor has loaded and go set (0x09), the full buffer size 1544 (0x0608) as
// its length, zero in word 2 and the buffer's bus address in word 3. The last one adds wrap,
// giving 0x0b.
TEST_F(FpgaDmaTest, ReceiveRingIsArmedWordForWord) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 3);
    ASSERT_NE(ring, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t bus = Word(ring, i, FPGA_BDW_ADDR_B);
        EXPECT_NE(bus, 0u);
        // Translating the bus address back must give the pointer in the buffer table, otherwise
        // the reader would copy from a buffer the FPGA never filled.
        EXPECT_EQ(Kapi::Bus(bus, 1544), ring->buffers[i].rx);
        EXPECT_EQ(At(&ring->bds[i], 16),
                  Cat({Be(i == 2 ? 0x0b : 0x09), {0x00, 0x00, 0x06, 0x08}, Be(0), Be(bus)}));
    }
    EXPECT_EQ(Kapi::CacheObjects("fpga_rx_cache"), 3u);
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

// Every allocation and mapping of a creation may fail; none leaves anything.
TEST_F(FpgaDmaTest, AFailureAtEachStepOfCreationLeavesNothing) {
    // Pairs each way of creating a ring with the destroy function that fits it. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct Kind {
        const char* name;
        fpga_dma_ring* (*create)();
        void (*destroy)(fpga_dma_ring*);
    };
    const Kind kinds[] = {
        {"rx", [] { return fpga_dma_ring_create_rx(nullptr, 4); }, fpga_dma_ring_destroy_rx},
        {"tx", [] { return fpga_dma_ring_create_tx(nullptr, 4); }, fpga_dma_ring_destroy_tx},
        {"btp", [] { return fpga_dma_ring_create_btp(nullptr, 4); }, fpga_dma_ring_destroy_tx},
        {"mmap", [] { return fpga_dma_ring_create_mmap_rx(nullptr, 300, 1544); },
         fpga_dma_ring_destroy_mmap_rx},
    };
    for (const Kind& kind : kinds) {
        // A creation that succeeds is measured first. The number of counted calls it makes is the
        // number of places where a failure has to be tried, so the loop below follows the driver
        // if steps are added.
        const size_t before = Kapi::CountedCalls().size();
        fpga_dma_ring* ring = kind.create();
        ASSERT_NE(ring, nullptr) << kind.name;
        const size_t calls = Kapi::CountedCalls().size() - before;
        kind.destroy(ring);
        ExpectOnlyCaches();
        for (size_t n = 1; n <= calls; ++n) {
            Kapi::FailCall(int(n));
            // Each round fails the n-th call, so everything acquired by the n - 1 calls before it
            // must be released again.
            EXPECT_EQ(kind.create(), nullptr) << kind.name << " call " << n;
            Kapi::FailCall(0);
            ExpectOnlyCaches();
        }
    }
}

TEST_F(FpgaDmaTest, MappedRingPointsEachDescriptorAtItsStrideAndReservesItsPages) {
    // 300 descriptors span two pages of descriptors.
    fpga_dma_ring* ring = fpga_dma_ring_create_mmap_rx(nullptr, 300, 1544);
    ASSERT_NE(ring, nullptr);
    // Buffers lie 16 bytes further apart than the 1544-byte MTU, and the length word of each
    // descriptor holds this stride, not the MTU.
    EXPECT_EQ(ring->stride, 1560u);
    EXPECT_EQ(ring->bds_bus_copy, ring->bds_bus);
    EXPECT_EQ(Kapi::Bus(ring->buffer_bus, 300 * 1560), ring->buffer_area);
    EXPECT_EQ(At(&ring->bds[1], 16), Cat({Be(0x09), Be(1560), Be(0), Be(ring->buffer_bus + 1560)}));
    EXPECT_EQ(Word(ring, 299, FPGA_BDW_STATUS), 0x0bu);
    EXPECT_TRUE(Kapi::PageReserved(ring->bds));
    // 300 descriptors of 16 bytes take 4800 bytes, so the last byte lies on the second 4096-byte
    // page and shows that not just the first page is reserved.
    EXPECT_TRUE(Kapi::PageReserved(reinterpret_cast<uint8_t*>(ring->bds) + 300 * 16 - 1));
    EXPECT_TRUE(Kapi::PageReserved(ring->buffer_area + 300 * 1560 - 1));
    // A copy-mode read finds no buffers to copy from.
    char user[64];
    EXPECT_EQ(fpga_dma_ring_read(ring, user, sizeof user), -EINVAL);
    // Nor may a clean unmap what the FPGA wrote there.
    SetWord(ring, 0, FPGA_BDW_STATUS, 0x0d);
    // Status 0x0d with an address in word 2 is exactly how a sent transmit descriptor looks, so
    // only a check on the kind of ring can make the clean refuse it.
    SetWord(ring, 0, FPGA_BDW_ADDR_A, 0x1000);
    EXPECT_EQ(fpga_dma_ring_clean(ring), -EINVAL);
    EXPECT_EQ(fpga_fp_dma_ring_read(ring, 2000), -EINVAL);
    fpga_dma_ring_destroy_mmap_rx(ring);
    ExpectOnlyCaches();
}

TEST_F(FpgaDmaTest, ReadReturnsAsManyFramesAsFitAndLeavesTheNext) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 4);
    ASSERT_NE(ring, nullptr);
    Fill(ring, 0, Frame(10, 1));
    Fill(ring, 1, Frame(20, 2));
    Fill(ring, 2, Frame(30, 3));
    Bytes user(100);
    char* to = reinterpret_cast<char*>(user.data());
    // Four bytes hold a length word but no frame, so nothing fits and the result is 0. Below four
    // bytes, as with 3 further down, the call is an error.
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 4), 0);
    EXPECT_EQ(fpga_dma_ring_read(ring, nullptr, 100), -EFAULT);
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 3), -EINVAL);
    // 14 + 24 fit in 40; the third needs 34 more.
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 40), 38);
    EXPECT_EQ(At(user.data(), 38), Cat({Be(10), Frame(10, 1), Be(20), Frame(20, 2)}));
    // Frames after the first in one call are what is counted: two frames add one here, and the
    // single frame read below adds nothing.
    EXPECT_EQ(fpga_rx_aggr, 1u);
    EXPECT_EQ(ring->head, 2u);
    // A consumed descriptor must be fully armed again: done cleared, length back to 1544, word 2
    // zeroed and word 3 mapping the same buffer.
    for (uint32_t i : {0u, 1u}) {
        EXPECT_EQ(Word(ring, i, FPGA_BDW_STATUS), 0x09u);
        EXPECT_EQ(Word(ring, i, FPGA_BDW_LENGTH), 1544u);
        EXPECT_EQ(Word(ring, i, FPGA_BDW_ADDR_A), 0u);
        EXPECT_EQ(Kapi::Bus(Word(ring, i, FPGA_BDW_ADDR_B), 1544), ring->buffers[i].rx);
    }
    EXPECT_FALSE(fpga_dma_ring_empty(ring));
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 100), 34);
    EXPECT_EQ(At(user.data(), 34), Cat({Be(30), Frame(30, 3)}));
    EXPECT_TRUE(fpga_dma_ring_empty(ring));
    EXPECT_EQ(fpga_rx_aggr, 1u);
    EXPECT_EQ(fpga_rx_sync, 0u);
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

// The address mismatch is only counted and its frame is still delivered. The oversized frame is
// skipped, so the result is two records of 4 + 8 bytes, 24 in all.
TEST_F(FpgaDmaTest, ReadCountsAddressDisagreementAndDropsOversizedFrames) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 4);
    ASSERT_NE(ring, nullptr);
    Fill(ring, 0, Frame(8, 1));
    SetWord(ring, 0, FPGA_BDW_ADDR_A, 0x1234);  // the FPGA wrote another address
    Fill(ring, 1, Frame(8, 2), 5000);           // longer than any buffer
    Fill(ring, 2, Frame(8, 3));
    Kapi::ClearLog();
    Bytes user(4096);
    EXPECT_EQ(fpga_dma_ring_read(ring, reinterpret_cast<char*>(user.data()), 4096), 24);
    EXPECT_EQ(At(user.data(), 24), Cat({Be(8), Frame(8, 1), Be(8), Frame(8, 3)}));
    EXPECT_EQ(fpga_rx_sync, 1u);
    EXPECT_EQ(Kapi::Log(), "<4>fpga: dma ring: frame of 5000 bytes exceeds the buffer, dropped\n");
    // The dropped frame's descriptor is armed again and the head moves past it, so one bad length
    // does not stall the ring.
    EXPECT_EQ(Word(ring, 1, FPGA_BDW_STATUS), 0x09u);
    EXPECT_EQ(ring->head, 3u);
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

TEST_F(FpgaDmaTest, AFailedMappingLeavesTheFrameForTheNextRead) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 4);
    ASSERT_NE(ring, nullptr);
    Fill(ring, 0, Frame(8, 1));
    Fill(ring, 1, Frame(8, 2));
    Bytes user(100);
    char* to = reinterpret_cast<char*>(user.data());
    Kapi::FailCall(2);  // the second frame's mapping again
    // The first record (4 + 8 bytes) has already been delivered, so the call reports 12 instead of
    // an error, and the head stays on the second frame.
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 100), 12);
    EXPECT_EQ(ring->head, 1u);
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 100), 12);
    EXPECT_EQ(At(user.data(), 12), Cat({Be(8), Frame(8, 2)}));
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

// A copy fault after frames were copied delivers them; the faulted frame stays
// for the next read.
TEST_F(FpgaDmaTest, ACopyFaultAfterCopiedFramesStillDeliversThem) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 4);
    ASSERT_NE(ring, nullptr);
    Fill(ring, 0, Frame(8, 1));
    Fill(ring, 1, Frame(8, 2));
    Bytes user(100);
    char* to = reinterpret_cast<char*>(user.data());
    // Each record takes two user copies, the frame before its length, so the third copy is the
    // second record's frame.
    Kapi::FaultUserCopy(3);  // frame, length, then the second frame
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 100), 12);
    EXPECT_EQ(ring->head, 1u);
    // Now the first copy faults and nothing has been delivered, so the error itself is returned.
    // The frame survives this and the same fault in the other reader, as the last read shows.
    Kapi::FaultUserCopy(1);
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 100), -EFAULT);
    uint32_t head, index;
    Kapi::FaultUserCopy(1);
    EXPECT_EQ(fpga_scpc_dma_ring_read(ring, to, 100, &head, &index), -EFAULT);
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 100), 12);
    EXPECT_EQ(At(user.data(), 12), Cat({Be(8), Frame(8, 2)}));
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

TEST_F(FpgaDmaTest, OutOfBandFramesAreReadFirstAndTheirDescriptorsRearmedLater) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 4);
    ASSERT_NE(ring, nullptr);
    const Bytes oob = Cat({Be(FPGA_DMA_OOB_MARKER), Frame(4, 9)});
    Fill(ring, 0, Frame(6, 1));
    Fill(ring, 1, oob);
    Fill(ring, 2, Frame(6, 3));
    Bytes user(100);
    char* to = reinterpret_cast<char*>(user.data());
    // 99 lies outside a ring of 4, so the checks below show that the reader really stored both
    // values.
    uint32_t head = 99, index = 99;
    // Room for the marker frame and one more.
    EXPECT_EQ(fpga_scpc_dma_ring_read(ring, to, 22, &head, &index), 22);
    EXPECT_EQ(At(user.data(), 22), Cat({Be(8), oob, Be(6), Frame(6, 1)}));
    // Done without loaded marks a frame that was delivered ahead of its turn. The head cannot skip
    // to it yet, because descriptor 0 comes first in ring order.
    EXPECT_EQ(Word(ring, 1, FPGA_BDW_STATUS) & 5, 4u);  // consumed out of band
    EXPECT_EQ(head, 1u);
    EXPECT_EQ(fpga_scpc_rx_head, 1u);
    EXPECT_EQ(index, fpga_scpc_rx_oob_index);
    EXPECT_TRUE(fpga_scpc_dma_ring_empty(ring) == 0);
    EXPECT_EQ(fpga_scpc_dma_ring_read(ring, to, 100, &head, &index), 10);
    // Descriptor 1 is passed over without its frame being delivered twice, so only descriptor 2 is
    // returned while the head moves from 1 to 3.
    EXPECT_EQ(At(user.data(), 10), Cat({Be(6), Frame(6, 3)}));
    EXPECT_EQ(Word(ring, 1, FPGA_BDW_STATUS) & 0xf, 0x9u);  // re-armed by the normal reader
    EXPECT_EQ(head, 3u);
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

// Runs each test on a transmit ring of two descriptors with an aggregation buffer, small enough
// that two frames fill it and the indices soon wrap.
class FpgaDmaTxTest : public FpgaDmaTest {
  protected:
    void SetUp() override {
        FpgaDmaTest::SetUp();
        ring = fpga_dma_ring_create_btp(nullptr, 2);
        ASSERT_NE(ring, nullptr);
    }
    void TearDown() override {
        // The ring goes before the base class destroys the caches, so that the leftover check
        // finds both caches still there and empty.
        fpga_dma_ring_destroy_tx(ring);
        ExpectOnlyCaches();
        FpgaDmaTest::TearDown();
    }
    int Write(const Bytes& bytes) {
        return fpga_dma_ring_write(ring, reinterpret_cast<const char*>(bytes.data()),
                                   uint32_t(bytes.size()));
    }
    fpga_dma_ring* ring = nullptr;
};

TEST_F(FpgaDmaTxTest, WriteHandsTheFrameOverWithItsTrailer) {
    // An idle transmit descriptor carries the done bit, which marks it free; the last one adds
    // wrap, hence 0x06.
    EXPECT_EQ(At(&ring->bds[1], 16), Cat({Be(0x06), Be(0), Be(0), Be(0)}));
    // The result counts all bytes consumed, 4 + 6 + 5, although only the 5 frame bytes are sent.
    EXPECT_EQ(Write(Record(Frame(5, 0x40))), 15);
    const uint32_t bus = Word(ring, 0, FPGA_BDW_ADDR_A);
    EXPECT_EQ(At(&ring->bds[0], 16), Cat({Be(0x09), Be(5), Be(bus), Be(0)}));
    // The trailer sits at the next 4-byte boundary, least significant byte first.
    const Bytes sent = Send(ring, 0);
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 5), Frame(5, 0x40));
    EXPECT_EQ(Bytes(sent.begin() + 8, sent.end()), (Bytes{0x44, 0x33, 0x22, 0x11}));
    // A sent frame still counts as queued until it is cleaned; the done bit alone frees nothing.
    EXPECT_EQ(fpga_dma_ring_count(ring), 1u);
    EXPECT_EQ(fpga_dma_ring_queue_depth(ring), 1u);
    EXPECT_EQ(fpga_dma_ring_byte_count(ring), 5u);
    // Cleaning returns the new head index, not a number of frames: freeing descriptor 0 gives 1,
    // and freeing descriptor 1 of two wraps to 0. With nothing left to clean it returns -EAGAIN.
    EXPECT_EQ(fpga_dma_ring_clean(ring), 1);
    // Cleaning clears loaded, the length and word 2, but the address written back stays in word 3.
    EXPECT_EQ(At(&ring->bds[0], 16), Cat({Be(0x0c), Be(0), Be(0), Be(bus)}));
    EXPECT_EQ(fpga_dma_ring_clean(ring), -EAGAIN);
    EXPECT_EQ(fpga_tx_sync, 0u);
}

TEST_F(FpgaDmaTxTest, LoopbackSendsTheHeaderAndAHeaderOnlyRecordSendsNothing) {
    EXPECT_EQ(Write(Record({})), 10);  // the header alone, consumed
    EXPECT_EQ(ring->tail, 0u);
    EXPECT_EQ(ring->aggr_fill, 0u);
    loopback = 1;
    const Bytes record = Record(Frame(4, 1));
    EXPECT_EQ(Write(record), 14);
    EXPECT_EQ(Word(ring, 0, FPGA_BDW_LENGTH), 10u);
    // In loopback only the length word is stripped, so the 6 header bytes and 4 frame bytes are
    // sent. Send returns 16 bytes here, padding and trailer included, and the first 10 are
    // compared.
    EXPECT_EQ(At(Send(ring, 0).data(), 10), Bytes(record.begin() + 4, record.end()));
    EXPECT_EQ(fpga_dma_ring_clean(ring), 1);
}

TEST_F(FpgaDmaTxTest, RecordsWaitInTheAggregationBufferWhileEveryDescriptorIsBusy) {
    const Bytes two = Cat({Record(Frame(100, 1)), Record(Frame(100, 2))});
    EXPECT_EQ(Write(two), int(two.size()));
    EXPECT_TRUE(fpga_dma_ring_full(ring));
    EXPECT_EQ(ring->aggr_fill, 0u);
    // Both descriptors busy: records gather until the buffer has no room.
    const Bytes big = Record(Frame(700, 3));
    EXPECT_EQ(Write(big), int(big.size()));
    EXPECT_EQ(Write(big), int(big.size()));
    EXPECT_EQ(Write(big), 0);
    EXPECT_EQ(ring->aggr_fill, 2 * big.size());
    EXPECT_EQ(fpga_dma_ring_flush(ring), 0);
    // The FPGA sends both; cleaning frees them and the next write flushes.
    Send(ring, 0);
    Send(ring, 1, 0x5000);  // a different write-back address is counted only
    EXPECT_EQ(fpga_dma_ring_clean(ring), 1);
    EXPECT_EQ(fpga_dma_ring_clean(ring), 0);
    EXPECT_EQ(fpga_tx_sync, 1u);
    EXPECT_EQ(fpga_dma_ring_count(ring), 0u);
    // This write first flushes both waiting records into the two freed descriptors. The buffer is
    // then empty, so the new record starts at position 0 and waits there alone.
    EXPECT_EQ(Write(big), int(big.size()));
    EXPECT_EQ(ring->aggr_pos, 0u);
    EXPECT_EQ(ring->aggr_fill, big.size());
    // Three 700-byte frames are outstanding and each round completes the oldest. The flush after
    // the first clean moves the last waiting record into the freed descriptor.
    for (int round = 0; round < 3; ++round) {
        uint32_t i = ring->head;
        EXPECT_EQ(Send(ring, i).size(), 704u);
        EXPECT_GE(fpga_dma_ring_clean(ring), 0);
        while (fpga_dma_ring_flush(ring) > 0) {
        }
    }
    EXPECT_EQ(ring->aggr_fill, 0u);
    EXPECT_EQ(fpga_dma_ring_count(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_queue_depth(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_byte_count(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_byte_count_err(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_bytes_added(ring), fpga_dma_ring_bytes_cleaned(ring));
    EXPECT_EQ(fpga_dma_ring_bytes_added(ring), 2u * 100 + 3u * 700);
}

TEST_F(FpgaDmaTxTest, MalformedRecordsAreDroppedWholeAndLaterWritesWork) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"length beyond what was written", Cat({Be(40), Frame(20, 0)})},
        {"shorter than its header", Cat({Be(3), Frame(6, 0)})},
        {"a record and a torn length", Cat({Record(Frame(2, 0)), {0, 0}})},
    };
    for (const Case& c : cases) {
        Kapi::ClearLog();
        // A failed bounds check discards all that is buffered, not just the bad record, because
        // the start of the next record can no longer be found.
        EXPECT_EQ(Write(c.bytes), -EINVAL) << c.name;
        EXPECT_EQ(Kapi::Log(), "<4>fpga: dma ring: aggregation bounds check failed\n") << c.name;
        EXPECT_EQ(ring->aggr_fill, 0u) << c.name;
        EXPECT_EQ(ring->aggr_pos, 0u) << c.name;
    }
    // Nine bytes are less than a length word and a header (4 + 6). The write below is one byte
    // above the 1544 limit, which is a lasting error, unlike the 0 returned when the buffer is
    // only full for now.
    EXPECT_EQ(Write(Bytes(9, 0)), -EINVAL);
    EXPECT_EQ(Write(Bytes(1545, 0)), -ENOSPC);
    // The torn case sent its first record before the check failed.
    EXPECT_EQ(ring->tail, 1u);
    EXPECT_EQ(Write(Record(Frame(4, 1))), 14);
    EXPECT_EQ(ring->tail, 0u);
    Send(ring, 0);
    Send(ring, 1);
    EXPECT_EQ(fpga_dma_ring_clean(ring), 1);
    EXPECT_EQ(fpga_dma_ring_clean(ring), 0);
}

TEST_F(FpgaDmaTxTest, DirectWriteSetsTheCallersFlagsAndRefusesShortFrames) {
    // The leading word is zero, which shows that a direct write takes the size from its argument:
    // 17 - 4 - 6 leaves a 7-byte frame.
    const Bytes frame = Cat({Be(0), {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5}, Frame(7, 1)});
    const char* user = reinterpret_cast<const char*>(frame.data());
    SetWord(ring, 0, FPGA_BDW_STATUS, 0xabcd0004);  // bits 8..31 go, the low byte stays
    EXPECT_EQ(fpga_dma_direct_write(ring, nullptr, 17, 0), -EFAULT);
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 0, 0), -EFAULT);
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 9, 0), -EINVAL);
    EXPECT_EQ(ring->tail, 0u);
    // The result is the new tail index: descriptor 0 gives 1, and descriptor 1 wraps to 0.
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 17, 0x300), 1);
    const uint32_t bus = Word(ring, 0, FPGA_BDW_ADDR_A);
    EXPECT_EQ(At(&ring->bds[0], 16), Cat({Be(0x309), Be(7), Be(bus), Be(0)}));
    const Bytes sent = Send(ring, 0);
    ASSERT_EQ(sent.size(), 12u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 7), Frame(7, 1));
    EXPECT_EQ(Bytes(sent.begin() + 8, sent.end()), (Bytes{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(fpga_dma_ring_queue_depth(ring), 1u);
    EXPECT_EQ(fpga_dma_ring_byte_count(ring), 0u);
    // Not yet free after sending: busy until cleaned.
    Kapi::ClearLog();
    // The failed call must leave the descriptor free, which the successful write after it shows.
    Kapi::FailCall(1);
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 17, 0), -EBUSY);
    EXPECT_EQ(Kapi::Log(), "Something nasty in the driver\n");
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 17, 0), 0);
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 17, 0), -EBUSY);
    loopback = 1;
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 3, 0), -EINVAL);
    // Descriptor 0 was marked sent above, so it can be freed even though descriptor 1 is still
    // waiting.
    EXPECT_EQ(fpga_dma_ring_clean(ring), 1);
    EXPECT_EQ(fpga_dma_direct_write(ring, user, 17, 0), 1);
    // In loopback the 6-byte header is kept, so 17 - 4 = 13 bytes are sent.
    EXPECT_EQ(Word(ring, 0, FPGA_BDW_LENGTH), 13u);
    Send(ring, 1);
    Send(ring, 0);
    EXPECT_EQ(fpga_dma_ring_clean(ring), 0);
    EXPECT_EQ(fpga_dma_ring_clean(ring), 1);
    // Direct writes count no bytes, so each cleaning finds the count short.
    EXPECT_EQ(fpga_dma_ring_byte_count(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_bytes_cleaned(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_byte_count_err(ring), 3u);
    EXPECT_EQ(fpga_dma_ring_queue_depth(ring), 0u);
    EXPECT_EQ(fpga_dma_ring_count(ring), 0u);
}

// Whatever status and length words the FPGA leaves, the readers stay inside
// the buffers (the sanitizer watches), frame every record whole, and a ring
// the FPGA then fills properly is read again.
TEST_F(FpgaDmaTest, ArbitraryDescriptorWordsNeverLeaveTheBuffersNorStickTheRing) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 8);
    ASSERT_NE(ring, nullptr);
    fpga_fp_send = [](void*, uint32_t length) { return length > 1544 ? -1 : 0; };
    // The fixed seed gives the same sequence on each run, so a failing round can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    Bytes user(8192);
    char* to = reinterpret_cast<char*>(user.data());
    for (int round = 0; round < 3000; ++round) {
        // Readers start at the head, so it is picked often; a random index alone would frequently
        // alter descriptors they do not reach.
        const uint32_t i = next() % 2 ? ring->head : next() % 8;
        if (Word(ring, i, FPGA_BDW_ADDR_B) != 0) {
            uint8_t* buffer = Kapi::Bus(Word(ring, i, FPGA_BDW_ADDR_B), 1544);
            ASSERT_NE(buffer, nullptr);
            if (next() % 4 == 0) kapi_put_be32(buffer, FPGA_DMA_OOB_MARKER);
        }
        SetWord(ring, i, FPGA_BDW_STATUS, (next() >> 8) & 0xf);
        // About a third of the lengths may be any 32-bit value. The rest stay below 2000 and so
        // fall on both sides of the 1544-byte limit.
        SetWord(ring, i, FPGA_BDW_LENGTH, next() % 3 == 0 ? next() : next() % 2000);
        SetWord(ring, i, FPGA_BDW_ADDR_A, next());
        const uint32_t length = next() % 8192;
        int n;
        uint32_t head, index;
        switch (next() % 3) {
            case 0:
                n = fpga_dma_ring_read(ring, to, length);
                break;
            case 1:
                n = fpga_scpc_dma_ring_read(ring, to, length, &head, &index);
                break;
            default:
                n = fpga_fp_dma_ring_read(ring, length);
                if (length < 4)
                    EXPECT_EQ(n, -EINVAL);
                else
                    EXPECT_GE(n, 0);
                continue;
        }
        if (length <= 3) {
            EXPECT_EQ(n, -EINVAL);
            continue;
        }
        ASSERT_GE(n, 0);
        ASSERT_LE(uint32_t(n), length);
        // Walks the records by their length words. The loop ends only once at reaches n, and the
        // assertion forbids passing it, so the records must fill the result exactly.
        for (int at = 0; at < n;) {
            const uint32_t record = kapi_get_be32(user.data() + at);
            ASSERT_LE(record, 1544u);
            at += 4 + int(record);
            ASSERT_LE(at, n);
        }
    }
    // Every descriptor re-armed by the FPGA's hand and filled: all are read.
    for (uint32_t i = 0; i < 8; ++i) {
        // The random status words may have cleared the wrap bit, so it is put back on the last
        // descriptor. Fill then adds done.
        SetWord(ring, i, FPGA_BDW_STATUS, (i == 7 ? FPGA_BD_WRAP : 0) | 9);
        SetWord(ring, i, FPGA_BDW_LENGTH, 1544);
        if (Word(ring, i, FPGA_BDW_ADDR_B) == 0) continue;  // its remap failed; never here
        Fill(ring, i, Frame(16, uint8_t(i)));
    }
    // The head may stand anywhere after the random rounds. All eight frames are read only if the
    // reader wraps past the end of the ring: 8 * (4 + 16) = 160.
    EXPECT_EQ(fpga_dma_ring_read(ring, to, 8192), 8 * 20);
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

// The send hook is a plain function pointer, so its lambda cannot capture a local; the frames are
// collected here and cleared at the start of the test.
std::vector<Bytes> fast_path_frames;

TEST_F(FpgaDmaTest, FastPathDrainHandsEveryFilledBufferToTheSocket) {
    fpga_dma_ring* ring = fpga_dma_ring_create_rx(nullptr, 4);
    ASSERT_NE(ring, nullptr);
    fast_path_frames.clear();
    fpga_fp_send = [](void* frame, uint32_t length) {
        fast_path_frames.push_back(At(frame, length));
        return 0;
    };
    EXPECT_EQ(fpga_fp_dma_ring_read(ring, 3), -EINVAL);
    EXPECT_EQ(fpga_fp_dma_ring_read(ring, 1600), 0);
    Fill(ring, 0, Frame(60, 1));
    Fill(ring, 1, Frame(70, 2));
    Fill(ring, 2, Frame(80, 3));
    // With a limit of 4 nothing is taken, and all three frames are still there for the next call.
    EXPECT_EQ(fpga_fp_dma_ring_read(ring, 4), 0);
    // The third, above the limit, goes whole and counts as the limit.
    EXPECT_EQ(fpga_fp_dma_ring_read(ring, 75), 60 + 70 + 75);
    EXPECT_EQ(fpga_fp_dma_ring_read(ring, 1600), 0);
    EXPECT_EQ(fast_path_frames, (std::vector<Bytes>{Frame(60, 1), Frame(70, 2), Frame(80, 3)}));
    // Three frames in one call count two, the ones after the first.
    EXPECT_EQ(fpga_rx_aggr, 2u);
    EXPECT_TRUE(fpga_dma_ring_empty(ring));
    fpga_dma_ring_destroy_rx(ring);
    ExpectOnlyCaches();
}

}  // namespace
