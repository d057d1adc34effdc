/*
 * Descriptor rings. A descriptor belongs to the FPGA from the go bit until it
 * marks it done; the driver writes address and length before the status word.
 * Head and tail each move on one side only, so nothing here takes a lock.
 */
#include "kernel/fpga/fpga_dma.h"

#include "kernel/fpga/fpga.h"

/* A frame step returns bytes, zero or a negative error. This value lies far below the error codes,
   and the read loops must test for it before they test for n <= 0. */
#define DMA_SKIP (-100000) /* a step that consumed nothing and wants the next */
#define DMA_PCI_SYNC 0x08u

/* Both sizes are set by fpga_dma_init and used to map, to unmap and to bound frames. They must not
   change while a ring lives, or a buffer would be unmapped with a length other than the one it was
   mapped with. */
u32 fpga_dma_rx_mtu;
u32 fpga_dma_tx_mtu;
u32 fpga_rx_aggr;
u32 fpga_rx_sync;
u32 fpga_tx_sync;
u32 fpga_tx_aggr;
/* When set, records carry no 6-byte header behind their length word; the flush and the direct
   write both depend on it. */
int loopback;
u32 fpga_scpc_rx_head;
u32 fpga_scpc_rx_oob_index;
/* Receives the frames of the fp read. When null, the frames are still taken off the ring and
   counted, but go nowhere. */
int (*fpga_fp_send)(void *frame, u32 length);

static struct kapi_cache *fpga_tx_cache;
static struct kapi_cache *fpga_rx_cache;

/* Rounds down to a multiple of 8 and adds 8, so the result is always larger than the argument:
   1500 gives 1504, and 1504 gives 1512. */
static u32 dma_size(int mtu) { return ((u32)mtu & ~7u) + 8; }

int fpga_dma_init(int rx_mtu, int tx_mtu) {
    fpga_dma_tx_mtu = dma_size(tx_mtu);
    /* The 16 bytes beyond the frame size leave room for the trailer that put_trailer writes behind
       a full-sized frame. */
    fpga_tx_cache = kapi_cache_create("fpga_tx_cache", fpga_dma_tx_mtu + 16);
    if (!fpga_tx_cache) return -ENOMEM;
    fpga_dma_rx_mtu = dma_size(rx_mtu);
    fpga_rx_cache = kapi_cache_create("fpga_rx_cache", fpga_dma_rx_mtu + 16);
    if (!fpga_rx_cache) {
        /* The first cache is undone and its pointer cleared, so a later fpga_dma_exit does not
           destroy it twice. */
        kapi_cache_destroy(fpga_tx_cache);
        fpga_tx_cache = 0;
        return -ENOMEM;
    }
    return 0;
}

void fpga_dma_reset(void) {
    fpga_rx_aggr = 0;
    fpga_rx_sync = 0;
    fpga_tx_sync = 0;
    fpga_tx_aggr = 0;
    loopback = 0;
    fpga_scpc_rx_head = 0;
    fpga_scpc_rx_oob_index = 0;
    fpga_fp_send = 0;
}

void fpga_dma_exit(void) {
    if (fpga_tx_cache) kapi_cache_destroy(fpga_tx_cache);
    if (fpga_rx_cache) kapi_cache_destroy(fpga_rx_cache);
    /* Cleared so that a second call finds nothing to destroy. */
    fpga_tx_cache = 0;
    fpga_rx_cache = 0;
}

/* The two bits give a buffer's state. Done alone is a free transmit descriptor, or a receive one
   already taken out of band; loaded alone is with the FPGA; both together are finished and wait
   for the driver. */
static u32 bd_mask(const struct fpga_dma_bd *bd) {
    return fpga_bd_get(bd, FPGA_BDW_STATUS) & (FPGA_BD_LOADED | FPGA_BD_DONE);
}

/* Clearing comes before setting, so a bit named in both ends up set. Bits named in neither
   survive, which is how the wrap bit of the last descriptor is kept. */
static void bd_set_status(struct fpga_dma_bd *bd, u32 clear, u32 set) {
    fpga_bd_put(bd, FPGA_BDW_STATUS, (fpga_bd_get(bd, FPGA_BDW_STATUS) & ~clear) | set);
}

/* In a ring of four, 2 is followed by 3 and 3 by 0. */
static u32 next_index(const struct fpga_dma_ring *ring, u32 index) {
    return index + 1 >= ring->size ? 0 : index + 1;
}

static void free_ring_memory(struct fpga_dma_ring *ring) {
    if (ring->bds) kapi_dma_free_coherent(ring->pdev, ring->size * 16, ring->bds, ring->bds_bus);
    kapi_kfree(ring->buffers);
    kapi_kfree(ring->aggr);
    kapi_kfree(ring);
}

struct fpga_dma_ring *fpga_dma_ring_create(struct kapi_pci_dev *pdev, u32 count, u32 aggr_size) {
    struct fpga_dma_ring *ring;
    u32 i;

    if (count == 0) return 0;
    ring = kapi_kmalloc(sizeof *ring);
    if (!ring) return 0;
    /* The zeroed record lets free_ring_memory run after any partial failure, as members not yet
       allocated are null. */
    memset(ring, 0, sizeof *ring);
    ring->pdev = pdev;
    ring->size = count;
    ring->aggr = kapi_kmalloc(aggr_size);
    /* Each allocation is tried only if the one before it worked, so the single test of buffers
       below covers all three. */
    if (ring->aggr) ring->bds = kapi_dma_alloc_coherent(pdev, count * 16, &ring->bds_bus);
    if (ring->bds) ring->buffers = kapi_kmalloc(count * sizeof *ring->buffers);
    if (!ring->buffers) {
        free_ring_memory(ring);
        return 0;
    }
    for (i = 0; i < count; i++) {
        memset(&ring->bds[i], 0, sizeof ring->bds[i]);
        /* Only the last descriptor carries the wrap bit; it marks the end of the array, as
           next_index does for the driver. */
        if (i == count - 1) fpga_bd_put(&ring->bds[i], FPGA_BDW_STATUS, FPGA_BD_WRAP);
        ring->buffers[i].tx = 0;
        ring->buffers[i].rx = 0;
    }
    return ring;
}

/* Builds a ring whose descriptors are all owned by the FPGA, each with a mapped buffer from the
   receive cache, so it can receive as soon as it is returned. */
struct fpga_dma_ring *fpga_dma_ring_create_rx(struct kapi_pci_dev *pdev, u32 count) {
    struct fpga_dma_ring *ring = fpga_dma_ring_create(pdev, count, fpga_dma_rx_mtu);
    u32 i, bus;

    if (!ring) return 0;
    for (i = 0; i < count; i++) {
        void *buffer = kapi_cache_alloc(fpga_rx_cache);
        if (!buffer) goto fail;
        /* Stored before the mapping is tried, so that the failure path frees this buffer too. Its
           address word is still zero then, and the destroy skips the unmap. */
        ring->buffers[i].rx = buffer;
        bus = ixp425_map_single(buffer, fpga_dma_rx_mtu, KAPI_DMA_FROM_DEVICE);
        if (!bus) goto fail;
        fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_A, 0);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_B, bus);
        bd_set_status(&ring->bds[i], 0, FPGA_BD_LOADED | FPGA_BD_GO);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_LENGTH, fpga_dma_rx_mtu);
    }
    return ring;
fail:
    fpga_dma_ring_destroy_rx(ring);
    return 0;
}

struct fpga_dma_ring *fpga_dma_ring_create_tx(struct kapi_pci_dev *pdev, u32 count) {
    return fpga_dma_ring_create(pdev, count, fpga_dma_tx_mtu);
}

/* Can be called again on the same ring: after -ENOMEM the buffers already attached stay, and a new
   call fills only the gaps. A count above the ring size is cut to it. */
int fpga_dma_ring_create_buf(struct fpga_dma_ring *ring, u32 n) {
    u32 i;

    for (i = 0; i < n && i < ring->size; i++) {
        void *buffer;

        /* A descriptor that has one keeps it: it may be in flight. */
        if (ring->buffers[i].tx) continue;
        buffer = kapi_cache_alloc(fpga_tx_cache);
        if (!buffer) return -ENOMEM;
        ring->buffers[i].tx = buffer;
        /* Done without loaded is what tx_free looks for, so the descriptor can be used from here
           on. */
        bd_set_status(&ring->bds[i], 0, FPGA_BD_DONE);
    }
    return 0;
}

struct fpga_dma_ring *fpga_dma_ring_create_btp(struct kapi_pci_dev *pdev, u32 count) {
    struct fpga_dma_ring *ring = fpga_dma_ring_create_tx(pdev, count);

    if (!ring) return 0;
    /* A btp ring is all or nothing: if one buffer is missing, the ring is destroyed with those it
       did get. */
    if (fpga_dma_ring_create_buf(ring, count)) {
        fpga_dma_ring_destroy_tx(ring);
        return 0;
    }
    return ring;
}

/* The pages the descriptor array occupies, first byte to last. */
static void mark_bds_pages(struct fpga_dma_ring *ring, int reserve) {
    const unsigned long page_mask = ~(unsigned long)(KAPI_PAGE_SIZE - 1);
    unsigned long page = (unsigned long)ring->bds & page_mask;
    /* The address of the last byte, not the one after it. For 256 descriptors at 0x1000 the array
       ends at 0x1fff, so one page is marked; without the minus one, the page at 0x2000 would be
       marked as well. */
    unsigned long last = ((unsigned long)ring->bds + ring->size * 16 - 1) & page_mask;

    for (; page <= last; page += KAPI_PAGE_SIZE) {
        if (reserve)
            kapi_page_reserve((const void *)page);
        else
            kapi_page_unreserve((const void *)page);
    }
}

/* Builds a ring for user space: one contiguous buffer area instead of separate buffers. Its
   buffers and aggr members stay null, and the read, write and clean paths refuse such a ring on
   that ground. */
struct fpga_dma_ring *fpga_dma_ring_create_mmap_rx(struct kapi_pci_dev *pdev, u32 count, u32 mtu) {
    struct fpga_dma_ring *ring;
    u32 i;

    if (count == 0) return 0;
    ring = kapi_kmalloc(sizeof *ring);
    if (!ring) return 0;
    memset(ring, 0, sizeof *ring);
    ring->bds = kapi_dma_alloc_coherent(pdev, count * 16, &ring->bds_bus);
    if (!ring->bds) {
        kapi_kfree(ring);
        return 0;
    }
    ring->pdev = pdev;
    ring->size = count;
    mark_bds_pages(ring, 1);
    ring->bds_bus_copy = ring->bds_bus;
    /* The distance between buffers and also the length given to the FPGA: an mtu of 1536 gives
       1552. */
    ring->stride = mtu + 16;
    ring->buffer_count = count;
    ring->bds_copy = ring->bds;
    for (i = 0; i < count; i++) {
        memset(&ring->bds[i], 0, sizeof ring->bds[i]);
        if (i == count - 1) fpga_bd_put(&ring->bds[i], FPGA_BDW_STATUS, FPGA_BD_WRAP);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_LENGTH, ring->stride);
    }
    ring->buffer_area = fpga_dma_alloc(count * ring->stride);
    if (!ring->buffer_area) {
        /* The pages must lose their reserved mark before they are freed, and the bus address must
           be read before the ring record goes. */
        mark_bds_pages(ring, 0);
        kapi_dma_free_coherent(pdev, count * 16, ring->bds, ring->bds_bus);
        kapi_kfree(ring);
        return 0;
    }
    ring->buffer_bus = kapi_virt_to_bus(ring->buffer_area);
    for (i = 0; i < count; i++) {
        bd_set_status(&ring->bds[i], 0, FPGA_BD_LOADED | FPGA_BD_GO);
        fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_B, ring->buffer_bus + i * ring->stride);
    }
    return ring;
}

/* The smallest power of two of pages that holds the size: with 4096-byte pages, 6208 bytes need
   order 1, which is 8192. */
static unsigned int dma_order(u32 size) {
    unsigned int order = 0;

    while (((u32)KAPI_PAGE_SIZE << order) < size) order++;
    return order;
}

void *fpga_dma_alloc(u32 size) {
    unsigned int order = dma_order(size);
    u8 *address = kapi_get_dma_pages(order);
    u32 at;

    if (!address) {
        kapi_printk("function %s Line num %d \n", "fpga_dma_alloc", 193);
        kapi_printk(" __get_dma_pages %d %d failed!\n", (int)size, (int)order);
        return 0;
    }
    /* Marks the pages the size covers, which can be fewer than the power of two allocated;
       fpga_dma_free walks the same range. */
    for (at = 0; at < size; at += KAPI_PAGE_SIZE) kapi_page_reserve(address + at);
    return address;
}

/* The size must be the one given to fpga_dma_alloc, since both the pages to unmark and the order
   to free are worked out from it again. */
void fpga_dma_free(void *address, u32 size) {
    u32 at;

    if (!size) return;
    for (at = 0; at < size; at += KAPI_PAGE_SIZE) kapi_page_unreserve((u8 *)address + at);
    kapi_free_pages(address, dma_order(size));
}

/* The mtu and the cache must be those the ring's buffers were made with. Transmit buffers have
   their bus address in word A and receive buffers in word B, and a zero word means the buffer is
   not mapped at the moment. */
void fpga_dma_ring_destroy_buf(struct fpga_dma_ring *ring, u32 mtu, struct kapi_cache *cache) {
    u32 i, bus;

    /* A ring made for user space, or one only partly built, has no table of buffers to walk. */
    if (!ring->buffers) return;
    for (i = 0; i < ring->size; i++) {
        struct fpga_dma_buf *entry = &ring->buffers[i];
        if (entry->tx) {
            bus = fpga_bd_get(&ring->bds[i], FPGA_BDW_ADDR_A);
            if (bus) ixp425_unmap_single(bus, mtu, KAPI_DMA_TO_DEVICE);
            fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_A, 0);
            kapi_cache_free(cache, entry->tx);
            /* Cleared along with the address word, so a second call frees nothing twice and
               fpga_dma_ring_create_buf can fill the ring again. */
            entry->tx = 0;
        }
        if (entry->rx) {
            bus = fpga_bd_get(&ring->bds[i], FPGA_BDW_ADDR_B);
            if (bus) ixp425_unmap_single(bus, mtu, KAPI_DMA_FROM_DEVICE);
            fpga_bd_put(&ring->bds[i], FPGA_BDW_ADDR_B, 0);
            kapi_cache_free(cache, entry->rx);
            entry->rx = 0;
        }
    }
}

void fpga_dma_ring_destroy_bds(struct fpga_dma_ring *ring) { free_ring_memory(ring); }

/* The buffers go first because their bus addresses are read from the descriptors, which the second
   call frees. */
void fpga_dma_ring_destroy(struct fpga_dma_ring *ring, u32 mtu, struct kapi_cache *cache) {
    if (!ring) return;
    fpga_dma_ring_destroy_buf(ring, mtu, cache);
    fpga_dma_ring_destroy_bds(ring);
}

void fpga_dma_ring_destroy_rx(struct fpga_dma_ring *ring) {
    fpga_dma_ring_destroy(ring, fpga_dma_rx_mtu, fpga_rx_cache);
}

void fpga_dma_ring_destroy_tx(struct fpga_dma_ring *ring) {
    fpga_dma_ring_destroy(ring, fpga_dma_tx_mtu, fpga_tx_cache);
}

void fpga_dma_ring_destroy_buf_tx(struct fpga_dma_ring *ring) {
    fpga_dma_ring_destroy_buf(ring, fpga_dma_tx_mtu, fpga_tx_cache);
}

static void free_mmap_rx(struct fpga_dma_ring *ring) {
    /* Needs the descriptor array and the size, so it runs before either is freed. */
    mark_bds_pages(ring, 0);
    kapi_dma_free_coherent(ring->pdev, ring->size * 16, ring->bds, ring->bds_bus);
    if (ring->buffer_area) fpga_dma_free(ring->buffer_area, ring->buffer_count * ring->stride);
    kapi_kfree(ring);
}

/* Pages user space still maps must not go back to the kernel. */
void fpga_dma_ring_destroy_mmap_rx(struct fpga_dma_ring *ring) {
    if (!ring) return;
    if (ring->maps) {
        /* The last fpga_dma_ring_map_release frees the ring instead. Either way the caller has
           given the ring up and must not use it again. */
        ring->orphaned = 1;
        return;
    }
    free_mmap_rx(ring);
}

void fpga_dma_ring_map_hold(struct fpga_dma_ring *ring) { ring->maps++; }

/* May free the ring, so the caller must not touch it afterwards. The first test keeps an unmatched
   release from wrapping the count below zero. */
void fpga_dma_ring_map_release(struct fpga_dma_ring *ring) {
    if (ring->maps) ring->maps--;
    if (!ring->maps && ring->orphaned) free_mmap_rx(ring);
}

/* Hands a receive descriptor back to the FPGA, mapping its buffer first when
 * it is not mapped; 0, or -EAGAIN when the mapping failed (it stays filled). */
static int rearm_rx(struct fpga_dma_bd *bd, void *buffer) {
    if (!fpga_bd_get(bd, FPGA_BDW_ADDR_B)) {
        u32 bus = ixp425_map_single(buffer, fpga_dma_rx_mtu, KAPI_DMA_FROM_DEVICE);
        if (!bus) return -EAGAIN;
        fpga_bd_put(bd, FPGA_BDW_ADDR_B, bus);
    }
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, 0);
    bd_set_status(bd, FPGA_BD_LOADED | FPGA_BD_DONE, FPGA_BD_LOADED | FPGA_BD_GO);
    fpga_bd_put(bd, FPGA_BDW_LENGTH, fpga_dma_rx_mtu);
    return 0;
}

/* The FPGA's length beyond our buffer: nothing to deliver, and waiting for a
 * larger read would stall the ring, so the frame goes. */
static int drop_oversized(struct fpga_dma_ring *ring, u32 index) {
    struct fpga_dma_bd *bd = &ring->bds[index];

    kapi_printk("<4>fpga: dma ring: frame of %u bytes exceeds the buffer, dropped\n",
                fpga_bd_get(bd, FPGA_BDW_LENGTH));
    /* Without a mapping the descriptor cannot go back to the FPGA. The head stays, and the next
       read meets the same frame and drops it then. */
    if (rearm_rx(bd, ring->buffers[index].rx)) return 0;
    ring->head = next_index(ring, index);
    return DMA_SKIP;
}

/* Takes the filled buffer off the bus: the sync check, then the unmap. */
static void rx_unmap(struct fpga_dma_bd *bd) {
    /* Zero means an earlier attempt already unmapped this buffer and then failed, so there is
       nothing to unmap or count a second time. */
    u32 bus = fpga_bd_get(bd, FPGA_BDW_ADDR_B);

    if (!bus) return;
    /* The driver zeroes word A when it arms a descriptor, so the two words match only if word A
       has been written since; a difference is counted but does not stop the read. */
    if (bus != fpga_bd_get(bd, FPGA_BDW_ADDR_A)) fpga_rx_sync++;
    ixp425_unmap_single(bus, fpga_dma_rx_mtu, KAPI_DMA_FROM_DEVICE);
    fpga_bd_put(bd, FPGA_BDW_ADDR_B, 0);
}

/* The head's frame to user space: bytes copied, 0 when none can be now. */
static int read_burst(struct fpga_dma_ring *ring, char __user *to, u32 space) {
    struct fpga_dma_bd *bd = &ring->bds[ring->head];
    void *buffer = ring->buffers[ring->head].rx;
    u32 length = fpga_bd_get(bd, FPGA_BDW_LENGTH);
    u32 bus;

    if (bd_mask(bd) != (FPGA_BD_LOADED | FPGA_BD_DONE) || !buffer) return 0;
    if (length > fpga_dma_rx_mtu) return drop_oversized(ring, ring->head);
    /* The frame stays at the head untouched, for a read that offers more room. */
    if (space < length) return 0;
    /* The buffer has to be off the bus before the processor reads it, so that the copy sees what
       the device wrote. */
    rx_unmap(bd);
    /* The head does not move and the descriptor stays filled, so the frame is offered again. Word
       B is zero by then, and rx_unmap returns early on the next try. */
    if (kapi_copy_to_user(to, buffer, length)) return -EFAULT;
    bus = ixp425_map_single(buffer, fpga_dma_rx_mtu, KAPI_DMA_FROM_DEVICE);
    /* The bytes are in user memory but are not reported, and the head stays, so the same frame is
       copied again by a later call. */
    if (!bus) return 0;
    fpga_bd_put(bd, FPGA_BDW_ADDR_B, bus);
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, 0);
    bd_set_status(bd, FPGA_BD_LOADED | FPGA_BD_DONE, FPGA_BD_LOADED | FPGA_BD_GO);
    fpga_bd_put(bd, FPGA_BDW_LENGTH, fpga_dma_rx_mtu);
    ring->head = next_index(ring, ring->head);
    return (int)length;
}

/* The out-of-band step at the scan index. */
static int read_oob(struct fpga_dma_ring *ring, u32 index, char __user *to, u32 space, int *leave) {
    struct fpga_dma_bd *bd = &ring->bds[index];
    void *buffer = ring->buffers[index].rx;
    u32 length = fpga_bd_get(bd, FPGA_BDW_LENGTH);
    u32 bus;

    *leave = 0;
    if (bd_mask(bd) != (FPGA_BD_LOADED | FPGA_BD_DONE) || !buffer) {
        *leave = 1;
        return DMA_SKIP;
    }
    if (length > fpga_dma_rx_mtu) return DMA_SKIP; /* the normal reader drops it */
    if (space < length) return 0;
    /* The marker is the first four bytes of the frame. A buffer that is already unmapped is passed
       over and left for the normal reader. */
    if (!fpga_bd_get(bd, FPGA_BDW_ADDR_B) || kapi_get_be32(buffer) != FPGA_DMA_OOB_MARKER)
        return DMA_SKIP;
    rx_unmap(bd);
    if (kapi_copy_to_user(to, buffer, length)) return -EFAULT;
    bus = ixp425_map_single(buffer, fpga_dma_rx_mtu, KAPI_DMA_FROM_DEVICE);
    if (!bus) return 0;
    fpga_bd_put(bd, FPGA_BDW_ADDR_B, bus);
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, 0);
    /* Left as done but not loaded, without the go bit: the frames before it are still unread, so
       it is handed back only when the head arrives there. */
    bd_set_status(bd, FPGA_BD_LOADED | FPGA_BD_DONE, FPGA_BD_DONE);
    fpga_bd_put(bd, FPGA_BDW_LENGTH, fpga_dma_rx_mtu);
    return (int)length;
}

static int scpc_read_burst(struct fpga_dma_ring *ring, char __user *to, u32 space) {
    struct fpga_dma_bd *bd = &ring->bds[ring->head];

    /* This is a frame that read_oob already delivered. It is given to the FPGA again here and
       skipped, so that it is not delivered twice; its buffer was mapped again at that time. */
    if (bd_mask(bd) == FPGA_BD_DONE) {
        bd_set_status(bd, FPGA_BD_DONE, FPGA_BD_LOADED | FPGA_BD_GO);
        ring->head = next_index(ring, ring->head);
        return DMA_SKIP;
    }
    return read_burst(ring, to, space);
}

static int check_read(struct fpga_dma_ring *ring, char __user *buffer, u32 length) {
    /* The smallest result is a 4-byte length word, so less room than that can never hold anything. */
    if (length <= 3) return -EINVAL;
    /* The whole range is tested before a descriptor is touched, so a bad buffer is refused while
       the ring is still unchanged. */
    if (kapi_user_writable(buffer, length)) return -EFAULT;
    /* a mapped ring's buffers are read through the mapping alone */
    if (!ring->buffers) return -EINVAL;
    return 0;
}

/* Frames the record and counts; the result the read returns. */
static int finish_read(int total, int frames, int error) {
    /* Counts the frames that shared a call with another: three frames in one read add 2, and a
       single frame adds nothing. */
    if (frames > 1) fpga_rx_aggr += frames - 1;
    /* frames already copied are delivered; the error waits for the next call */
    return total > 0 ? total : error;
}

/* The length goes out most significant byte first, whatever the processor's own order. */
static int put_length(char __user *at, u32 n) {
    u8 bytes[4];

    kapi_put_be32(bytes, n);
    return kapi_copy_to_user(at, bytes, 4) ? -EFAULT : 0;
}

/* Packs as many frames as fit, each behind a 4-byte length. With 1000 bytes of room, frames of 100
   and 60 leave 896 and then 832, and the call returns 168. */
int fpga_dma_ring_read(struct fpga_dma_ring *ring, char __user *buffer, u32 length) {
    int total = 0, frames = 0, error = 0, n;
    u32 remaining = length;

    n = check_read(ring, buffer, length);
    if (n) return n;
    /* At least one byte must remain behind the length word. */
    while (remaining > 4) {
        /* The frame is copied behind a gap of four bytes, which put_length fills once the length
           is known. */
        n = read_burst(ring, buffer + 4, remaining - 4);
        if (n == DMA_SKIP) continue;
        if (n <= 0) {
            error = n;
            break;
        }
        error = put_length(buffer, (u32)n);
        if (error) break;
        buffer += n + 4;
        remaining -= (u32)n + 4;
        total += n + 4;
        frames++;
    }
    return finish_read(total, frames, error);
}

/* Works in two passes: the first looks through the filled descriptors from the head for marked
   frames, the second reads in ring order from the head. Marked frames thus come out ahead of older
   normal ones within a call. */
int fpga_scpc_dma_ring_read(struct fpga_dma_ring *ring, char __user *buffer, u32 length, u32 *head,
                            u32 *oob_index) {
    int total = 0, frames = 0, error = 0, n, leave, oob = 1;
    u32 remaining = length;

    n = check_read(ring, buffer, length);
    if (n) return n;
    /* The scan starts at the head on each call; the index is not carried over from the previous
       one. */
    fpga_scpc_rx_oob_index = ring->head;
    while (remaining > 4) {
        if (oob) {
            n = read_oob(ring, fpga_scpc_rx_oob_index, buffer + 4, remaining - 4, &leave);
            if (leave) {
                oob = 0;
            } else if (n != 0) {
                /* Moves on after a delivered frame and after a skipped one, but not after zero,
                   where the loop ends on this descriptor. */
                fpga_scpc_rx_oob_index = next_index(ring, fpga_scpc_rx_oob_index);
                /* Back at the head, the whole ring has been seen. Without this test a completely
                   filled ring would be scanned without end. */
                if (fpga_scpc_rx_oob_index == ring->head) oob = 0;
            }
        } else {
            n = scpc_read_burst(ring, buffer + 4, remaining - 4);
        }
        if (n == DMA_SKIP) continue;
        if (n <= 0) {
            error = n;
            break;
        }
        error = put_length(buffer, (u32)n);
        if (error) break;
        buffer += n + 4;
        remaining -= (u32)n + 4;
        total += n + 4;
        frames++;
    }
    /* Stored on the way out of the loop whether or not a frame was read; both output pointers are
       optional. */
    fpga_scpc_rx_head = ring->head;
    if (head) *head = ring->head;
    if (oob_index) *oob_index = fpga_scpc_rx_oob_index;
    return finish_read(total, frames, error);
}

/* The frame behind its trailer: the PCI dma-sync word, least significant
 * byte first, at the next 4-byte boundary. */
static void put_trailer(u8 *buffer, u32 length) {
    u32 sync = pci_port_get(DMA_PCI_SYNC);
    /* Rounds up to the boundary: a frame of 61 bytes has its trailer at 64 to 67. For a frame of
       the full size, a multiple of 8, it ends 4 bytes past that size, inside the 16 spare bytes of
       the cache. */
    u8 *at = buffer + ((length + 3) & ~3u);

    at[0] = (u8)sync;
    at[1] = (u8)(sync >> 8);
    at[2] = (u8)(sync >> 16);
    at[3] = (u8)(sync >> 24);
}

/* A descriptor that was sent and finished still has the loaded bit and is not free until
   fpga_dma_ring_clean has unmapped it. A ring without transmit buffers is never free. */
static int tx_free(const struct fpga_dma_ring *ring) {
    return ring->buffers && ring->buffers[ring->tail].tx &&
           bd_mask(&ring->bds[ring->tail]) == FPGA_BD_DONE;
}

/* Hands the aggregation buffer's frame to the tail descriptor. */
static int write_burst(struct fpga_dma_ring *ring, const u8 *frame, u32 length) {
    struct fpga_dma_bd *bd;
    u8 *buffer;
    u32 bus;

    if (length > fpga_dma_tx_mtu) return -ENOSPC;
    /* Zero means try again later, as does the failed mapping below; the caller keeps the record in
       both cases. */
    if (!tx_free(ring)) return 0;
    bd = &ring->bds[ring->tail];
    buffer = ring->buffers[ring->tail].tx;
    memcpy(buffer, frame, length);
    put_trailer(buffer, length);
    bus = ixp425_map_single(buffer, fpga_dma_tx_mtu, KAPI_DMA_TO_DEVICE);
    /* The status word has not been touched yet, so the descriptor still counts as free and a retry
       simply copies the frame again. */
    if (!bus) return 0;
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, bus);
    fpga_bd_put(bd, FPGA_BDW_ADDR_B, 0);
    fpga_bd_put(bd, FPGA_BDW_LENGTH, length);
    ring->depth++;
    ring->byte_count += length;
    ring->bytes_added += length;
    /* The last write to the descriptor: with the go bit set it belongs to the FPGA, so address,
       length and trailer must be in place by now. */
    bd_set_status(bd, FPGA_BD_DONE, FPGA_BD_LOADED | FPGA_BD_GO);
    ring->tail = next_index(ring, ring->tail);
    ring->added++;
    return (int)length;
}

static int bounds_failed(struct fpga_dma_ring *ring) {
    kapi_printk("<4>fpga: dma ring: aggregation bounds check failed\n");
    /* Once a length word cannot be believed, the start of the next record is unknown, so
       everything still waiting in the buffer is discarded. */
    ring->aggr_pos = 0;
    ring->aggr_fill = 0;
    return -EINVAL;
}

/* Handles one record per call: a 4-byte length, then a 6-byte header unless loopback is set, then
   the frame. A length of 66 sends 60 bytes from offset 10 and moves the position by 70. The result
   is the record's length, zero, or an error. */
int fpga_dma_ring_flush(struct fpga_dma_ring *ring) {
    u32 avail, length, header;
    int result;

    if (!ring->aggr) return -EINVAL;
    avail = ring->aggr_fill - ring->aggr_pos;
    if (avail == 0) return 0;
    if (avail <= 3) return bounds_failed(ring);
    length = kapi_get_be32(ring->aggr + ring->aggr_pos);
    /* The subtraction cannot wrap, as fewer than four bytes were refused above. */
    if (length > avail - 4) return bounds_failed(ring);
    if (length == 0) {
        ring->aggr_pos += 4;
        result = 0;
    } else {
        header = loopback ? 0 : 6;
        /* shorter than its header: no frame to send, and none to skip to */
        if (length < header) return bounds_failed(ring);
        if (length == header) {
            /* Only a header and no frame: the record is consumed without using a descriptor, and
               the positive result lets the callers' loops continue. */
            result = (int)length;
        } else {
            result = write_burst(ring, ring->aggr + ring->aggr_pos + 4 + header, length - header);
            /* The position has not moved, so the record is tried again by a later flush. */
            if (result <= 0) return result;
            result = (int)length;
        }
        ring->aggr_pos += length + 4;
    }
    /* The space is reclaimed only when the buffer is empty; records are never shifted down to make
       room. */
    if (ring->aggr_pos == ring->aggr_fill) {
        ring->aggr_pos = 0;
        ring->aggr_fill = 0;
    }
    return result;
}

int fpga_dma_ring_write(struct fpga_dma_ring *ring, const char __user *buffer, u32 length) {
    int result;

    /* The least that is accepted is 10 bytes, a length word and a 6-byte header. */
    if (length <= 9) return -EINVAL;
    if (length > fpga_dma_tx_mtu) return -ENOSPC;
    if (!ring->aggr) return -EINVAL;
    /* Older records go first, which keeps the order and may empty the buffer to make room for the
       new data. */
    do result = fpga_dma_ring_flush(ring);
    while (result > 0);
    if (result < 0) return result;
    /* Nothing was taken, so the caller has to offer the same data again. The fill never exceeds
       the transmit size, so the subtraction does not wrap. */
    if (fpga_dma_tx_mtu - ring->aggr_fill < length) return 0;
    if (kapi_copy_from_user(ring->aggr + ring->aggr_fill, buffer, length)) return -EFAULT;
    ring->aggr_fill += length;
    do result = fpga_dma_ring_flush(ring);
    while (result > 0);
    /* The data is in the aggregation buffer by now, so the full length is reported even if the
       ring had no free descriptor; a later write or flush sends the rest. */
    return result < 0 ? result : (int)length;
}

/* Sends one frame past the aggregation buffer, so it is not kept in order with records that still
   wait there. It fails with -EBUSY instead of queueing when the tail is not free. */
int fpga_dma_direct_write(struct fpga_dma_ring *ring, const char __user *frame, u32 length,
                          u32 flags) {
    /* The 4-byte length word and, outside loopback, the 6-byte header are stepped over: a write of
       70 bytes sends 60. */
    u32 skip = loopback ? 4 : 10;
    u32 payload, bus;
    struct fpga_dma_bd *bd;
    u8 *buffer;

    if (!frame || length == 0) return -EFAULT;
    if (length < skip) return -EINVAL;
    payload = length - skip;
    if (payload > fpga_dma_tx_mtu) return -ENOSPC;
    if (!tx_free(ring)) return -EBUSY;
    bd = &ring->bds[ring->tail];
    buffer = ring->buffers[ring->tail].tx;
    if (kapi_copy_from_user(buffer, frame + skip, payload)) return -EFAULT;
    put_trailer(buffer, payload);
    bus = ixp425_map_single(buffer, fpga_dma_tx_mtu, KAPI_DMA_TO_DEVICE);
    if (!bus) {
        kapi_printk("Something nasty in the driver\n");
        return -EBUSY;
    }
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, bus);
    fpga_bd_put(bd, FPGA_BDW_ADDR_B, 0);
    fpga_bd_put(bd, FPGA_BDW_LENGTH, payload);
    /* Keeps the low byte of the old status, the wrap bit included, and adds the caller's flags.
       Done is removed after the merge, so the flags cannot leave it set. */
    fpga_bd_put(bd, FPGA_BDW_STATUS,
                (((fpga_bd_get(bd, FPGA_BDW_STATUS) & 0xFF) | flags) & ~FPGA_BD_DONE) |
                    FPGA_BD_LOADED | FPGA_BD_GO);
    ring->tail = next_index(ring, ring->tail);
    ring->added++;
    ring->depth++;
    /* The new tail index, not a byte count: in a ring of four, a send from index 3 returns 0,
       which is still a success. */
    return (int)ring->tail;
}

/* Takes back one sent descriptor at the head, so callers repeat it until it fails. The result is
   the new head, and zero is a valid index. */
int fpga_dma_ring_clean(struct fpga_dma_ring *ring) {
    struct fpga_dma_bd *bd = &ring->bds[ring->head];
    u32 bus = fpga_bd_get(bd, FPGA_BDW_ADDR_A);
    u32 length = fpga_bd_get(bd, FPGA_BDW_LENGTH);

    /* a mapped ring's addresses are the FPGA's and user space's, never ours to unmap */
    if (!ring->buffers) return -EINVAL;
    /* Either the FPGA has not finished this one or there is none; later descriptors are not looked
       at, as the head moves in order. */
    if (bd_mask(bd) != (FPGA_BD_LOADED | FPGA_BD_DONE)) return -EAGAIN;
    if (bus != fpga_bd_get(bd, FPGA_BDW_ADDR_B)) fpga_tx_sync++;
    if (bus) ixp425_unmap_single(bus, fpga_dma_tx_mtu, KAPI_DMA_TO_DEVICE);
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, 0);
    ring->bytes_cleaned += length;
    /* A length above the outstanding count would wrap the unsigned subtraction, so the three byte
       counters restart from zero and the error count records it. */
    if (ring->byte_count < length) {
        ring->byte_count = 0;
        ring->bytes_added = 0;
        ring->bytes_cleaned = 0;
        ring->byte_count_err++;
    } else {
        ring->byte_count -= length;
    }
    fpga_bd_put(bd, FPGA_BDW_LENGTH, 0);
    /* Done alone makes the descriptor free for tx_free again; its buffer stays attached for the
       next frame. */
    bd_set_status(bd, FPGA_BD_LOADED | FPGA_BD_DONE, FPGA_BD_DONE);
    ring->cleaned++;
    if (ring->depth) ring->depth--;
    ring->head = next_index(ring, ring->head);
    return (int)ring->head;
}

static int fp_read_burst(struct fpga_dma_ring *ring, u32 limit) {
    struct fpga_dma_bd *bd = &ring->bds[ring->head];
    void *buffer = ring->buffers[ring->head].rx;
    u32 length = fpga_bd_get(bd, FPGA_BDW_LENGTH);
    u32 bus;

    if (bd_mask(bd) != (FPGA_BD_LOADED | FPGA_BD_DONE) || !buffer) return 0;
    if (length > fpga_dma_rx_mtu) return drop_oversized(ring, ring->head);
    /* A frame above the limit goes too: left waiting, it would stop the ring
     * for good, as no drain ever offers more. */
    rx_unmap(bd);
    /* The hook gets the ring's own buffer, which is mapped for the device again right after the
       call, so it must be finished with the data when it returns. */
    if (fpga_fp_send) fpga_fp_send(buffer, length);
    bus = ixp425_map_single(buffer, fpga_dma_rx_mtu, KAPI_DMA_FROM_DEVICE);
    if (!bus) return 0;
    fpga_bd_put(bd, FPGA_BDW_ADDR_B, bus);
    fpga_bd_put(bd, FPGA_BDW_ADDR_A, 0);
    bd_set_status(bd, FPGA_BD_LOADED | FPGA_BD_DONE, FPGA_BD_LOADED | FPGA_BD_GO);
    fpga_bd_put(bd, FPGA_BDW_LENGTH, fpga_dma_rx_mtu);
    ring->head = next_index(ring, ring->head);
    /* The limit shortens only the count: a frame of 1500 under a limit of 1000 is passed on whole
       and counted as 1000. */
    return (int)(length < limit ? length : limit);
}

int fpga_fp_dma_ring_read(struct fpga_dma_ring *ring, u32 limit) {
    int total = 0, frames = 0, n;

    if (limit < 4) return -EINVAL;
    /* A limit of 4 reads nothing and leaves the ring alone; it has no room beyond the length word
       the other readers write. */
    if (limit == 4) return 0;
    if (!ring->buffers) return -EINVAL;
    /* The limit does not bound the total. The loop drains the ring until the head is not filled or
       its buffer cannot be mapped again. */
    for (;;) {
        n = fp_read_burst(ring, limit);
        if (n == DMA_SKIP) continue;
        if (n < 0) return n;
        if (n == 0) break;
        total += n;
        frames++;
    }
    if (frames > 1) fpga_rx_aggr += frames - 1;
    return total;
}

/* Both counters only grow, and unsigned subtraction stays right when they wrap: added 2 and
   cleaned 0xfffffffe give 4. */
u32 fpga_dma_ring_count(const struct fpga_dma_ring *ring) { return ring->added - ring->cleaned; }
int fpga_dma_ring_full(const struct fpga_dma_ring *ring) {
    return fpga_dma_ring_count(ring) == ring->size;
}
int fpga_dma_ring_empty(const struct fpga_dma_ring *ring) {
    /* Looks at the head alone: if it is not filled, there is nothing the in-order reader could
       take. */
    return bd_mask(&ring->bds[ring->head]) != (FPGA_BD_LOADED | FPGA_BD_DONE);
}
int fpga_scpc_dma_ring_empty(const struct fpga_dma_ring *ring) {
    /* Also counts a head that was delivered out of band, done but not loaded, as not empty, since
       a read must still pass it to give it back to the FPGA. */
    return !(fpga_bd_get(&ring->bds[ring->head], FPGA_BDW_STATUS) & FPGA_BD_DONE);
}
/* Searches the whole ring, so it also finds a filled descriptor behind a head that is not filled. */
int fpga_dma_ring_any_filled(const struct fpga_dma_ring *ring) {
    u32 i;

    for (i = 0; i < ring->size; i++)
        if (bd_mask(&ring->bds[i]) == (FPGA_BD_LOADED | FPGA_BD_DONE)) return 1;
    return 0;
}
u32 fpga_dma_ring_queue_depth(const struct fpga_dma_ring *ring) { return ring->depth; }
u32 fpga_dma_ring_byte_count(const struct fpga_dma_ring *ring) { return ring->byte_count; }
u32 fpga_dma_ring_byte_count_err(const struct fpga_dma_ring *ring) { return ring->byte_count_err; }
u32 fpga_dma_ring_bytes_added(const struct fpga_dma_ring *ring) { return ring->bytes_added; }
u32 fpga_dma_ring_bytes_cleaned(const struct fpga_dma_ring *ring) { return ring->bytes_cleaned; }
