// BoardInfo: the process-wide record of the board's identity, and the probes
// of a network interface.
//
// Load fills the record from the files that the board-information driver
// publishes under /proc/board_info (a name holding "opt" comes from the
// configuration directory /etc/morvane/talvor instead), every path through
// SysPath. The reads form one chain: a read runs only while every earlier one
// succeeded, so a missing file leaves its field and every later one at 0 or
// empty. The record is all zero until the first Load; a later Load reads
// everything again. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/core/ip_addr.h"
#include "net/os/interface_probe.h"

namespace Morvane {

class BoardInfo {
  public:
    static constexpr size_t kAssemblyPartNumberSize = 64;
    static constexpr size_t kCpuTypeSize = 16;

    // True when every file on the path was read.
    static bool Load();

    static const char* GetAssemblyPartNumber();
    static uint32_t GetBoardRevision();
    static const char* GetCpuType();
    static uint32_t GetModelNumber();
    // The effective serial number: the modem's device number.
    static uint32_t GetSerialNumber();
    // As written in the EEPROM on model 129; 0 on other models.
    static uint32_t GetBoardSerialNumber();
    // 1 Yltra, 4 Kelvra, 6 Vorna, 2 the older family, 0 any other model.
    static uint32_t GetBoardFamily();
    // Stores and returns whether the model is 129.
    static bool IsKestromModel();
    // On models 146, 156 and 160 only; else 0.
    static uint32_t GetSubFunctionalId();
    // Read on family 6; 1 on every other family.
    static uint32_t GetTxAnalogSectionType();
    // Family 6 only: 0 none, 1 or 2.
    static uint32_t GetSecondaryAttenuatorType();

    // Back to the empty record, for tests.
    static void ClearForTest();
};

// The family code of a model number.
uint32_t BoardFamilyOfModel(uint32_t model);

// The board-information file of a name, whole, at most size - 1 bytes and
// NUL-ended (a trailing newline stays). The buffer is set to "" first; false
// when the file cannot be opened.
bool ReadBoardInfoText(char* buffer, size_t size, const char* name);
// The leading decimal digits of the file (white space before them skipped);
// 0 when there are none. False, with 0, when the file cannot be opened.
bool ReadBoardInfoInt(uint32_t* value, const char* name);

}  // namespace Morvane
