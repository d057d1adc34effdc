// One table of request sequences run against the fpga module itself and
// against the simulated module the drivers are built and tested on: results,
// errno and bytes compared. Where they differ on purpose the row lists the
// step with its reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_node_seam.h"
#include "drivers/fpga/testing/kernel_fpga_nodes.h"
#include "foundation/core/byte_order.h"
#include "platform/sim/sim_fpga.h"
#include "platform/sim/sim_fpga_fastpath.h"
#include "platform/sim/sim_fpga_rcs_mac.h"
#include "platform/sim/sim_fpga_rx.h"
#include "platform/sim/sim_fpga_tx.h"
#include "uapi/fpga/fpga_if.h"

namespace Morvane {
namespace {

using Bytes = std::vector<uint8_t>;
using FpgaTesting::KernelFpgaNodes;

// Both boards must agree on this: the simulated node is built with it, and Walk writes it back
// into every descriptor it returns. It also sizes the buffer mapping, 4 * 1560 = 6240 bytes.
constexpr uint16_t kStride = 1560;  // the module's receive stride at the default mtu
// Given to the simulated node and to the module's num_rx1_bufs alike, since Walk wraps its index
// at this count on either board.
constexpr uint16_t kRxCount = 4;
// Kept small so that a burst of three frames is one more than a sub-ring holds.
constexpr uint16_t kTxBufs = 2;  // descriptors of a TDMA sub-ring; the simulated node's depth
constexpr const char* kRx = "/dev/fpga-rx1";
constexpr const char* kScpcTx = FPGA_NODE_SCPC_TX;
constexpr const char* kTdmaTx = "/dev/fpga-tx";
constexpr const char* kFastPath = "/dev/mcast-fp-rx";
constexpr const char* kFastPath2 = "/dev/mcast-fp-rx2";
// The fast-path counters in their record's order.
using FastPathCounts = std::array<uint64_t, FASTPATH_COUNTERS_SIZE / 8>;
constexpr const char* kTxSof = "/dev/tdma-tx_sof";
constexpr const char* kBtpReq = "/dev/tdma-btp_req";
constexpr const char* kMcdInt = "/dev/mcd-int";
constexpr const char* kRcsMac = FPGA_NODE_RCS_MAC;

// kCopy: the SCPC role with copy-mode receive rings, read by read(); kMcd:
// the MCD platform's path.
enum class Role { kScpc, kTdma, kCopy, kMcd };

// A board's nodes and what the FPGA does to them.
class Board {
  public:
    virtual ~Board() = default;
    virtual FpgaNodeSeam* Nodes() = 0;
    // A frame arrives on the receive ring.
    virtual void Inject(const Bytes& frame) = 0;
    // The transmitter's next window is delivered.
    virtual void StepWindow(uint16_t sequence, uint16_t window) = 0;
    // Where the program's loop would select.
    virtual void Refresh() = 0;
    // Frames arrive on the fast-path ring; the simulated module, which
    // forwards nothing, is told what the forwarder counts for them.
    virtual void FastPath(const std::vector<Bytes>& frames, const FastPathCounts& counted) = 0;
    // The FPGA's event on the start-of-frame or BTP-request node.
    virtual void SignalEvent(const char* path) = 0;
    // The MCD path's sources.
    virtual void RaiseMcd(uint32_t status) = 0;
};

// Nodes are added for the receive ring, fast path, events, MCD and burst events whatever the role;
// the role picks just the transmitter. The raw node pointers are borrowed from m_module, which is
// handed each node through a unique_ptr.
class SimBoard : public Board {
  public:
    // m_nodes is built on the address of m_module, so m_module has to stay declared before it.
    explicit SimBoard(Role role) : m_nodes(&m_module) {
        m_rx = static_cast<Sim::FpgaRxNode*>(
            m_module.AddNode(kRx, std::make_unique<Sim::FpgaRxNode>(kStride, kRxCount)));
        // In the other roles m_tdma stays null, which StepWindow tests for.
        if (role != Role::kTdma) {
            m_module.AddNode(kScpcTx, std::make_unique<Sim::FpgaStreamTxNode>(4));
        } else {
            m_tdma = static_cast<Sim::FpgaTdmaTxNode*>(
                m_module.AddNode(kTdmaTx, std::make_unique<Sim::FpgaTdmaTxNode>(kTxBufs)));
        }
        m_fast_path = static_cast<Sim::FpgaFastPathNode*>(
            m_module.AddNode(kFastPath, std::make_unique<Sim::FpgaFastPathNode>()));
        // The kernel board has no such node, so opening it is listed as a difference in the
        // fast-path row.
        m_module.AddNode(kFastPath2, std::make_unique<Sim::FpgaFastPathNode>());
        for (const char* path : {kTxSof, kBtpReq})
            m_module.AddNode(path, std::make_unique<Sim::FpgaEventNode>());
        m_mcd = static_cast<Sim::FpgaIntNode*>(
            m_module.AddNode(kMcdInt, std::make_unique<Sim::FpgaIntNode>()));
        m_module.AddNode(kRcsMac, std::make_unique<Sim::FpgaRcsMacNode>());
    }
    // The Sequence running on this board closes its descriptors through m_nodes, so it has to be
    // destroyed first; Compare declares it after the board for that reason.
    ~SimBoard() override { m_module.Reset(); }
    FpgaNodeSeam* Nodes() override { return &m_nodes; }
    void Inject(const Bytes& frame) override { m_rx->InjectFrame(frame.data(), frame.size()); }
    void StepWindow(uint16_t sequence, uint16_t window) override {
        if (m_tdma) m_tdma->StepWindow(sequence, window);
    }
    // Nothing to do here: raising an event on a simulated node is enough for the poll in
    // Sequence::Readable to see it, with no separate poll of a module in between.
    void Refresh() override {}
    // The frames are ignored. Each count is stored under its position in the record, so {1, 1, 1,
    // 38, 0, 0} sets counter 3 to 38, and the later q/14 can be compared with what the module
    // counted by itself.
    void FastPath(const std::vector<Bytes>&, const FastPathCounts& counted) override {
        for (size_t i = 0; i < counted.size(); ++i) m_fast_path->SetCounter(int(i), counted[i]);
    }
    // The module's accept flag is set from the load on: the byte its reads give.
    void SignalEvent(const char* path) override {
        m_module.Find<Sim::FpgaEventNode>(path)->Signal(1);
    }
    void RaiseMcd(uint32_t status) override { m_mcd->Raise(status); }

  private:
    Sim::FpgaModule m_module;
    SimFpgaNodes m_nodes;
    Sim::FpgaRxNode* m_rx = nullptr;
    Sim::FpgaTdmaTxNode* m_tdma = nullptr;
    Sim::FpgaFastPathNode* m_fast_path = nullptr;
    Sim::FpgaIntNode* m_mcd = nullptr;
};

class KernelBoard : public Board {
  public:
    // Params is static because it runs while m_nodes is still being constructed. Paths built from
    // a driver's options need a minor named here; the fixed node names do not.
    explicit KernelBoard(Role role)
        : m_nodes(Params(role),
                  {{kRx, role == Role::kScpc ? FPGA_MINOR_SCPC_RX1 : FPGA_MINOR_TDMA_RX1},
                   {kTdmaTx, FPGA_MINOR_TDMA_TX}}) {}
    FpgaNodeSeam* Nodes() override { return &m_nodes; }
    void Inject(const Bytes& frame) override {
        // The descriptor is filled before the status bit is raised, because the tasklets that the
        // interrupt runs look at the ring at that moment. Bit 8 is the receive ring's interrupt.
        m_nodes.Fpga().FillNextRx(Kapi::PciFpga::kRx1Base, frame, false);
        m_nodes.Interrupt(1u << 8);
    }
    void StepWindow(uint16_t sequence, uint16_t window) override {
        m_nodes.DeliverWindow(sequence, window);
    }
    void Refresh() override { m_nodes.Refresh(); }
    // The expected counts are unused, as the module's own forwarder produces them. All frames are
    // put on the ring first and then announced by a single interrupt, so one run of the tasklets
    // meets the whole batch.
    void FastPath(const std::vector<Bytes>& frames, const FastPathCounts&) override {
        for (const Bytes& frame : frames)
            m_nodes.Fpga().FillNextRx(Kapi::PciFpga::kFpRxBase, frame, true);
        m_nodes.Interrupt(1u << 30);
    }
    void SignalEvent(const char* path) override {
        // Compared as strings, not as pointers. Any path other than the start-of-frame one is
        // taken as the BTP-request node.
        m_nodes.SignalEvent(std::string(path) == kTxSof ? FPGA_MINOR_TDMA_TX_SOF
                                                        : FPGA_MINOR_TDMA_BTP_REQ);
    }
    // A refused raise fails the test here, since it is not a step and would not show up in the
    // comparison.
    void RaiseMcd(uint32_t status) override { EXPECT_TRUE(m_nodes.RaiseMcd(status)); }
    bool Loaded() const { return m_nodes.Loaded(); }
    std::vector<std::string> Unload() { return m_nodes.Unload(); }

  private:
    static KernelFpgaNodes::Params Params(Role role) {
        // The MCD role sets none of the ring parameters, so the constants above do not describe
        // its rings; rows in this role should keep to the MCD node.
        if (role == Role::kMcd) return {{"upstream_mode", 1}};
        // The comparison yields modem_type 1 for TDMA and 0 otherwise. mmap_fpga is 0 for kCopy
        // alone, which is what makes that role's receive ring answer read().
        return {{"modem_type", role == Role::kTdma},
                {"mmap_fpga", role == Role::kCopy ? 0 : 1},
                {"num_rx1_bufs", kRxCount},
                {"num_tx_bufs", kTxBufs}};
    }
    KernelFpgaNodes m_nodes;
};

std::string Hex(const uint8_t* bytes, size_t n) {
    std::string out;
    // Two digits and the terminator fit. The zero-padded format keeps bytes apart in the text:
    // 0x0a 0xff becomes "0aff".
    char two[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// What one sequence did, step by step, on one board.
class Sequence {
  public:
    explicit Sequence(Board* board) : m_board(board), m_nodes(board->Nodes()) {}
    // Closes whatever the row left open without recording a step. This must happen while the board
    // is alive and, on the kernel board, before Unload checks what the module left behind.
    ~Sequence() {
        for (const auto& [path, fd] : m_fds) m_nodes->Close(fd);
    }

    // Pairs of label and outcome in the order they happened. Compare matches the two boards by
    // position, so a row has to produce the same number of steps on both.
    std::vector<std::pair<std::string, std::string>> m_steps;

    void Note(const std::string& label, const std::string& text) {
        m_steps.push_back({label, text});
    }
    // Reads errno, so it belongs directly after the failing call, before anything else can
    // overwrite it. A failure with ENODEV becomes "-1 ENODEV", a return of 0 becomes "0"; using
    // the name makes a mismatch readable in the test output.
    std::string Result(long r) {
        return r < 0 ? "-1 " + std::string(strerrorname_np(errno)) : std::to_string(r);
    }
    // Success is noted as the word "fd" because descriptor numbers differ between boards and would
    // never compare equal. A failed open notes its errno and leaves nothing in m_fds.
    void Open(const std::string& label, const char* path, int flags = O_RDWR | O_NONBLOCK) {
        const int fd = m_nodes->Open(path, flags);
        Note(label, fd < 0 ? Result(fd) : "fd");
        if (fd >= 0) m_fds.insert({path, fd});
    }
    // Gives -1 for a path that is not open. Callers pass that on unchecked, so a request after a
    // refused open still records a step, with whatever the node seam answers.
    int Fd(const char* path) const {
        auto it = m_fds.find(path);
        return it == m_fds.end() ? -1 : it->second;
    }
    // Records no step when the path is not open. If an open succeeds on one board alone, the step
    // counts then differ and Compare stops at its size check.
    void Close(const std::string& label, const char* path) {
        auto it = m_fds.find(path);
        if (it == m_fds.end()) return;
        Note(label, Result(m_nodes->Close(it->second)));
        m_fds.erase(it);
    }
    // A request on its record; the record's bytes after it, from skip on.
    Bytes Ioctl(const std::string& label, const char* path, unsigned long request, Bytes record,
                size_t shown = ~size_t{0}) {
        // The record is the method's own copy, so the answer is written there and handed back as
        // the return value. shown limits the step to that many leading bytes: q/3 passes 6, so the
        // rest of its record is not compared.
        const int r = m_nodes->Ioctl(Fd(path), request, record.data());
        Note(label, Result(r) + " " + Hex(record.data(), std::min(shown, record.size())));
        return record;
    }
    // A request with its argument by value.
    void Word(const std::string& label, const char* path, unsigned long request,
              uint32_t value = 0) {
        Bytes record(4);
        // Requests carry their word big-endian, so the value 3 travels as 00 00 00 03. The step
        // shows these four bytes as they stand after the request, which is how an answer written
        // back gets compared.
        StoreBe32(record.data(), value);
        Ioctl(label, path, request, record);
    }
    // Both areas of the receive ring mapped at the offsets the requests gave;
    // each module's offsets are its own, so they are not compared.
    void MapRing(const std::string& label) {
        // One step for the ring information, then two for each area: the request and its mmap. The
        // lengths are computed from this test's own constants, not taken from the answer.
        Bytes info = Ioctl(label + " q/11", kRx, FPGA_IOCTL_RING_INFO, Bytes(8));
        for (uint32_t area : {FPGA_AREA_DESCRIPTORS, FPGA_AREA_BUFFERS}) {
            Bytes request(FPGA_MAP_SIZE);
            StoreBe32(request.data() + FPGA_MAP_AREA, area);
            // Passing FPGA_MAP_OFFSET as the shown length cuts the step off just before the offset
            // field, which keeps each module's own offset out of the comparison while the full
            // record comes back for the mmap below.
            request = Ioctl(label + " q/9 " + std::to_string(area), kRx, FPGA_IOCTL_MAP_RING,
                            request, FPGA_MAP_OFFSET);
            const size_t length = area == FPGA_AREA_DESCRIPTORS ? size_t{kRxCount} * FPGA_BD_SIZE
                                                                : size_t{kRxCount} * kStride;
            void* at = m_nodes->Mmap(length, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(kRx),
                                     off_t(LoadBe32(request.data() + FPGA_MAP_OFFSET)));
            Note(label + " mmap " + std::to_string(area), at == MAP_FAILED ? Result(-1) : "mapped");
            // The matching pointer stays null after a failed mapping, so a later Walk takes
            // nothing instead of reading through it.
            if (at == MAP_FAILED) continue;
            (area == FPGA_AREA_DESCRIPTORS ? m_bds : m_buffers) = static_cast<uint8_t*>(at);
            m_maps.push_back({at, length});
        }
    }
    // The ready descriptors from the program's index, taken in place and
    // handed back.
    void Walk(const std::string& label) {
        std::string taken;
        // Ends at once when either area is unmapped, and otherwise at the first descriptor that is
        // not ready. m_index carries over between calls: a Walk taking descriptors 0 and 1 is
        // followed by one that starts at 2.
        while (m_bds && m_buffers) {
            uint8_t* bd = m_bds + m_index * FPGA_BD_SIZE;
            const uint32_t status = LoadBe32(bd + FPGA_BD_STATUS);
            // All the bits of FPGA_BD_READY must be set; a descriptor with just some of them still
            // ends the walk.
            if ((status & FPGA_BD_READY) != FPGA_BD_READY) break;
            const uint32_t length = LoadBe32(bd + FPGA_BD_LENGTH) & FPGA_BD_LENGTH_MASK;
            const uint32_t offset = LoadBe32(bd + FPGA_BD_RX_BUFFER);
            // The frame is copied into the text before the descriptor is given back, since the
            // FPGA may overwrite the buffer afterwards. A one-byte frame 09 in descriptor 1 reads
            // as "[1 1 09]".
            taken += "[" + std::to_string(m_index) + " " + std::to_string(length) + " " +
                     Hex(m_buffers + offset, length) + "]";
            // On receive this word held the frame's length, so the stride has to be restored for
            // the next fill. It is written before the status word, because that store hands the
            // descriptor over.
            StoreBe32(bd + FPGA_BD_LENGTH, kStride);
            // Clears the ready bits and sets the give bits while leaving the other status bits as
            // they were found.
            StoreBe32(bd + FPGA_BD_STATUS, (status & ~FPGA_BD_READY) | FPGA_BD_GIVE);
            // After descriptor 3 comes 0, since (3 + 1) % 4 is 0.
            m_index = (m_index + 1) % kRxCount;
        }
        // Recorded even when nothing was ready, as an empty text, so the number of steps stays the
        // same on both boards.
        Note(label, taken);
    }
    // Releases the ring areas and the burst-event pages alike, as both are kept in m_maps.
    // Clearing the two pointers stops a later Walk from touching memory that is gone. m_index is
    // kept.
    void Unmap() {
        for (const auto& [at, length] : m_maps) m_nodes->Munmap(at, length);
        m_maps.clear();
        m_bds = m_buffers = nullptr;
    }
    void Read(const std::string& label, size_t length) {
        Bytes buffer(length);
        // The buffer's bytes are added just for a positive result; on an error or an empty read
        // the result alone is compared.
        const long r = m_nodes->Read(Fd(kRx), buffer.data(), length);
        Note(label, Result(r) + (r > 0 ? " " + Hex(buffer.data(), size_t(r)) : ""));
    }
    void Write(const std::string& label, const char* path, const Bytes& bytes) {
        Note(label, Result(m_nodes->Write(Fd(path), bytes.data(), bytes.size())));
    }
    void Writev(const std::string& label, const std::vector<Bytes>& pieces) {
        std::vector<iovec> vector;
        // iovec has no const form, hence the cast; writev reads from the pieces. The vector holds
        // pointers into pieces, which outlives the call.
        for (const Bytes& p : pieces) vector.push_back({const_cast<uint8_t*>(p.data()), p.size()});
        Note(label, Result(m_nodes->Writev(Fd(kTdmaTx), vector.data(), int(vector.size()))));
    }
    // Whether the program's select sees the node readable now.
    void Readable(const std::string& label, const char* path) {
        // The poll below sees the kernel board's readiness as of its last Refresh, so the refresh
        // comes first. It is itself a poll of the module and can use up an event: asking twice
        // without a new event may answer "readable" and then "quiet".
        m_board->Refresh();
        pollfd fd = {Fd(path), POLLIN, 0};
        // A zero timeout makes this a check and never a wait. For a path that is not open the
        // descriptor is -1, which poll ignores, so the step says "quiet".
        const int r = ::poll(&fd, 1, 0);
        Note(label, r > 0 && (fd.revents & POLLIN) ? "readable" : "quiet");
    }
    // The length passed on is the one asked for, so 0 really requests no bytes although the buffer
    // has one.
    void ReadNode(const std::string& label, const char* path, size_t length) {
        Bytes buffer(std::max<size_t>(length, 1));  // a real buffer even for no bytes
        const long r = m_nodes->Read(Fd(path), buffer.data(), length);
        Note(label, Result(r) + (r > 0 ? " " + Hex(buffer.data(), size_t(r)) : ""));
    }
    // For requests whose argument is a plain number rather than a record's address. Answers given
    // as the return value, such as the mask from q/17, are compared through the result.
    void Value(const std::string& label, const char* path, unsigned long request,
               unsigned long value = 0) {
        Note(label, Result(m_nodes->IoctlValue(Fd(path), request, value)));
    }
    void NullRecord(const std::string& label, const char* path, unsigned long request) {
        Note(label, Result(m_nodes->Ioctl(Fd(path), request, nullptr)));
    }
    // 0xAA: each module's bus address is its own, so the record is shown as
    // whether its two addresses agree and are whole pages, then the rest.
    void PageRecord(const std::string& label) {
        // Filled with 0xee so that bytes the request leaves unwritten stand out. If nothing were
        // written, both addresses would read 0xeeeeeeee and the step would say "same unaligned",
        // as 0xeeeeeeee % 4096 is 3822.
        Bytes record(RCS_MAC_INFO_SIZE, 0xee);
        const int r = m_nodes->Ioctl(Fd(kRcsMac), RCS_MAC_IOCTL_INFO, record.data());
        // Kept for MapPages, which maps at this address; a row therefore calls PageRecord first.
        m_pages_bus = LoadBe32(record.data() + RCS_MAC_INFO_ADDRESS);
        const bool same = m_pages_bus == LoadBe32(record.data() + RCS_MAC_INFO_ADDRESS2);
        Note(label, Result(r) + (same ? " same" : " differ") +
                        (m_pages_bus % 4096 ? " unaligned " : " aligned ") +
                        Hex(record.data() + RCS_MAC_INFO_AREA_SIZE, 12));
    }
    // The pages mapped at the published address and an offset from it; the
    // first word of each page.
    void MapPages(const std::string& label, size_t length, uint32_t from = 0) {
        void* at = m_nodes->Mmap(length, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(kRcsMac),
                                 off_t(m_pages_bus + from));
        if (at == MAP_FAILED) {
            Note(label, Result(-1));
            return;
        }
        m_maps.push_back({at, length});
        std::string words;
        // The words are read just when the mapping starts at the area and covers all of it, since
        // the loop steps through every page. A mapping that succeeds for a single page is noted as
        // "mapped" alone.
        for (size_t page = 0; page < RCS_MAC_PAGES && from == 0 && length >= RCS_MAC_AREA_SIZE;
             ++page)
            words += " " + Hex(static_cast<uint8_t*>(at) + page * RCS_MAC_PAGE_STEP, 4);
        Note(label, "mapped" + words);
    }
    // Lets a row play the FPGA's side, such as injecting a frame, between its own requests.
    Board* board() { return m_board; }

  private:
    Board* m_board;
    FpgaNodeSeam* m_nodes;
    // A multimap, so that if a second open of the same path succeeds both descriptors are kept and
    // closed at the end.
    std::multimap<std::string, int> m_fds;
    std::vector<std::pair<void*, size_t>> m_maps;
    uint8_t* m_bds = nullptr;
    uint8_t* m_buffers = nullptr;
    // The program's place in the receive ring, moved on by Walk alone and always below kRxCount.
    uint32_t m_index = 0;
    uint32_t m_pages_bus = 0;
};

// Consecutive byte values, so a shifted or truncated copy shows: Frame(3, 7) is 07 08 09. Values
// past 255 wrap to 0.
Bytes Frame(size_t n, uint8_t first) {
    Bytes frame(n);
    for (size_t i = 0; i < n; ++i) frame[i] = uint8_t(first + i);
    return frame;
}

// An SCPC record: the length of header and frame, the header, the frame.
Bytes Record(size_t size, uint8_t fill) {
    Bytes out(4);
    // The length word does not count itself: for size 700 it says 706, while the whole record is 4
    // + 6 + 700 = 710 bytes.
    StoreBe32(out.data(), uint32_t(size + 6));
    out.insert(out.end(), 6, 0xa0);
    out.insert(out.end(), size, fill);
    return out;
}

// The first element of every burst vector. frames has to match the number of frame elements that
// follow; all other header bytes stay zero.
Bytes Control(uint32_t frames) {
    Bytes out(FPGA_BURST_HEADER_SIZE, 0);
    StoreBe32(out.data() + FPGA_BURST_FRAMES, frames);
    return out;
}

// The carrier word overwrites the first four fill bytes; the six-byte header and the payload keep
// 0x5a. TdmaFrame(0, 8) is 4 + 6 + 8 = 18 bytes.
Bytes TdmaFrame(uint32_t carrier, size_t payload) {
    Bytes out(4 + 6 + payload, 0x5a);
    StoreBe32(out.data(), carrier);
    return out;
}

// A fast-path ring frame: the FPGA's 8-byte prefix (VLAN 10), an IPv4
// header of that TTL to 239.1.2.3 and 4 bytes of payload.
Bytes FastPathFrame(uint8_t ttl) {
    // 32 bytes in all: 8 of prefix, 20 of IPv4 header, 4 of payload. The header's total length of
    // 24 leaves the prefix out and is the 24 in the byte count that the fast-path row expects. The
    // VLAN in the prefix has to match the one in Binding.
    Bytes frame = {0,   0,  0, 0, 0,  0, 0x00, 0x0a, 0x45, 0, 0, 24, 0, 0, 0, 0,
                   ttl, 17, 0, 0, 10, 0, 0,    1,    239,  1, 2, 3,  1, 2, 3, 4};
    return frame;
}

// The fast-path binding record: interface 3, untagged, VLAN 10, a source MAC.
Bytes Binding() {
    // Fields not set below stay zero.
    Bytes record(FASTPATH_IFINDEX_SIZE, 0);
    StoreBe32(record.data() + FASTPATH_IFINDEX_INDEX, 3);
    StoreBe32(record.data() + FASTPATH_IFINDEX_VLAN_ID, 10);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 0x01};
    std::memcpy(record.data() + FASTPATH_IFINDEX_MAC, mac, sizeof mac);
    return record;
}

// One sequence and the differences it is allowed. steps runs once on each board, so it must not
// carry state from one run to the next, and the labels it gives are the keys of differs.
struct Row {
    const char* name;
    Role role;
    std::function<void(Sequence&)> steps;
    // Steps whose outcome differs on purpose, with the reason.
    std::map<std::string, std::string> differs;
};

// Built on the first call and kept for the rest of the program.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"second opener, non-blocking",
         Role::kScpc,
         [](Sequence& r) {
             // The close followed by a new open checks that the node becomes free again after its
             // holder lets go, beyond how the second opener is answered.
             r.Open("first", kRx);
             r.Open("second", kRx);
             r.Close("close", kRx);
             r.Open("again", kRx);
         },
         {}},
        {"ring information and both mappings",
         Role::kScpc,
         [](Sequence& r) {
             r.Open("open", kRx);
             r.MapRing("map");
             r.Walk("nothing yet");
         },
         {}},
        {"frames taken in place and handed back",
         Role::kTdma,
         [](Sequence& r) {
             r.Open("open", kRx);
             r.MapRing("map");
             r.board()->Inject(Frame(60, 1));
             r.board()->Inject(Frame(1, 9));
             // Takes descriptors 0 and 1. The three frames after it land in 2, 3 and 0, so the
             // second walk crosses the end of the ring and meets a descriptor that was handed back
             // once already.
             r.Walk("two");
             for (uint8_t i = 0; i < 3; ++i) r.board()->Inject(Frame(20 + i, uint8_t(i * 16)));
             r.Walk("three round the ring");
             r.Unmap();
         },
         {}},
        {"read mode",
         Role::kCopy,
         [](Sequence& r) {
             r.Open("open", kRx);
             r.Read("empty", 4096);
             r.board()->Inject(Frame(30, 1));
             r.board()->Inject(Frame(3, 7));
             // Both frames are waiting before this read, so the step also compares how many
             // records one read returns and how they are laid out.
             r.Read("two records", 4096);
             r.Read("drained", 4096);
         },
         {}},
        {"SCPC writes until full, q/1, q/22, q/12",
         Role::kScpc,
         [](Sequence& r) {
             // Each of the five writes is compared, so both boards have to become full at the same
             // write even though they count what they hold differently, as listed below.
             r.Open("open", kScpcTx, O_WRONLY | O_NONBLOCK);
             for (int i = 0; i < 5; ++i)
                 r.Write("write " + std::to_string(i), kScpcTx, Record(700, uint8_t(i)));
             r.Word("q/1", kScpcTx, FPGA_IOCTL_TX_QUEUED_FRAMES);
             r.Word("q/22", kScpcTx, FPGA_IOCTL_SCPC_QUEUE_DEPTH);
             r.Word("q/12", kScpcTx, FPGA_IOCTL_MISMATCH_DISCARD, 1);
         },
         {
             {"q/1",
              "the module counts descriptors in flight (two), the simulated module every record it "
              "holds; the drivers add what they hold themselves either way"},
             {"q/22",
              "the module reports the bytes of descriptors in flight, the simulated module every "
              "byte it holds"},
         }},
        {"TDMA q/5, q/19, q/3 and bursts",
         Role::kTdma,
         [](Sequence& r) {
             r.Open("open", kTdmaTx, O_WRONLY | O_NONBLOCK);
             // Announces three vector elements, exactly what the burst of two uses: the header and
             // two frames. It comes before any burst because the simulated module refuses vectors
             // longer than announced.
             r.Word("q/5", kTdmaTx, FPGA_IOCTL_TX_IOV_LENGTH, 3);
             r.Word("q/19", kTdmaTx, FPGA_IOCTL_TX_WINDOW_PERIOD, 5);
             r.board()->StepWindow(3, 1);
             r.Ioctl("q/3", kTdmaTx, FPGA_IOCTL_TX_TDMA_INFO, Bytes(FPGA_TDMA_INFO_SIZE), 6);
             r.Writev("burst of two", {Control(2), TdmaFrame(0, 8), TdmaFrame(0, 9)});
             r.Writev("header alone", {Control(0)});
             r.Word("q/12 on", kTdmaTx, FPGA_IOCTL_MISMATCH_DISCARD, 1);
             r.Word("q/12 off", kTdmaTx, FPGA_IOCTL_MISMATCH_DISCARD, 0);
             // A receive-ring request, which the transmitter does not know.
             r.Word("unknown", kTdmaTx, FPGA_IOCTL_RING_INFO);
         },
         {}},
        {"TDMA burst into a full sub-ring",
         Role::kTdma,
         [](Sequence& r) {
             r.Open("open", kTdmaTx, O_WRONLY | O_NONBLOCK);
             // Four elements are the header and three frames, so the vector is within the
             // announced length and the sub-ring's two descriptors are the limit being tested.
             r.Word("q/5", kTdmaTx, FPGA_IOCTL_TX_IOV_LENGTH, 4);
             r.board()->StepWindow(1, 0);
             r.Writev("three frames",
                      {Control(3), TdmaFrame(0, 8), TdmaFrame(0, 8), TdmaFrame(0, 8)});
             // Shows how much of the burst was queued, which the result of the write alone may not
             // tell.
             r.Word("q/1", kTdmaTx, FPGA_IOCTL_TX_QUEUED_FRAMES);
         },
         {}},
        {"TDMA burst before q/5",
         Role::kTdma,
         [](Sequence& r) {
             r.Open("open", kTdmaTx, O_WRONLY | O_NONBLOCK);
             r.Writev("before q/5", {Control(1), TdmaFrame(0, 8)});
         },
         {{"before q/5",
           "the simulated module refuses a vector longer than the last q/5 announced, and any "
           "before the first; the module takes num_tx_iovec + 1 elements until told; the "
           "drivers announce at every open"}}},

        // The fast-path node.
        {"fast path: q/25, q/13, counters and the second receiver",
         Role::kScpc,
         [](Sequence& r) {
             r.Open("open", kFastPath, O_RDONLY | O_NONBLOCK);
             r.Open("second", kFastPath, O_RDONLY | O_NONBLOCK);
             r.Value("q/25", kFastPath, FASTPATH_IOCTL_SNDBUF, 112640);
             // The binding is in place before any frame arrives, so that the forwarder has an
             // interface for VLAN 10.
             r.Ioctl("q/13", kFastPath, FASTPATH_IOCTL_IFINDEX_ADD, Binding());
             r.Ioctl("q/13 no record", kFastPath, FASTPATH_IOCTL_IFINDEX_ADD, Bytes());
             // One forwarded (14 + 24 bytes), one out of TTL, one too short.
             r.board()->FastPath({FastPathFrame(64), FastPathFrame(1), Bytes(10, 0)},
                                 {1, 1, 1, 38, 0, 0});
             r.Ioctl("q/14", kFastPath, FASTPATH_IOCTL_GET_COUNTERS, Bytes(FASTPATH_COUNTERS_SIZE));
             r.Ioctl("q/14 no record", kFastPath, FASTPATH_IOCTL_GET_COUNTERS, Bytes());
             r.Value("q/16 no record", kFastPath, FASTPATH_IOCTL_CLEAR_COUNTERS, 0);
             // The 0xee fill makes this step meaningful: a request that wrote nothing would show
             // ee bytes and could not pass for cleared counters.
             r.Ioctl("q/14 cleared", kFastPath, FASTPATH_IOCTL_GET_COUNTERS,
                     Bytes(FASTPATH_COUNTERS_SIZE, 0xee));
             r.Word("unknown", kFastPath, FPGA_IOCTL_RING_INFO);
             r.Close("close", kFastPath);
             r.Open("second receiver", kFastPath2, O_RDONLY | O_NONBLOCK);
         },
         {
             {"unknown",
              "the module answers requests it does not know with ENOTTY, the "
              "simulated module with EINVAL; the drivers send none"},
             {"second receiver",
              "the module has one fast-path ring and no minor for /dev/mcast-fp-rx2, so its open "
              "fails with ENODEV and the drivers' open failure path runs; the simulated module "
              "has the node, as the drivers make a fast path per receiver"},
         }},
    };
    return rows;
}

// The event, MCD and burst-event nodes.

// A start-of-frame or BTP-request node as the drivers use it: a one-byte
// read whenever select says readable.
Row EventRow(const char* name, const char* path) {
    // The lambda keeps the bare pointer, and the rows are static, so path has to live as long as
    // the program; the string constants at the top do.
    return {name,
            Role::kTdma,
            [path](Sequence& r) {
                r.Open("open", path, O_RDONLY | O_NONBLOCK);
                r.Open("second opener", path, O_RDONLY | O_NONBLOCK);
                r.Readable("before any event", path);
                r.ReadNode("read with no event", path, 1);
                r.board()->SignalEvent(path);
                r.Readable("one event", path);
                r.ReadNode("its byte", path, 1);
                r.Readable("taken", path);
                // Two events with no poll between them. The module's next poll reports them
                // together while the simulated node keeps both, which is why "after the first" is
                // listed as differing.
                r.board()->SignalEvent(path);
                r.board()->SignalEvent(path);
                r.Readable("two events", path);
                r.ReadNode("the first byte", path, 1);
                r.Readable("after the first", path);
                r.ReadNode("a read of nothing", path, 0);
                r.Close("close", path);
            },
            {
                {"read with no event",
                 "the module's read never waits and gives its accept flag; the simulated node "
                 "refuses with EAGAIN when no event waits; the drivers read only once select "
                 "says readable"},
                {"after the first",
                 "the module's poll reports the events since the last poll as one; the simulated "
                 "node stays readable while one waits; the drivers act on each readable select "
                 "alike, not on a count"},
            }};
}

// Laid out as in Rows, for the nodes that report events or share pages.
const std::vector<Row>& DeviceRows() {
    static const std::vector<Row> rows = {
        EventRow("TDMA start-of-frame node", kTxSof),
        EventRow("BTP-request node", kBtpReq),
        {"MCD interrupt node",
         Role::kMcd,
         [](Sequence& r) {
             r.Open("open", kMcdInt, O_RDONLY | O_NONBLOCK);
             r.Open("second opener", kMcdInt, O_RDONLY | O_NONBLOCK);
             r.Value("q/17 at first", kMcdInt, FPGA_IOCTL_GET_INT_MASK);
             // 0x13 is bits 0, 1 and 4. The 0x4 raised further down is bit 2, outside this mask.
             r.Value("q/18 the sources", kMcdInt, FPGA_IOCTL_SET_INT_MASK, 0x13);
             r.Value("q/17 after", kMcdInt, FPGA_IOCTL_GET_INT_MASK);
             r.Readable("nothing raised", kMcdInt);
             // As the driver takes an event: masked, read, unmasked.
             r.board()->RaiseMcd(FPGA_INT_FEC_OVERFLOW);
             r.Readable("FEC overflow", kMcdInt);
             // Asks for two bytes of a four-byte word. The full read further down then compares
             // whether the event is still there after the short one.
             r.ReadNode("a short read", kMcdInt, 2);
             r.Value("q/17 before the read", kMcdInt, FPGA_IOCTL_GET_INT_MASK);
             r.Value("q/18 masked", kMcdInt, FPGA_IOCTL_SET_INT_MASK, 0);
             r.Value("q/17 masked", kMcdInt, FPGA_IOCTL_GET_INT_MASK);
             r.ReadNode("its word", kMcdInt, 4);
             r.Value("q/18 unmasked", kMcdInt, FPGA_IOCTL_SET_INT_MASK, 0x13);
             r.Readable("taken", kMcdInt);
             r.board()->RaiseMcd(0x4);
             r.Readable("an unserved source", kMcdInt);
             r.ReadNode("the unserved word", kMcdInt, 4);
             // Two raises with no read between them, to compare whether the sources are gathered
             // into one word or queued.
             r.board()->RaiseMcd(FPGA_INT_BUFFER_OVERRUN);
             r.board()->RaiseMcd(FPGA_INT_MISSED_EOP);
             r.Readable("two sources", kMcdInt);
             r.ReadNode("their word", kMcdInt, 4);
             r.Readable("after the word", kMcdInt);
             r.Value("unknown request", kMcdInt, FPGA_IOCTL_RING_INFO);
         },
         {
             {"q/18 the sources",
              "the module answers the mask read back, the simulated node 0; the driver ignores "
              "the answer"},
             {"q/18 unmasked", "as q/18 above"},
             {"an unserved source",
              "the module reports only the three sources its tasklets serve, the simulated node "
              "any word a test raises"},
             {"the unserved word", "as above: the module has nothing saved, so its word is 0"},
             {"their word",
              "the module gathers the sources raised between two reads into one word; the "
              "simulated node queues a word a raise"},
             {"after the word", "as above: the simulated node's second word waits"},
             {"unknown request",
              "the module answers ENOTTY, the simulated node EINVAL; the driver sends only q/17 "
              "and q/18"},
         }},
        {"burst-event node: 0xAA, the mapping and 0x55",
         Role::kTdma,
         [](Sequence& r) {
             r.Open("open", kRcsMac);
             r.Open("second opener", kRcsMac);
             // Has to precede the mappings below, which use the address it stores.
             r.PageRecord("0xAA");
             r.NullRecord("0xAA to no record", kRcsMac, RCS_MAC_IOCTL_INFO);
             r.MapPages("mapped as the program maps", RCS_MAC_AREA_SIZE);
             r.MapPages("twice the area", 2 * RCS_MAC_AREA_SIZE);
             // 17 * 4096 = 69632 bytes beyond the published address. With a non-zero start
             // MapPages reads no words, so the step is "mapped" or the errno.
             r.MapPages("the page behind the area", 4096, 17 * 4096);
             r.MapPages("its second page", 4096, 4096);
             r.Value("0x55", kRcsMac, RCS_MAC_IOCTL_CONTROL);
             r.Value("unknown request", kRcsMac, 0x56);
             r.ReadNode("read", kRcsMac, 4);
             r.Write("write", kRcsMac, Bytes(4));
             r.Unmap();
             r.Close("close", kRcsMac);
         },
         {{"its second page",
           "the simulated node maps only from the area's start, the module any whole pages "
           "inside the area; the program maps the whole area from its start"}}},
    };
    return rows;
}

// Runs the row on each board in turn, never both at once, and then compares the recorded steps by
// position.
void Compare(const Row& row) {
    SCOPED_TRACE(row.name);
    std::vector<std::pair<std::string, std::string>> sim, kernel;
    {
        SimBoard board(row.role);
        Sequence run(&board);
        row.steps(run);
        // Copied out because the sequence and its board end with this block.
        sim = run.m_steps;
    }
    {
        KernelBoard board(row.role);
        // A failed assertion returns from this function alone, so the remaining rows still run.
        ASSERT_TRUE(board.Loaded());
        {
            // The inner block destroys the sequence, closing its files, before Unload asks the
            // module what was left behind.
            Sequence run(&board);
            row.steps(run);
            kernel = run.m_steps;
        }
        EXPECT_EQ(board.Unload(), std::vector<std::string>{});
    }
    // Fatal on a mismatch, as the loop below uses one index for both lists.
    ASSERT_EQ(sim.size(), kernel.size());
    for (size_t i = 0; i < sim.size(); ++i) {
        const std::string& label = sim[i].first;
        // A listed step has to differ: once the two boards agree on it the test fails, so an
        // outdated entry in differs gets noticed. The label is the key, so every step in the row
        // with that label is covered.
        if (row.differs.count(label)) {
            EXPECT_NE(sim[i].second, kernel[i].second) << label << ": listed as differing";
            continue;
        }
        EXPECT_EQ(sim[i].second, kernel[i].second) << label;
    }
}

TEST(FpgaModuleAgreementTest, TheModuleAndTheSimulatedModuleAnswerAlike) {
    for (const Row& row : Rows()) Compare(row);
}

TEST(FpgaModuleAgreementTest, TheEventMcdAndBurstEventNodesAnswerAlike) {
    for (const Row& row : DeviceRows()) Compare(row);
}

}  // namespace
}  // namespace Morvane
