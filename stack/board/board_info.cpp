/*
 * Reads the board's identity files into one static record and answers the getters from it. Load
 * clears the record, then reads in a fixed order, because the model number read early decides
 * which serial, sub-functional and analog files follow. The integer reader sits on the text
 * reader, which passes the name on to ReadBoardInfo. Family and attenuator are not read but
 * derived from the model and the section type. Before a Load the getters answer 0 or empty text.
 */
#include "stack/board/board_info.h"

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "foundation/core/trace.h"
#include "foundation/net/os_utils.h"
#include "net/os/interface_seam.h"

namespace Morvane {

namespace {

struct Record {
    char m_assembly_part_number[BoardInfo::kAssemblyPartNumberSize];
    uint32_t m_board_revision;
    char m_cpu_type[BoardInfo::kCpuTypeSize];
    uint32_t m_model_number;
    uint32_t m_serial_number;
    uint32_t m_board_serial_number;
    uint32_t m_sub_functional_id;
    uint32_t m_tx_analog_section_type;
    uint32_t m_secondary_attenuator_type;
    uint32_t m_board_family;
    uint32_t m_kestrom_model;
};

// The text getters return pointers into this record, so a later Load or ClearForTest changes the
// text behind a pointer that a caller kept.
Record g_record = {};

bool HasSubFunctionalId(uint32_t model) { return model == 146 || model == 156 || model == 160; }

// Types 1, 2, 3 and 5 give 0 silently; an unknown type gives 0 too, but with the trace line. The 0
// left by a skipped or failed read also counts as unknown.
uint32_t SecondaryAttenuatorOf(uint32_t tx_analog_section_type) {
    switch (tx_analog_section_type) {
        case 4:
            return 1;
        case 6:
            return 2;
        case 1:
        case 2:
        case 3:
        case 5:
            return 0;
        default:
            TraceLevelPrintf(0,
                             "Vorna EEPROM is not properly configured, defaulting to no secondary "
                             "attenuator\n");
            return 0;
    }
}

// A packet socket for the interface requests; -1 with errno set.
}  // namespace

// Model 0, the value left by a failed read, falls to the default and gives family 0.
uint32_t BoardFamilyOfModel(uint32_t model) {
    switch (model) {
        case 100:
        case 101:
        case 102:
        case 134:
        case 135:
            return 2;
        case 103:
        case 104:
        case 105:
        case 129:
        case 132:
            return 1;
        case 128:
        case 133:
            return 4;
        case 139:
        case 146:
        case 147:
        case 156:
        case 157:
        case 160:
            return 6;
        default:
            return 0;
    }
}

bool ReadBoardInfoText(char* buffer, size_t size, const char* name) {
    if (!buffer || size == 0) return false;
    // ReadBoardInfo takes an unsigned size. Without this limit a size of 2^32 would be cast to 0.
    if (size > UINT32_MAX) size = UINT32_MAX;
    return ReadBoardInfo(buffer, static_cast<unsigned>(size), name);
}

bool ReadBoardInfoInt(uint32_t* value, const char* name) {
    if (!value) return false;
    *value = 0;
    // Holds 15 characters and the NUL. Leading white space uses up part of that room, so digits
    // after the fifteenth character are not seen.
    char text[16];
    if (!ReadBoardInfoText(text, sizeof(text), name)) return false;
    const char* at = text;
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    // Fifteen digits fit in 64 bits; a number beyond 32 bits reads as 0.
    uint64_t number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) number = number * 10 + (*at - '0');
    *value = number > UINT32_MAX ? 0 : static_cast<uint32_t>(number);
    // A file that opens but has no leading digits still counts as read, with the value 0.
    return true;
}

bool BoardInfo::Load() {
    // The chain below skips reads after a failure, so without this a skipped field would keep its
    // value from the previous Load.
    g_record = {};
    Record& r = g_record;
    bool ok = ReadBoardInfoText(r.m_assembly_part_number, sizeof(r.m_assembly_part_number),
                                "assembly_part_number") &&
              ReadBoardInfoInt(&r.m_board_revision, "board_revision") &&
              ReadBoardInfoText(r.m_cpu_type, sizeof(r.m_cpu_type), "cpu_type") &&
              ReadBoardInfoInt(&r.m_model_number, "model_number");

    // A broken chain leaves the model at 0, so it takes the other branch, where the serial read is
    // skipped.
    if (r.m_model_number == 129) {
        ok = ok && ReadBoardInfoInt(&r.m_board_serial_number, "serial_number");
        // Read whatever happened before: the switch decides where the serial
        // number comes from.
        const bool read_switch = ReadBoardInfoInt(&r.m_serial_number, "external_serial_enable");
        ok = ok && read_switch;
        // The serial field holds the switch value at this point: 0 selects the board's own number,
        // anything else the configured one.
        if (r.m_serial_number == 0) {
            r.m_serial_number = r.m_board_serial_number;
        } else if (ok) {
            // The reader zeroes the field before it opens the file, so a missing serial_number.opt
            // leaves serial 0 and not the switch value.
            ok = ReadBoardInfoInt(&r.m_serial_number, "serial_number.opt");
        }
    } else {
        ok = ok && ReadBoardInfoInt(&r.m_serial_number, "serial_number");
    }

    if (HasSubFunctionalId(r.m_model_number))
        ok = ok && ReadBoardInfoInt(&r.m_sub_functional_id, "sub_functional_id");

    // Runs after a failed chain too: model 0 gives family 0, and with it section type 1 below.
    r.m_board_family = BoardFamilyOfModel(r.m_model_number);
    if (r.m_board_family != 6) {
        r.m_tx_analog_section_type = 1;
        return ok;
    }
    ok = ok && ReadBoardInfoInt(&r.m_tx_analog_section_type, "tx_analog_section_type");
    // Not guarded by ok. When the section type was not read it is 0, which gives attenuator 0 and
    // the trace line.
    r.m_secondary_attenuator_type = SecondaryAttenuatorOf(r.m_tx_analog_section_type);
    return ok;
}

const char* BoardInfo::GetAssemblyPartNumber() { return g_record.m_assembly_part_number; }
uint32_t BoardInfo::GetBoardRevision() { return g_record.m_board_revision; }
const char* BoardInfo::GetCpuType() { return g_record.m_cpu_type; }
uint32_t BoardInfo::GetModelNumber() { return g_record.m_model_number; }
uint32_t BoardInfo::GetSerialNumber() { return g_record.m_serial_number; }
uint32_t BoardInfo::GetBoardSerialNumber() { return g_record.m_board_serial_number; }
uint32_t BoardInfo::GetBoardFamily() { return g_record.m_board_family; }

bool BoardInfo::IsKestromModel() {
    // This query writes to the shared record, unlike the other getters.
    g_record.m_kestrom_model = g_record.m_model_number == 129;
    return g_record.m_kestrom_model != 0;
}

uint32_t BoardInfo::GetSubFunctionalId() {
    return HasSubFunctionalId(g_record.m_model_number) ? g_record.m_sub_functional_id : 0;
}

uint32_t BoardInfo::GetTxAnalogSectionType() { return g_record.m_tx_analog_section_type; }
uint32_t BoardInfo::GetSecondaryAttenuatorType() { return g_record.m_secondary_attenuator_type; }

void BoardInfo::ClearForTest() { g_record = {}; }

}  // namespace Morvane
