/*
 * The fpga module's interface to user space: the 'q' requests of its nodes,
 * the bits of a ring descriptor and the byte layout of every record that
 * crosses between the module and the program.
 *
 * Shared by the program's drivers, the simulated module of the test board
 * and the module itself, so it is plain C and includes nothing of ours.
 * Every multi-byte field below is big-endian on the board: records are given
 * as byte offsets and sizes, never as structures, and are read and written
 * byte by byte on both sides.
 *
 * No pointer is ever stored in a record: a mapped receive ring names each
 * descriptor's buffer by its byte offset in the ring's buffer area.
 */
#pragma once

#include <linux/ioctl.h>

#define FPGA_IOCTL_MAGIC 'q'

/* The character device "fpga": one minor per data path. 19, 20, 21 and 30
 * are not assigned. */
#define FPGA_CHRDEV_NAME "fpga"
#define FPGA_MAJOR 233
#define FPGA_MINOR_SCPC_TX 16
#define FPGA_MINOR_SCPC_RX1 17
#define FPGA_MINOR_SCPC_RX2 18
#define FPGA_MINOR_SCPC_SOF 22
#define FPGA_MINOR_SCPC_BTP 23
#define FPGA_MINOR_TDMA_TX 24
#define FPGA_MINOR_TDMA_RX1 25
#define FPGA_MINOR_TDMA_RX2 26
#define FPGA_MINOR_TDMA_BTP_REQ 27
#define FPGA_MINOR_TDMA_TX_SOF 28
#define FPGA_MINOR_SCPC_BTP_RX 29
#define FPGA_MINOR_TDMA_BTP 31
#define FPGA_MINOR_NIOS_PROG 32 /* any number of openers */
#define FPGA_MINOR_MCD_INT 33
#define FPGA_MINOR_FP_RX 34
#define FPGA_MINOR_TX_HPQ 35
#define FPGA_MINOR_RCS_MAC 36
#define FPGA_MINOR_MS_TIMER 37

/* Nodes the program opens by a fixed name. */
#define FPGA_NODE_SCPC_TX "/dev/scpc-tx"
#define FPGA_NODE_SCPC_BTP_RX "/dev/scpc-btp-rx"
#define FPGA_NODE_NIOS_PROG "/dev/nios_prog"
#define FPGA_NODE_TX_HPQ "/dev/tx-hpq"
#define FPGA_NODE_RCS_MAC "/dev/rcs-mac"
#define FPGA_NODE_MS_TIMER "/dev/ms-timer"
/* The others are named FPGA_NODE_FORMAT of a device folder ("/dev" by
 * default), a mode word and a name word: from the drivers' options, or fixed
 * for these three minors. */
#define FPGA_NODE_FORMAT "%s/%s-%s"
#define FPGA_NODE_TDMA_BTP_REQ_MODE "tdma"
#define FPGA_NODE_TDMA_BTP_REQ_NAME "btp_req"
#define FPGA_NODE_TDMA_TX_SOF_MODE "tdma"
#define FPGA_NODE_TDMA_TX_SOF_NAME "tx_sof"
#define FPGA_NODE_MCD_INT_MODE "mcd"
#define FPGA_NODE_MCD_INT_NAME "int"

/* Receive nodes. */
/* Ring information (FPGA_RING_INFO_*). */
#define FPGA_IOCTL_RING_INFO _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 11, 8)
/* Ring mapping request (FPGA_MAP_*); the module writes the mapping offset
 * back into the record, and the program passes it to the mmap that follows. */
#define FPGA_IOCTL_MAP_RING _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 9, 20)

/* Transmit nodes (TDMA, SCPC and stream). */
/* Frames queued in the node: a 4-byte count. */
#define FPGA_IOCTL_TX_QUEUED_FRAMES _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 1, 4)
/* Bytes queued in the node: a 4-byte count. */
#define FPGA_IOCTL_SCPC_QUEUE_DEPTH _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 22, 4)
/* SCPC transmit: a 4-byte word, non-zero to send each record's 6-byte header. */
#define FPGA_IOCTL_SCPC_LOOPBACK _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 8, 4)
/* SCPC transmit: byte count errors of the ring, a 4-byte count. */
#define FPGA_IOCTL_SCPC_BYTE_COUNT_ERRORS _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 23, 4)
/* The FPGA's mismatch-discard field: a 4-byte 1 or 0. TDMA node only; every
 * other node refuses it. */
#define FPGA_IOCTL_MISMATCH_DISCARD _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 12, 4)

/* TDMA transmit node. */
/* TDMA information (FPGA_TDMA_INFO_*). */
#define FPGA_IOCTL_TX_TDMA_INFO _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 3, 72)
/* Vector elements later writev calls may use: a 4-byte count. */
#define FPGA_IOCTL_TX_IOV_LENGTH _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 5, 4)
/* Transmit window period in milliseconds: a 4-byte count. */
#define FPGA_IOCTL_TX_WINDOW_PERIOD _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 19, 4)
/* The last window delivered: 16-bit sequence, then 16-bit window. */
#define FPGA_IOCTL_TX_FRAME_SEQ _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 2, 4)
/* Sub-rings to deactivate, then to activate (FPGA_RING_UPDATE_*). */
#define FPGA_IOCTL_TX_RING_UPDATE _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 4, 68)

/* Receive-error interrupt node. */
/* The interrupt mask, as the request's result. */
#define FPGA_IOCTL_GET_INT_MASK _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 17, 4)
/* A new interrupt mask, passed by value as the third argument. */
#define FPGA_IOCTL_SET_INT_MASK _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 18, 4)

/* Millisecond timer node. */
/* The count of timer steps: a 4-byte count. */
#define FPGA_IOCTL_MS_TIMER_COUNT _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 20, 4)
/* 1 ms ticks a step, 1 to 100, by value; others are ignored. */
#define FPGA_IOCTL_MS_TIMER_TICK _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 21, 4)

/* Multicast fast-path nodes; every code is encoded as a write of 4 bytes. */
/* Send buffer size, by value. */
#define FASTPATH_IOCTL_SNDBUF _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 25, 4)
/* A pointer to the LAN interface record (FASTPATH_IFINDEX_*). */
#define FASTPATH_IOCTL_IFINDEX_ADD _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 13, 4)
/* A pointer to the counter record (FASTPATH_COUNTERS_*) that the module fills. */
#define FASTPATH_IOCTL_GET_COUNTERS _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 14, 4)
/* Zeroes the counters; no data. */
#define FASTPATH_IOCTL_CLEAR_COUNTERS _IOC(_IOC_WRITE, FPGA_IOCTL_MAGIC, 16, 4)

/* Ring information: four 16-bit words. */
#define FPGA_RING_INFO_SIZE 8
#define FPGA_RING_INFO_BUFFER_SIZE 0 /* bytes per buffer */
#define FPGA_RING_INFO_COUNT 2       /* descriptors per ring */
#define FPGA_RING_INFO_RINGS 4       /* rings of the node */
#define FPGA_RING_INFO_UNUSED 6

/* Ring mapping request: five 32-bit words. */
#define FPGA_MAP_SIZE 20
#define FPGA_MAP_AREA 0      /* FPGA_AREA_* */
#define FPGA_MAP_DIRECTION 4 /* FPGA_DIR_* */
#define FPGA_MAP_RING 8
#define FPGA_MAP_ZERO 12
#define FPGA_MAP_OFFSET 16 /* filled in by the module */

#define FPGA_AREA_DESCRIPTORS 1
#define FPGA_AREA_BUFFERS 2
#define FPGA_DIR_RECEIVE 0
#define FPGA_DIR_TRANSMIT 1

/* Ring descriptor: four 32-bit words. */
#define FPGA_BD_SIZE 16
#define FPGA_BD_STATUS 0
#define FPGA_BD_LENGTH 4 /* low 16 bits */
/* Receive: the byte offset of the descriptor's buffer in the ring's mapped
 * buffer area. */
#define FPGA_BD_RX_BUFFER 8
/* The FPGA's bus address of the buffer; user space never reads it. */
#define FPGA_BD_TX_BUFFER 12

#define FPGA_BD_LENGTH_MASK 0xffffu
/* Bits 0 and 2 both set: the descriptor is the program's. */
#define FPGA_BD_READY 0x5u
#define FPGA_BD_LAST 0x2u /* last descriptor of the ring; never changed */
/* The program hands a descriptor back as (status & ~READY) | GIVE. */
#define FPGA_BD_GIVE 0x9u

/* Read mode of a receive node: whole records of a length and that many
 * frame bytes. */
#define FPGA_RX_RECORD_LENGTH_SIZE 4

/* TDMA information: the record is 72 bytes, of which these are used. */
#define FPGA_TDMA_INFO_SIZE 72
#define FPGA_TDMA_INFO_SEQUENCE 0    /* 16 bits, frame number modulo 16 */
#define FPGA_TDMA_INFO_WINDOW 2      /* 16 bits, window within the frame */
#define FPGA_TDMA_INFO_QUEUE_DEPTH 4 /* 16 bits, frames waiting */
#define FPGA_TDMA_SEQUENCE_MODULO 16
/* Sub-ring n's queue depth is the 16-bit word at QUEUE_DEPTH + 2n. */
#define FPGA_TDMA_SUB_RINGS 33
/* The FPGA learns the highest sub-ring in use from a 5-bit register field,
 * so a ring update activates none above this one; the record keeps the
 * last sub-ring's depth word, always 0. */
#define FPGA_TDMA_LAST_SUB_RING 31

/* Ring update: a 16-bit count and up to 32 sub-ring numbers minus 1, one
 * byte each, first those to deactivate, then those to activate. */
#define FPGA_RING_UPDATE_SIZE 68
#define FPGA_RING_UPDATE_DEL_COUNT 0
#define FPGA_RING_UPDATE_DEL_LIST 2
#define FPGA_RING_UPDATE_ADD_COUNT 34
#define FPGA_RING_UPDATE_ADD_LIST 36
#define FPGA_RING_UPDATE_MAX 32

/* Burst header, the first element of every TDMA writev: five 32-bit words. */
#define FPGA_BURST_HEADER_SIZE 20
#define FPGA_BURST_ZERO0 0
#define FPGA_BURST_ZERO1 4
#define FPGA_BURST_EMPTY_SLOTS 8
#define FPGA_BURST_FRAMES 12
#define FPGA_BURST_SEQUENCE 16

/* Each TDMA frame begins with its carrier index, a 32-bit word. */
#define FPGA_CARRIER_WORD_SIZE 4

/* Receive-error status, a 32-bit word read from the interrupt node, and the
 * matching bits of the interrupt mask. */
#define FPGA_INT_STATUS_SIZE 4
#define FPGA_INT_FEC_OVERFLOW 0x1u
#define FPGA_INT_BUFFER_OVERRUN 0x2u
#define FPGA_INT_MISSED_EOP 0x10u

/* Burst-time-plan request and start-of-frame nodes: one byte an event. */
#define FPGA_EVENT_SIZE 1
/* Whether time plans are accepted: a 4-byte word, TDMA start-of-frame node
 * and burst-time-plan request node respectively. */
#define FPGA_IOCTL_TDMA_TX_SOF_ACCEPT _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 6, 4)
#define FPGA_IOCTL_BTP_REQ_ACCEPT _IOC(_IOC_READ, FPGA_IOCTL_MAGIC, 7, 4)

/* Fast-path LAN interface record. */
#define FASTPATH_IFINDEX_SIZE 20
#define FASTPATH_IFINDEX_INDEX 0     /* 32 bits */
#define FASTPATH_IFINDEX_VLAN_MODE 4 /* 32 bits */
#define FASTPATH_IFINDEX_VLAN_ID 8   /* 32 bits */
#define FASTPATH_IFINDEX_MAC 12      /* 6 bytes, then 2 bytes 0 */

/* Fast-path counters: six 64-bit words. */
#define FASTPATH_COUNTERS_SIZE 48
#define FASTPATH_COUNTERS_DROPPED 0
#define FASTPATH_COUNTERS_TTL_DROPPED 8
#define FASTPATH_COUNTERS_FORWARDED 16
#define FASTPATH_COUNTERS_FORWARDED_BYTES 24

/* Burst-event node "/dev/rcs-mac". Its two requests are plain numbers, not
 * built from the magic. */
/* A pointer to the page-area record (RCS_MAC_INFO_*) that the module fills. */
#define RCS_MAC_IOCTL_INFO 0xAA
/* Writes the FPGA's control word; no data. */
#define RCS_MAC_IOCTL_CONTROL 0x55

/* Page-area record: five 32-bit words. */
#define RCS_MAC_INFO_SIZE 20
#define RCS_MAC_INFO_ADDRESS 0   /* bus address of page 0, the mmap offset */
#define RCS_MAC_INFO_ADDRESS2 4  /* the same again */
#define RCS_MAC_INFO_AREA_SIZE 8 /* RCS_MAC_AREA_SIZE */
#define RCS_MAC_INFO_RESERVED1 12
#define RCS_MAC_INFO_RESERVED2 16

/* The page area: four pages back to back, each a 32-bit header and then
 * 8-byte events. A header with RCS_MAC_PAGE_FREE set is the program's. */
#define RCS_MAC_AREA_SIZE 0x10020u
#define RCS_MAC_PAGE_STEP 0x4008u
#define RCS_MAC_PAGES 4
#define RCS_MAC_PAGE_FREE 0x40000000u
/* A page handed to the firmware: this mark, the frame in bits 19-16 and the
 * count of the header and event words in bits 15-0. */
#define RCS_MAC_PAGE_HANDED 0xA0000000u
