// The receive driver's ring pass over descriptor areas of any content: the
// module and the FPGA write those words, so none may lead the driver outside
// the two mapped areas, and every descriptor it takes must go back to the
// FPGA with its bits and the buffer size.
//
// Input: byte 0 the descriptor count (1-16), byte 1 the buffer size in
// 16-byte units (1-32), byte 2 the read limit (0-31), then the descriptor
// area's words as they are to stand in shared memory; the buffer area is
// filled with a pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivers/fpga/fpga_test_support.h"
#include "drivers/fpga/rx_fpga_driver.h"
#include "foundation/core/byte_order.h"
#include "foundation/options/group.h"
#include "foundation/testing/test_support.h"
#include "platform/sim/sim_fpga_rx.h"

using namespace Morvane;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool silenced = (Testing::SilenceTraces(), true);
    (void)silenced;
    if (size < 3) return 0;
    const uint16_t count = static_cast<uint16_t>(data[0] % 16 + 1);
    const uint16_t buffer_size = static_cast<uint16_t>((data[1] % 32 + 1) * 16);
    const int read_limit = data[2] % 32;

    FpgaTesting::Bench bench;
    auto* node = static_cast<Sim::FpgaRxNode*>(bench.module.AddNode(
        "/dev/fpga-rx1", std::make_unique<Sim::FpgaRxNode>(buffer_size, count)));
    FpgaTesting::TestShim shim(64);
    RxFPGADriver driver(&bench.nodes);
    driver.SetEventLoop(&bench.loop);
    driver.SetInterface(&shim);
    Group group("RX1");
    group.SetValue("device_name", "rx1");
    group.SetValue("read_limit", std::to_string(read_limit).c_str());
    Check(driver.Reload(&group));

    uint8_t* descriptors = node->DescriptorArea();
    uint8_t* buffers = node->BufferArea();
    const size_t area = node->BufferAreaLength();
    for (size_t i = 0; i < area; ++i) buffers[i] = static_cast<uint8_t>(i * 7 + 1);
    const size_t words = std::min<size_t>(size - 3, size_t{count} * 16);
    std::memcpy(descriptors, data + 3, words);
    const std::vector<uint8_t> before(descriptors, descriptors + size_t{count} * 16);

    driver.OnReadable();

    // The descriptors taken are the ready run from index 0, each handed back.
    const uint32_t taken =
        static_cast<uint32_t>(shim.m_received.size()) +
        static_cast<uint32_t>(driver.GetStats()->GetInt(RxFPGADriver::kRxDropped));
    Check(taken <= count && (read_limit > 0 || taken == 0));
    size_t next_record = 0;
    for (uint32_t i = 0; i < taken; ++i) {
        const uint8_t* was = before.data() + i * 16;
        const uint8_t* now = descriptors + i * 16;
        Check((LoadBe32(was) & 5) == 5);
        Check(LoadBe32(now) == ((LoadBe32(was) & ~5u) | 9u));
        Check((LoadBe32(now + 4) & 0xffff) == buffer_size);
        const uint32_t offset = LoadBe32(was + 8);
        const bool inside = offset <= area && area - offset >= buffer_size;
        if (!inside) continue;
        // A record of at most the buffer size, copied from inside the area.
        Check(next_record < shim.m_received.size());
        const std::vector<uint8_t>& record = shim.m_received[next_record++];
        const uint32_t n = LoadBe32(record.data());
        Check(n <= buffer_size && n <= (LoadBe32(was + 4) & 0xffff) && record.size() == n + 4);
        Check(std::memcmp(record.data() + 4, buffers + offset, n) == 0);
    }
    Check(next_record == shim.m_received.size());
    // Nothing past the ones taken changed.
    Check(std::memcmp(before.data() + taken * 16, descriptors + taken * 16,
                      before.size() - taken * 16) == 0 ||
          taken == count);
    Check(shim.Outstanding() == 0);
    return 0;
}
