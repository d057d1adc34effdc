// Packets from the hub into the link-encryption layer, per algorithm. The
// first byte picks the algorithm (bits 0-1: 500, 507, 508, 509) and which
// receive slots hold keys (bits 2-5, slot n at bit 2 + n). The rest is a
// series of items, an operation byte (low two bits) and its operands:
//   0 a packet: length byte, then the bytes as they stand (header included);
//   1 a packet behind a chosen header: slot, token and pad count from the
//     operation byte and the next two bytes, then a length byte of body;
//   2 a packet enciphered by the hub's own layer, then one byte of it XORed
//     (offset byte, value byte), then pushed up;
//   3 traffic down: a length byte (x 8) of data, and a key rollover.
// While a packet is pushed up, the bytes behind it are poisoned, so a read
// past its end fails the run. After each input the layers are gone and every
// buffer is back in the pool, none released twice.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/random.h"
#include "foundation/core/mssg_buf.h"
#include "foundation/core/protocol.h"
#include "foundation/options/group.h"
#include "foundation/options/options.h"
#include "foundation/testing/fuzz_reader.h"
#include "foundation/testing/packet_support.h"
#include "foundation/testing/poisoned_tail.h"
#include "foundation/testing/test_support.h"
#include "link/enc_layer.h"
#include "link/testing/dfoe_support.h"

namespace {

using namespace Morvane;
using Testing::Bytes;
using Testing::Outstanding;

constexpr uint32_t kHeadroom = 128;
constexpr int kAlgorithms[] = {500, 507, 508, 509};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Sink : public Protocol {
  public:
    Sink() : Protocol("fuzz sink") {}
    bool PushDown(MssgBuf* buffer) override { return Keep(buffer); }
    bool PushUp(MssgBuf* buffer) override { return Keep(buffer); }
    bool CanPushDown(MssgBuf* buffer) override {
        Check(buffer->m_length <= MssgBuf::kDataSize);
        return true;
    }
    std::vector<Bytes> m_kept;

  private:
    bool Keep(MssgBuf* buffer) {
        Check(buffer != nullptr && buffer->m_queue == nullptr && buffer->m_free == 0);
        Check(buffer->m_headroom + buffer->m_length <= MssgBuf::kDataSize);
        if (m_kept.size() < 4) m_kept.push_back(Testing::DataOf(buffer));
        MssgBuf::Release(buffer, "fuzz sink");
        return true;
    }
};

class Pair {
  public:
    explicit Pair(uint8_t settings) {
        Options options;
        options.SetValue("ENC", "enc_layer_enabled", "1");
        for (EncLayer* layer : {&m_remote, &m_hub}) {
            layer->SetLower(&m_below);
            layer->SetUpper(&m_above);
            Check(layer->Reload(options.FindGroup("ENC")));
            Check(layer->UpdateEncryption(kAlgorithms[settings & 3]));
        }
        Check(m_hub.GenerateTx());
        KeyRollCommandMssg command;
        Morvane::string error;
        Check(m_hub.GetTxKeyRoll()->FillCommand(&command, 3, &error));
        Check(m_remote.ApplyRx(command));
        Check(m_hub.RolloverTx());
        Check(m_hub.GetTxKeyRoll()->FillCommand(&command, 3, &error));
        Check(m_remote.ApplyRx(command));
        for (int slot = 0; slot < 4; ++slot)
            if ((settings >> (2 + slot) & 1) == 0)
                m_remote.GetRxKeyRoll()->m_slots[slot].m_valid = false;
        Check(m_remote.GenerateTx());
    }
    void Up(const Bytes& bytes) {
        MssgBuf* buffer = MssgBuf::Allocate("fuzz", kHeadroom);
        Check(buffer != nullptr);
        if (!bytes.empty())
            Check(buffer->Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
        Testing::PoisonTail(buffer);
        const bool taken = m_remote.PushUp(buffer);
        Testing::UnpoisonData(buffer);
        if (!taken) MssgBuf::Release(buffer, "fuzz");
    }
    // The hub's layer enciphers, the result is kept.
    Bytes Enciphered(const Bytes& plain) {
        m_below.m_kept.clear();
        MssgBuf* buffer = Testing::BufferOf(plain, kHeadroom, "fuzz");
        if (!buffer) return {};
        if (!m_hub.PushDown(buffer)) {
            MssgBuf::Release(buffer, "fuzz");
            return {};
        }
        return m_below.m_kept.empty() ? Bytes() : m_below.m_kept.back();
    }
    void Down(uint32_t length) {
        Bytes data(length, 0x5A);
        MssgBuf* buffer = Testing::BufferOf(data, kHeadroom, "fuzz");
        if (buffer && !m_remote.PushDown(buffer)) MssgBuf::Release(buffer, "fuzz");
        Check(m_remote.RolloverTx());
    }
    uint32_t HeaderLength() { return m_remote.GetEngine()->GetHeaderLength(); }

  private:
    Sink m_below;
    Sink m_above;
    EncLayer m_remote;
    EncLayer m_hub;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    Testing::WatchPoolComplaints();
    SetRngSourceForTest(&Testing::CountingRandom);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Testing::FuzzReader in{data, size};
    const uint32_t before = Outstanding();
    Testing::PoolComplained() = false;
    {
        Pair pair(in.Byte());
        while (!in.Empty()) {
            const uint8_t op = in.Byte();
            switch (op & 3) {
                case 0:
                    pair.Up(in.Take(in.Byte()));
                    break;
                case 1: {
                    const uint32_t slot = (op >> 2) & 3;
                    const uint32_t pad = op >> 4;
                    const uint32_t token = in.Word();
                    Bytes packet;
                    if (pair.HeaderLength() == 2) {
                        const uint32_t word = slot << 14 | (token & 0x3FF0) | pad;
                        packet = {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
                    } else {
                        packet = {static_cast<uint8_t>(slot << 6),
                                  static_cast<uint8_t>((token >> 8 & 0xF0) | pad),
                                  static_cast<uint8_t>(token), in.Byte(), in.Byte()};
                    }
                    const Bytes body = in.Take(in.Byte());
                    packet.insert(packet.end(), body.begin(), body.end());
                    pair.Up(packet);
                    break;
                }
                case 2: {
                    Bytes packet = pair.Enciphered(in.Take(in.Byte()));
                    const uint8_t offset = in.Byte();
                    const uint8_t x = in.Byte();
                    if (offset < packet.size()) packet[offset] ^= x;
                    pair.Up(packet);
                    break;
                }
                case 3:
                    pair.Down(uint32_t{in.Byte()} * 8);
                    break;
            }
        }
    }
    Check(Outstanding() == before);
    Check(!Testing::PoolComplained());
    return 0;
}
