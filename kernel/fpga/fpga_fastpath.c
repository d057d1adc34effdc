/*
 * The multicast fast path: frames of the fast-path receive ring go straight
 * out of a LAN interface through a kernel packet socket, with the TTL taken
 * down, the multicast Ethernet header put in front and, when asked, a VLAN
 * tag. The control device holds the socket while it is open.
 */
#include "kernel/fpga/fpga.h"
#include "kernel/fpga/fpga_dma.h"

/* A ring frame: the FPGA's 8-byte prefix, then the IPv4 packet. */
#define FP_PREFIX 8u
/* The last two prefix bytes hold the VLAN tag control word. The offsets below count from the start
   of the ring frame, so each is an IPv4 header offset plus 8: the TTL, byte 8 of the packet, is
   frame byte 16. */
#define FP_TAG (FP_PREFIX - 2u)
#define FP_TTL (FP_PREFIX + 8u)
#define FP_CHECKSUM (FP_PREFIX + 10u)
#define FP_DESTINATION (FP_PREFIX + 16u)
#define FP_MIN_FRAME (FP_PREFIX + 20u)
#define FP_RING_LIMIT 1540u
#define FP_HEADER_UNTAGGED 14u
#define FP_HEADER_TAGGED 18u
#define FP_SNDBUF_MIN 65536ul
#define FP_RX_INTERRUPT 0x40000000u

/* These index fpga_fp_stats, and fp_copy_stats writes the counters out in this order, so
   reordering them changes the record that user space reads. */
enum { FP_SEND_ERRORS, FP_TTL_DROPS, FP_SENT, FP_SENT_BYTES, FP_SOCK_PACKETS, FP_SOCK_DROPS };

/* The binding record as last given. */
struct fp_if_data {
    u32 if_index;
    /* Zero forwards just the frames whose VLAN id equals vlan_id, untagged. Any other value
       ignores vlan_id and forwards with the frame's own tag. */
    u32 tag_mode;
    u32 vlan_id;
    u8 mac[6];
};

static struct kapi_socket *fp_socket;
static struct fp_if_data if_data;
/* Template for the outgoing header. Only its first 12 bytes, the two addresses, are used; it stays
   zero until the first successful bind. */
static u8 fp_eth_hdr[FP_HEADER_TAGGED];
static u64 fpga_fp_stats[6];
static u32 fp_rx_isr_calls;
static struct common_open_state fp_open_state;

/* Changes the frame in place, so a frame must not be passed in twice. Returns the bytes sent, 0
   for a frame dropped by the TTL or VLAN rule, or what the failing send returned. */
int fpga_fp_socket_send(void *frame, u32 length) {
    u8 *bytes = frame;
    u8 header[FP_HEADER_TAGGED];
    u32 header_length = FP_HEADER_UNTAGGED;
    u32 checksum;
    u32 vlan;
    int result;

    /* Anything shorter has no whole IPv4 header to read past the prefix. */
    if (length < FP_MIN_FRAME) {
        fpga_fp_stats[FP_SEND_ERRORS]++;
        return -EINVAL;
    }
    /* Checked before the decrement, which would turn 1 into 0 and wrap 0 to 255. */
    if (bytes[FP_TTL] <= 1) {
        fpga_fp_stats[FP_TTL_DROPS]++;
        return 0;
    }
    /* Only the low 12 bits are the VLAN id: 0x200a gives 10. A mismatch below drops the frame
       without counting it. */
    vlan = ((u32)(bytes[FP_TAG] & 0x0F) << 8) | bytes[FP_TAG + 1];
    if (!if_data.tag_mode && vlan != if_data.vlan_id) return 0;

    bytes[FP_TTL]--;
    /* The TTL is the high byte of its header word. */
    checksum = kapi_get_be16(bytes + FP_CHECKSUM) + 0x0100u;
    /* One fold is enough, as the sum is at most 0x100ff. For example 0xff00 + 0x0100 = 0x10000,
       which folds to 0x0001. */
    checksum = (checksum & 0xFFFFu) + (checksum >> 16);
    kapi_put_be16(bytes + FP_CHECKSUM, (u16)checksum);

    memcpy(header, fp_eth_hdr, 12);
    header[3] = bytes[FP_DESTINATION + 1] & 0x7F;
    header[4] = bytes[FP_DESTINATION + 2];
    header[5] = bytes[FP_DESTINATION + 3];
    /* VLAN 1 leaves untagged even in tag mode. Otherwise the whole control word is copied, so the
       four bits above the id go out too. */
    if (if_data.tag_mode && vlan != 1) {
        kapi_put_be16(header + 12, 0x8100);
        header[14] = bytes[FP_TAG];
        header[15] = bytes[FP_TAG + 1];
        kapi_put_be16(header + 16, 0x0800);
        header_length = FP_HEADER_TAGGED;
    } else {
        kapi_put_be16(header + 12, 0x0800);
    }

    result = fp_socket ? kapi_sock_send2(fp_socket, header, header_length, bytes + FP_PREFIX,
                                         length - FP_PREFIX)
                       : -ECONNRESET;
    /* A result of 0 counts as an error. The byte count includes the Ethernet header: 14 + 32 = 46
       for an untagged 32-byte packet. */
    if (result > 0) {
        fpga_fp_stats[FP_SENT]++;
        fpga_fp_stats[FP_SENT_BYTES] += (u32)result;
    } else {
        fpga_fp_stats[FP_SEND_ERRORS]++;
    }
    return result;
}

static void fpga_fp_rx_isr(unsigned long data) {
    (void)data;
    fp_rx_isr_calls++;
    if (!fpga_fp_rx_ring) return;
    if (fpga_fp_dma_ring_read(fpga_fp_rx_ring, FP_RING_LIMIT) != 0)
        fpga_isr_enable(FP_RX_INTERRUPT);
}

static int fpga_fp_rx_open(unsigned int minor, struct kapi_file *file) {
    int result;

    (void)minor;
    fpga_open_pci_path();
    if (!fpga_fp_rx_ring) return -ENODEV;
    /* The exclusive hold comes before the socket, so a second opener cannot create or replace it.
       Every failure after this point must give the hold back. */
    result = fpga_open_exclusive(&fpga_fp_rx_ops, &fp_open_state, file);
    if (result) return result;
    if (!fp_socket) {
        if (kapi_sock_create(KAPI_AF_PACKET, KAPI_SOCK_RAW, KAPI_ETH_P_ALL, &fp_socket)) {
            fp_socket = 0;
            fpga_release_exclusive(&fp_open_state);
            return -EAGAIN;
        }
        /* Sends are made from the receive tasklet, where sleeping is not allowed. */
        kapi_sock_set_atomic(fp_socket);
        kapi_printk("SUCESSFULLY CREATED MULTICAST_FASTPATH_PACKET_SOCKET\n");
    }
    /* The hooks go in last, when the socket is there for the first drain to use. */
    fpga_fp_send = fpga_fp_socket_send;
    fpga_isr_fp_rx = fpga_fp_rx_isr;
    return 0;
}

static int fpga_fp_rx_release(unsigned int minor, struct kapi_file *file) {
    (void)minor;
    (void)file;
    /* The order matters: clear the hooks so that no new drain starts, wait for a running one, and
       only then release the socket. */
    fpga_isr_fp_rx = 0;
    fpga_fp_send = 0;
    /* A drain already under way still sends on the socket. */
    kapi_tasklet_kill(&fpga_pci_interrupt_fp_rx);
    if (fp_socket) kapi_sock_release(fp_socket);
    fp_socket = 0;
    /* Given up last, so that a waiting opener finds fp_socket cleared and makes its own. */
    fpga_release_exclusive(&fp_open_state);
    return 0;
}

static int fp_bind(unsigned long arg) {
    u8 record[FASTPATH_IFINDEX_SIZE];
    struct kapi_sockaddr_ll address;

    /* The record is copied whole before anything is stored, so a bad pointer leaves the binding as
       it was. */
    if (kapi_copy_from_user(record, (const void __user *)arg, sizeof(record))) return -EFAULT;
    if_data.if_index = kapi_get_be32(record + FASTPATH_IFINDEX_INDEX);
    if_data.tag_mode = kapi_get_be32(record + FASTPATH_IFINDEX_VLAN_MODE);
    if_data.vlan_id = kapi_get_be32(record + FASTPATH_IFINDEX_VLAN_ID);
    memcpy(if_data.mac, record + FASTPATH_IFINDEX_MAC, sizeof(if_data.mac));

    memset(&address, 0, sizeof(address));
    address.family = KAPI_AF_PACKET;
    address.protocol = KAPI_ETH_P_ALL;
    address.ifindex = (int)if_data.if_index;
    address.halen = 6;
    if (kapi_sock_bind_ll(fp_socket, &address)) return -EFAULT;
    /* The fixed start of an IPv4 multicast MAC address; bytes 3 to 5 are filled in for each frame. */
    fp_eth_hdr[0] = 0x01;
    fp_eth_hdr[1] = 0x00;
    fp_eth_hdr[2] = 0x5E;
    fp_eth_hdr[3] = fp_eth_hdr[4] = fp_eth_hdr[5] = 0;
    memcpy(fp_eth_hdr + 6, if_data.mac, sizeof(if_data.mac));
    return 0;
}

/* Writes each 64-bit counter as two big-endian words, high word first. */
static int fp_copy_stats(unsigned long arg) {
    u8 record[FASTPATH_COUNTERS_SIZE];
    int i;

    for (i = 0; i < 6; i++) {
        kapi_put_be32(record + 8 * i, (u32)(fpga_fp_stats[i] >> 32));
        kapi_put_be32(record + 8 * i + 4, (u32)fpga_fp_stats[i]);
    }
    return kapi_copy_to_user((void __user *)arg, record, sizeof(record)) ? -EFAULT : 0;
}

static int fpga_fp_rx_ioctl(struct kapi_file *file, unsigned int request, unsigned long arg) {
    u32 packets, drops;
    int receive, send;

    (void)file;
    switch (request) {
        case FASTPATH_IOCTL_IFINDEX_ADD:
            return fp_bind(arg);
        case FASTPATH_IOCTL_GET_COUNTERS:
            /* Reading the socket's statistics resets them, so they are added to running totals. If
               the read fails, the old totals are still copied out. */
            if (kapi_sock_packet_stats(fp_socket, &packets, &drops) == 0) {
                fpga_fp_stats[FP_SOCK_PACKETS] += packets;
                fpga_fp_stats[FP_SOCK_DROPS] += drops;
            }
            return fp_copy_stats(arg);
        case FASTPATH_IOCTL_CLEAR_COUNTERS:
            memset(fpga_fp_stats, 0, sizeof(fpga_fp_stats));
            /* The program clears without a record to fill. */
            return arg ? fp_copy_stats(arg) : 0;
        case FASTPATH_IOCTL_SNDBUF:
            /* The socket layer doubles the size it is given, hence the halving: 65536 is set as
               32768 and reads back as 65536. Smaller requests change nothing but still log the
               sizes. */
            if (arg >= FP_SNDBUF_MIN)
                kapi_sock_set_sndbuf(fp_socket, arg / 2 > 0x7fffffff ? 0x7fffffff : (int)(arg / 2));
            kapi_sock_buffer_sizes(fp_socket, &receive, &send);
            kapi_printk("Socket Buffers: Receive = %d\t Send = %d\n", receive, send);
            return 0;
        default:
            return -ENOTTY;
    }
}

struct fpga_ops fpga_fp_rx_ops = {
    .open = fpga_fp_rx_open, .release = fpga_fp_rx_release, .ioctl = fpga_fp_rx_ioctl};

/* Forgets fp_socket without releasing it, so this may run only while the device is closed. */
void fpga_fp_rx_init(void) {
    fp_socket = 0;
    memset(&if_data, 0, sizeof(if_data));
    memset(fp_eth_hdr, 0, sizeof(fp_eth_hdr));
    memset(fpga_fp_stats, 0, sizeof(fpga_fp_stats));
    fp_rx_isr_calls = 0;
    common_open_init(&fp_open_state);
}

/* Nothing to free here: the socket goes when the device is closed. */
void fpga_fp_rx_exit(void) {}
