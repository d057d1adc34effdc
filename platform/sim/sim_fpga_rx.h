// A simulated receive node of the fpga module, and the FPGA that feeds it.
//
// Two ways out, as on the board. Read mode: injected frames queue in the
// node, and a read gives as many whole records (a big-endian length and the
// frame) as fit, or EAGAIN when none waits. Ring mode, once the program has
// mapped both areas of ring 0: one shared-memory file holds the descriptor
// area (page 0 on) and the buffer area (from the next page boundary on); the
// node maps it too and plays the FPGA, writing each injected frame into the
// next descriptor it owns and giving that descriptor to the program (length
// in word 1, status bits 0 and 2). Word 2 of each descriptor is its buffer's
// byte offset in the buffer area. When the FPGA comes round to a descriptor
// again it checks the program's hand-back: bits 0 and 3 set, bit 2 clear, the
// length field the buffer size. The program takes ring frames without a call
// to the node, so its readiness follows the ring at each injection and at
// Refresh only: the program's loop refreshes it once served (OnServed), where
// on the board the module's poll in the next select finds what is left, and
// a test that drains by hand refreshes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/sim/sim_fpga.h"

namespace Morvane::Sim {

class FpgaRxNode : public FpgaNode {
  public:
    // The ring the node reports (q/11) and maps.
    FpgaRxNode(uint16_t buffer_size = 2048, uint16_t descriptors = 16);
    ~FpgaRxNode() override;

    // Ring mode once both areas are mapped, read mode otherwise. False when
    // the frame could not be placed: the ring's next descriptor is still the
    // program's (an overrun, counted), or in read mode never.
    bool InjectFrame(const uint8_t* frame, size_t length);

    bool RingMapped() const { return m_mapped_descriptors && m_mapped_buffers; }
    uint16_t BufferSize() const { return m_buffer_size; }
    uint16_t DescriptorCount() const { return m_count; }
    // The module's own view of the shared areas (null until made).
    uint8_t* Descriptor(uint32_t index) const;
    uint8_t* Buffer(uint32_t index) const;
    uint8_t* DescriptorArea() const { return m_shared; }
    size_t DescriptorAreaLength() const { return m_descriptor_length; }
    uint8_t* BufferArea() const { return m_shared ? m_shared + m_buffer_offset : nullptr; }
    size_t BufferAreaLength() const { return m_buffer_length; }
    // The descriptor the FPGA fills next.
    uint32_t FpgaIndex() const { return m_fpga_index; }
    // Descriptors found handed back correctly, and not (wrong bits or length).
    uint32_t GoodHandBacks() const { return m_good_handbacks; }
    uint32_t BadHandBacks() const { return m_bad_handbacks; }
    uint32_t Overruns() const { return m_overruns; }
    size_t QueuedRecords() const { return m_queue.size(); }
    // Whether each descriptor was handed back since the FPGA last filled it.
    bool AllHandedBack() const;

    bool OnOpen(int flags, int* error) override;
    void OnClose() override;
    ssize_t Read(void* buffer, size_t length) override;
    int Ioctl(unsigned long request, unsigned long argument) override;
    void* Mmap(size_t length, int prot, int flags, off_t offset) override;
    // Readable while a record waits or a descriptor is the program's.
    void Refresh() override;

  private:
    bool MakeShared(int* error);
    void DropShared();
    void InitialiseDescriptors();

    uint16_t m_buffer_size;
    uint16_t m_count;
    size_t m_descriptor_length = 0;  // m_count descriptors, rounded to pages
    size_t m_buffer_offset = 0;      // file offset of the buffer area
    size_t m_buffer_length = 0;
    int m_file = -1;  // the shared-memory file
    uint8_t* m_shared = nullptr;
    size_t m_shared_length = 0;
    bool m_mapped_descriptors = false;
    bool m_mapped_buffers = false;
    uint32_t m_fpga_index = 0;
    std::vector<bool> m_filled;  // given to the program, not yet seen back
    uint32_t m_good_handbacks = 0;
    uint32_t m_bad_handbacks = 0;
    uint32_t m_overruns = 0;
    std::deque<std::vector<uint8_t>> m_queue;  // read mode: frames waiting
};

}  // namespace Morvane::Sim
