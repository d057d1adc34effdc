// SI table messages into the remote's SI parser. The input is a series of
// items, an operation byte and its operands:
//   bits 0-1: 0 an SCT, 1 an FCT, 2 a TCT message, 3 an operation;
//   for a message, bit 2 puts the message header of its kind in front of
//     the bytes, bit 3 writes inroute group 1 over the group field; then a
//     length byte and that many bytes, copied into a block of exactly that
//     size, so that a read past the message fails the run;
//   for an operation, the next byte: 0 the slot limit, 1 Reset, 2 a group
//     (the byte after it), 3 the dumps, 4 a walk of the tables of a version
//     (the byte after it) as the time-plan handler and the transmit chain
//     read them.
// After each item the sets must hold together: the version in use is
// served, an alias never shadows an entry and always resolves, and the slot
// limit stays within its bound.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/core/console_output.h"
#include "foundation/testing/test_support.h"
#include "messages/records/si_tables.h"
#include "oob/remote/si_parser.h"

namespace {

using namespace Morvane;
using OOB::SiParser;

// Kept, so that the walk is not optimised away.
volatile uint64_t g_walk_sum = 0;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

class Quiet : public Writable {
  public:
    int Write(const char*, uint32_t len) override { return static_cast<int>(len); }
};

void CheckTct(const TCT& tct) {
    for (const auto& [alias, held] : tct.m_aliases) {
        Check(tct.m_timeslots.count(alias) == 0);
        Check(tct.FindTimeslot(alias) == tct.FindTimeslot(held));
        Check(tct.FindTimeslot(alias) != nullptr);
    }
    for (const auto& [id, entry] : tct.m_timeslots) Check(entry.m_id == id);
}

void Walk(SiParser& parser, uint8_t version) {
    const SCT* sct = parser.GetSct(version);
    const FCT* fct = parser.GetFct(version);
    const TCT* tct = parser.GetTct(version);
    if (sct == nullptr || fct == nullptr || tct == nullptr) return;
    uint64_t sum = sct->GetNcrBase();
    for (uint16_t inroute : sct->m_inroutes) {
        const FCT::Frame* frame = fct->FindInroute(inroute);
        if (frame == nullptr) continue;
        for (const FCT::TimeslotGroup& group : frame->m_groups) {
            const TCT::TimeslotEntry* entry = tct->FindTimeslot(group.m_timeslotId);
            if (entry)
                sum += entry->m_timeslotDuration * (group.m_count + 1ull) + TCT::GetFecType(*entry);
        }
    }
    g_walk_sum = sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Testing::SilenceTraces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Quiet quiet;
    SiParser parser;
    parser.SetGroup(1);
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        const int kind = op & 3;
        if (kind == 3) {
            if (at >= size) break;
            const uint8_t what = data[at++];
            switch (what % 5) {
                case 0:
                    parser.UpdateSlotLimit();
                    Check(parser.GetMaxSlots() <= SiParser::kMaxInrouteSlots);
                    break;
                case 1:
                    parser.Reset();
                    Check(parser.GetVersion() == -1);
                    break;
                case 2:
                    if (at < size) parser.SetGroup(data[at++]);
                    break;
                case 3:
                    parser.DumpSct(&quiet);
                    parser.DumpFct(&quiet);
                    parser.DumpTct(&quiet);
                    parser.ShowVersions(&quiet);
                    break;
                default:
                    if (at < size) Walk(parser, data[at++]);
                    break;
            }
        } else {
            if (at >= size) break;
            size_t length = data[at++];
            if (length > size - at) length = size - at;
            std::vector<uint8_t> message;
            if (op & 4) {
                static const uint8_t kHeaders[3][4] = {
                    {0x00, 0x01, 0x01, 0x10}, {0x00, 0x01, 0x01, 0x11}, {0x00, 0x00, 0x01, 0x12}};
                message.assign(kHeaders[kind], kHeaders[kind] + 4);
            }
            message.insert(message.end(), data + at, data + at + length);
            at += length;
            if ((op & 8) && message.size() >= 13) {
                message[9] = 0;
                message[10] = 0;
                message[11] = 0;
                message[12] = 1;
            }
            // Exactly the message's bytes: a read past them is caught.
            std::vector<uint8_t> block(message.begin(), message.end());
            const uint8_t* bytes = block.empty() ? nullptr : block.data();
            const auto n = static_cast<uint32_t>(block.size());
            if (kind == 0) parser.ProcessSct(bytes, n);
            if (kind == 1) parser.ProcessFct(bytes, n);
            if (kind == 2) parser.ProcessTct(bytes, n);
        }
        if (parser.GetVersion() >= 0) {
            const uint8_t version = static_cast<uint8_t>(parser.GetVersion());
            Check(parser.GetSct(version) == &parser.Current().m_sct);
            Check(parser.GetTct(version) == &parser.Current().m_tct);
            Check(parser.Current().m_valid);
        }
        CheckTct(parser.Current().m_tct);
        CheckTct(parser.Previous().m_tct);
        CheckTct(parser.Pending().m_tct);
    }
    return 0;
}
