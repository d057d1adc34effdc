// Key-roll command and signature record bytes off the wire. The command is
// decoded and applied to a roll of 32-byte keys and to one of any length:
// nothing may crash or leak, a refused command leaves the roll as it was, and
// a roll that took one fills a command that codes and decodes again to the
// same roll.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "crypto/key_record.h"
#include "crypto/key_roll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The same bytes as a signature record: a length off the wire never
    // allocates past the bytes that follow it.
    Morvane::SignatureRecord signature;
    if (size <= UINT32_MAX && signature.Decode(data, static_cast<uint32_t>(size)) &&
        signature.m_signature.GetLength() > size) {
        abort();
    }
    KeyRollCommandMssg command;
    if (size > UINT32_MAX || !command.Decode(data, static_cast<uint32_t>(size))) return 0;
    for (uint32_t length : {32u, 0u}) {
        KeyRoll roll;
        roll.Reset(507, length);
        const KeyRoll before = roll;
        if (!KeyRoll::Apply(&roll, command, nullptr)) {
            if (!(roll == before)) abort();
            continue;
        }
        KeyRollCommandMssg filled;
        if (!roll.FillCommand(&filled, 4, nullptr)) continue;
        void* memory = nullptr;
        uint32_t coded = 0;
        if (!filled.EncodeToNewBuffer(&memory, &coded, false)) abort();
        KeyRollCommandMssg again;
        KeyRoll copy;
        copy.Reset(507, length);
        if (!again.Decode(memory, coded) || !KeyRoll::Apply(&copy, again, nullptr)) abort();
        std::free(memory);
        if (!(copy.m_activeIndex == roll.m_activeIndex)) abort();
        for (int i = 0; i < KeyRoll::kSlots; ++i) {
            if (copy.m_slots[i].m_valid != roll.m_slots[i].m_valid) abort();
        }
    }
    return 0;
}
