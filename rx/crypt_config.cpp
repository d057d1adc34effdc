#include "rx/crypt_config.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "board/proc_entry.h"
#include "foundation/core/trace.h"

namespace Morvane {

struct CryptConfig::Table {
    ProcEntry* m_entries;
    size_t m_count;
};

namespace {

// Each family's fields, shared by every instance; the trailing block and
// "hestral/transec/decrypt/transec-capable" are listed but never touched.
ProcEntry g_yltra[] = {
    ProcEntry("mcfp-enc/enable"),
    ProcEntry("hestral/mcfp-enc/decryption-ready"),
    ProcEntry("mcfp-enc/kat-status"),
    ProcEntry("mcfp-enc/dec-kat-results"),
    ProcEntry("mcfp-enc/enc-kat-results"),
    ProcEntry("hestral/mcfp-enc/decryption-status"),
    ProcEntry("mcfp-enc/dec-key0"),
    ProcEntry("mcfp-enc/dec-key1"),
    ProcEntry("mcfp-enc/dec-key2"),
    ProcEntry("mcfp-enc/dec-key3"),
    ProcEntry("mcfp-enc/enc-key0"),
    ProcEntry("mcfp-enc/enc-key1"),
    ProcEntry("mcfp-enc/enc-key2"),
    ProcEntry("mcfp-enc/enc-key3"),
    ProcEntry("mcfp-enc/fallow-err-count"),
    ProcEntry("mcfp-enc/ic-err-count"),
    ProcEntry("mcfp-enc/ic-data"),
    ProcEntry("mcfp-enc/last-dec-key-id"),
    ProcEntry("mcfp-enc/last-enc-key-id"),
    ProcEntry("mcfp-enc/dec-key0-valid"),
    ProcEntry("mcfp-enc/dec-key1-valid"),
    ProcEntry("mcfp-enc/dec-key2-valid"),
    ProcEntry("mcfp-enc/dec-key3-valid"),
    ProcEntry("mcfp-enc/enc-key0-valid"),
    ProcEntry("mcfp-enc/enc-key1-valid"),
    ProcEntry("mcfp-enc/enc-key2-valid"),
    ProcEntry("mcfp-enc/enc-key3-valid"),
    ProcEntry("hestral/transec/decrypt/enable"),
    ProcEntry("hestral/transec/decrypt/dcc-key0"),
    ProcEntry("hestral/transec/decrypt/dcc-key1"),
    ProcEntry("hestral/transec/decrypt/dcc-key2"),
    ProcEntry("hestral/transec/decrypt/dcc-key3"),
    ProcEntry("hestral/transec/decrypt/acc-key0"),
    ProcEntry("hestral/transec/decrypt/acc-key1"),
    ProcEntry("hestral/transec/decrypt/acc-key2"),
    ProcEntry("hestral/transec/decrypt/acc-key3"),
    ProcEntry("hestral/transec/decrypt/dcc-key0-valid"),
    ProcEntry("hestral/transec/decrypt/dcc-key1-valid"),
    ProcEntry("hestral/transec/decrypt/dcc-key2-valid"),
    ProcEntry("hestral/transec/decrypt/dcc-key3-valid"),
    ProcEntry("hestral/transec/decrypt/acc-key0-valid"),
    ProcEntry("hestral/transec/decrypt/acc-key1-valid"),
    ProcEntry("hestral/transec/decrypt/acc-key2-valid"),
    ProcEntry("hestral/transec/decrypt/acc-key3-valid"),
    ProcEntry("hestral/transec/decrypt/acc-key-fallow-err-cnt"),
    ProcEntry("hestral/transec/decrypt/dcc-key-fallow-err-cnt"),
    ProcEntry("hestral/transec/decrypt/kat-rdy"),
    ProcEntry("hestral/transec/decrypt/kat-plain-txt"),
    ProcEntry("hestral/transec/decrypt/transec-capable"),
    ProcEntry("transec/encrypt/dcc-key-id"),
    ProcEntry("transec/encrypt/dcc-key-valid"),
    ProcEntry("transec/encrypt/acc-key-id"),
    ProcEntry("transec/encrypt/acc-key-valid"),
    ProcEntry("transec/encrypt/iv-seed"),
    ProcEntry("transec/encrypt/iv-seed-valid"),
    ProcEntry("transec/encrypt/acc-pkt-cnt"),
    ProcEntry("transec/encrypt/dcc-pkt-cnt"),
    ProcEntry("transec/encrypt/acc-discard-pkt-cnt"),
    ProcEntry("transec/encrypt/dcc-discard-pkt-cnt"),
    ProcEntry("transec/encrypt/kat-enc-ready"),
    ProcEntry("transec/encrypt/kat-cipher-txt"),
    ProcEntry("transec/encrypt/acc-key0"),
    ProcEntry("transec/encrypt/acc-key1"),
    ProcEntry("transec/encrypt/acc-key2"),
    ProcEntry("transec/encrypt/acc-key3"),
    ProcEntry("transec/encrypt/enc-flag"),
    ProcEntry("transec/encrypt/dcc-key0"),
    ProcEntry("transec/encrypt/dcc-key1"),
    ProcEntry("transec/encrypt/dcc-key2"),
    ProcEntry("transec/encrypt/dcc-key3"),
    ProcEntry("transec/encrypt/acc-sync-enable"),
    ProcEntry("encryption/enable"),
    ProcEntry("encryption/key-id"),
    ProcEntry("encryption/key-valid"),
    ProcEntry("encryption/kat-pass"),
    ProcEntry("encryption/kat-ready"),
    ProcEntry("encryption/reserved_bits_7-13"),
    ProcEntry("encryption/kat-force-zero"),
    ProcEntry("encryption/kat-force-off"),
    ProcEntry("encryption-IV-seed-0"),
    ProcEntry("encryption-IV-seed-1"),
    ProcEntry("encryption-IV-seed-2"),
    ProcEntry("encryption-IV-seed-3"),
    ProcEntry("encryption-btp-slot-num"),
    ProcEntry("encryption-device-id"),
    ProcEntry("encryption-packet-cnt-key-1"),
    ProcEntry("encryption-packet-cnt-key-2"),
    ProcEntry("encryption-packet-cnt-key-3"),
    ProcEntry("encryption-packet-cnt-key-4"),
};

ProcEntry g_kelvra[] = {
    ProcEntry("mcfp-enc/enable"),
    ProcEntry("mcfp-enc/dec-key0"),
    ProcEntry("mcfp-enc/dec-key1"),
    ProcEntry("mcfp-enc/dec-key2"),
    ProcEntry("mcfp-enc/dec-key3"),
    ProcEntry("mcfp-enc/dec-key0-valid"),
    ProcEntry("mcfp-enc/dec-key1-valid"),
    ProcEntry("mcfp-enc/dec-key2-valid"),
    ProcEntry("mcfp-enc/dec-key3-valid"),
    ProcEntry("mcfp-enc/kat-status"),
    ProcEntry("mcfp-enc/dec-kat-results"),
    ProcEntry("mcfp-enc/enc-kat-results"),
    ProcEntry("hestral/mcfp-enc/decryption-ready"),
    ProcEntry("hestral/mcfp-enc/decryption-status"),
    ProcEntry("mcfp-enc/enc-key0"),
    ProcEntry("mcfp-enc/enc-key1"),
    ProcEntry("mcfp-enc/enc-key2"),
    ProcEntry("mcfp-enc/enc-key3"),
    ProcEntry("mcfp-enc/enc-key0-valid"),
    ProcEntry("mcfp-enc/enc-key1-valid"),
    ProcEntry("mcfp-enc/enc-key2-valid"),
    ProcEntry("mcfp-enc/enc-key3-valid"),
    ProcEntry("mcfp-enc/last-dec-key-id"),
    ProcEntry("mcfp-enc/last-enc-key-id"),
    ProcEntry("mcfp-enc/fallow-err-count"),
    ProcEntry("mcfp-enc/ic-err-count"),
    ProcEntry("mcfp-enc/ic-data"),
    ProcEntry("encryption/enable"),
    ProcEntry("encryption/key-id"),
    ProcEntry("encryption/key-valid"),
    ProcEntry("encryption/kat-pass"),
    ProcEntry("encryption/kat-ready"),
    ProcEntry("encryption/reserved_bits_7-13"),
    ProcEntry("encryption/kat-force-zero"),
    ProcEntry("encryption/kat-force-off"),
    ProcEntry("encryption-IV-seed-0"),
    ProcEntry("encryption-IV-seed-1"),
    ProcEntry("encryption-IV-seed-2"),
    ProcEntry("encryption-IV-seed-3"),
    ProcEntry("encryption-btp-slot-num"),
    ProcEntry("encryption-device-id"),
    ProcEntry("encryption-packet-cnt-key-1"),
    ProcEntry("encryption-packet-cnt-key-2"),
    ProcEntry("encryption-packet-cnt-key-3"),
    ProcEntry("encryption-packet-cnt-key-4"),
};

ProcEntry g_vorna[] = {
    ProcEntry("mcfp-enc/enable"),
    ProcEntry("hestral/mcfp-enc/decryption-ready"),
    ProcEntry("mcfp-enc/kat-status"),
    ProcEntry("mcfp-enc/dec-kat-results"),
    ProcEntry("mcfp-enc/enc-kat-results"),
    ProcEntry("hestral/mcfp-enc/decryption-status"),
    ProcEntry("mcfp-enc/dec-key0"),
    ProcEntry("mcfp-enc/dec-key1"),
    ProcEntry("mcfp-enc/dec-key2"),
    ProcEntry("mcfp-enc/dec-key3"),
    ProcEntry("mcfp-enc/enc-key0"),
    ProcEntry("mcfp-enc/enc-key1"),
    ProcEntry("mcfp-enc/enc-key2"),
    ProcEntry("mcfp-enc/enc-key3"),
    ProcEntry("mcfp-enc/fallow-err-count"),
    ProcEntry("mcfp-enc/ic-err-count"),
    ProcEntry("mcfp-enc/ic-data"),
    ProcEntry("mcfp-enc/last-dec-key-id"),
    ProcEntry("mcfp-enc/last-enc-key-id"),
    ProcEntry("mcfp-enc/dec-key0-valid"),
    ProcEntry("mcfp-enc/dec-key1-valid"),
    ProcEntry("mcfp-enc/dec-key2-valid"),
    ProcEntry("mcfp-enc/dec-key3-valid"),
    ProcEntry("mcfp-enc/enc-key0-valid"),
    ProcEntry("mcfp-enc/enc-key1-valid"),
    ProcEntry("mcfp-enc/enc-key2-valid"),
    ProcEntry("mcfp-enc/enc-key3-valid"),
    ProcEntry("decrypt/mcast/act-key0"),
    ProcEntry("decrypt/mcast/act-key1"),
    ProcEntry("decrypt/mcast/act-key2"),
    ProcEntry("decrypt/mcast/act-key3"),
    ProcEntry("decrypt/valid_flag"),
    ProcEntry("decrypt/key-dec-ready"),
    ProcEntry("kat-decrypt-res"),
    ProcEntry("kat-encrypt-res"),
    ProcEntry("decrypt/enable"),
    ProcEntry("encrypt/unicast/key0"),
    ProcEntry("encrypt/unicast/key1"),
    ProcEntry("encrypt/unicast/key2"),
    ProcEntry("encrypt/unicast/key3"),
    ProcEntry("encrypt/valid_flags"),
    ProcEntry("decrypt/key-ident"),
    ProcEntry("encrypt/key-ident"),
    ProcEntry("decrypt/fallow-key-err"),
    ProcEntry("decrypt/integ-dec-err"),
    ProcEntry("decrypt/integ-value"),
    ProcEntry("encryption/enable"),
    ProcEntry("encryption/key-id"),
    ProcEntry("encryption/key-valid"),
    ProcEntry("encryption/kat-pass"),
    ProcEntry("encryption/kat-ready"),
    ProcEntry("encryption/reserved_bits_7-13"),
    ProcEntry("encryption/kat-force-zero"),
    ProcEntry("encryption/kat-force-off"),
    ProcEntry("encryption-IV-seed-0"),
    ProcEntry("encryption-IV-seed-1"),
    ProcEntry("encryption-IV-seed-2"),
    ProcEntry("encryption-IV-seed-3"),
    ProcEntry("encryption-btp-slot-num"),
    ProcEntry("encryption-device-id"),
    ProcEntry("encryption-packet-cnt-key-1"),
    ProcEntry("encryption-packet-cnt-key-2"),
    ProcEntry("encryption-packet-cnt-key-3"),
    ProcEntry("encryption-packet-cnt-key-4"),
};

constexpr uint32_t kTxPath = 0x10;
constexpr uint32_t kRx1Path = 0x20;
constexpr uint32_t kRx2Path = 0x30;

ProcEntry* Find(const CryptConfig::Table& table, const char* name) {
    if (!name) return nullptr;
    for (size_t i = 0; i < table.m_count; ++i)
        if (std::strcmp(table.m_entries[i].Name(), name) == 0) return &table.m_entries[i];
    return nullptr;
}

const CryptConfig::Table kYltraTable{g_yltra, std::size(g_yltra)};
const CryptConfig::Table kKelvraTable{g_kelvra, std::size(g_kelvra)};
const CryptConfig::Table kVornaTable{g_vorna, std::size(g_vorna)};

}  // namespace

CryptConfig::CryptConfig(uint32_t id) : ProcIntf(id) {}

bool CryptConfig::Write(const char* name, uint32_t value) {
    ProcEntry* field = Find(Fields(), name);
    return field && field->Set(GetProcDir(), value);
}

uint32_t CryptConfig::Read(const char* name) {
    uint32_t value = 0;
    if (ProcEntry* field = Find(Fields(), name)) field->Get(GetProcDir(), value);
    return value;
}

bool CryptConfig::WriteRaw(const char* name, const void* bytes, size_t length) {
    ProcEntry* field = Find(Fields(), name);
    return field && bytes && field->WriteRaw(GetProcDir(), bytes, length);
}

int CryptConfig::ReadRaw(const char* name, void* buffer, size_t capacity) {
    ProcEntry* field = Find(Fields(), name);
    if (!field || !buffer) return -1;
    return field->ReadRaw(GetProcDir(), buffer, capacity);
}

uint32_t CryptConfig::ResetAndRead(const char* name) {
    Write(name, 0);
    return Read(name);
}

const char* CryptConfig::SlotField(char (&out)[64], const char* format, uint32_t index) {
    if (index >= kSlots) return nullptr;
    std::snprintf(out, sizeof out, format, static_cast<unsigned>(index));
    return out;
}

// The fast path's operations.

bool CryptConfig::GetMcFpEncFlag() { return Read("mcfp-enc/enable") != 0; }
bool CryptConfig::SetMcFpEncFlag(bool flag) { return Write("mcfp-enc/enable", flag ? 1 : 0); }
bool CryptConfig::RxSetMcFpDecrypReady(bool flag) {
    return Write("hestral/mcfp-enc/decryption-ready", flag ? 1 : 0);
}
uint32_t CryptConfig::GetMcFpKatDecReady() { return Read("mcfp-enc/kat-status"); }
int CryptConfig::GetMcFpKatDecPlainText(void* buffer, size_t capacity) {
    return ReadRaw("mcfp-enc/dec-kat-results", buffer, capacity);
}
int CryptConfig::GetMcFpKatEncCipherText(void* buffer, size_t capacity) {
    return ReadRaw("mcfp-enc/enc-kat-results", buffer, capacity);
}
bool CryptConfig::McFpExportKeyToFw(uint32_t index, uint32_t, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "mcfp-enc/dec-key%u", index), bytes, length);
}
bool CryptConfig::McFpExportIVKeyToFw(uint32_t index, uint32_t, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "mcfp-enc/enc-key%u", index), bytes, length);
}
bool CryptConfig::SetMcFpKeyIdValid(uint32_t index, bool flag) {
    char name[64];
    // A slot that does not exist is not reported as marked.
    if (!SlotField(name, "mcfp-enc/dec-key%u-valid", index)) return false;
    Write(name, flag ? 1 : 0);
    return true;
}
uint32_t CryptConfig::GetMcFpKeyIdValid(uint32_t index) {
    char name[64];
    if (!SlotField(name, "mcfp-enc/dec-key%u-valid", index)) return kNoSlot;
    return Read(name);
}
bool CryptConfig::SetMcFpIVKeyIdValid(uint32_t index, bool flag) {
    char name[64];
    if (!SlotField(name, "mcfp-enc/enc-key%u-valid", index)) return false;
    return Write(name, flag ? 1 : 0);
}
uint32_t CryptConfig::GetMcFpIVKeyIdValid(uint32_t index) {
    char name[64];
    if (!SlotField(name, "mcfp-enc/enc-key%u-valid", index)) return kNoSlot;
    return Read(name);
}
uint32_t CryptConfig::GetMcFpeEncFKEC() { return Read("mcfp-enc/fallow-err-count"); }
uint32_t CryptConfig::RstMcastFpeEncFKEC() { return ResetAndRead("mcfp-enc/fallow-err-count"); }
uint32_t CryptConfig::GetMcFpeDecryStatus() { return Read("hestral/mcfp-enc/decryption-status"); }
uint32_t CryptConfig::GetMcFpeEncICErrCount() { return Read("mcfp-enc/ic-err-count"); }
uint32_t CryptConfig::GetMcastFpeEncIcData() { return Read("mcfp-enc/ic-data"); }
uint32_t CryptConfig::RstMcastFpeEncIKEC() { return ResetAndRead("mcfp-enc/ic-err-count"); }
uint32_t CryptConfig::GetMcFpKeyId() { return Read("mcfp-enc/last-dec-key-id"); }
uint32_t CryptConfig::GetMcFpIVKeyId() { return Read("mcfp-enc/last-enc-key-id"); }

// Yltra.

YltraCryptConfig::YltraCryptConfig(uint32_t id) : CryptConfig(id) {
    SetProcDir((id & 0x30) == kTxPath ? "/proc/fpga/atdma/tx/" : "/proc/fpga/dvbs2/demod/");
}

size_t YltraCryptConfig::FieldCount() { return std::size(g_yltra); }
const CryptConfig::Table& YltraCryptConfig::Fields() const { return kYltraTable; }

bool YltraCryptConfig::SetEncFlag(bool flag) {
    Write("hestral/transec/decrypt/enable", flag ? 1 : 0);
    return true;
}
bool YltraCryptConfig::SetTxEncFlag(bool flag) {
    return Write("transec/encrypt/enc-flag", flag ? 1 : 0);
}
bool YltraCryptConfig::ExportKeyToFw(uint32_t index, uint32_t, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "hestral/transec/decrypt/dcc-key%u", index), bytes, length);
}
int YltraCryptConfig::GetTxKatEncCipherText(void* buffer, size_t capacity) {
    return ReadRaw("transec/encrypt/kat-cipher-txt", buffer, capacity);
}
bool YltraCryptConfig::ExportTxKeyToFw(uint32_t index, uint32_t, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "transec/encrypt/dcc-key%u", index), bytes, length);
}
bool YltraCryptConfig::ExportAccKeyToFw(uint32_t index, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "hestral/transec/decrypt/acc-key%u", index), bytes, length);
}
bool YltraCryptConfig::ExportTxAccKeyToFw(uint32_t index, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "transec/encrypt/acc-key%u", index), bytes, length);
}
bool YltraCryptConfig::SetKeyIdValid(uint32_t index, bool flag) {
    char name[64];
    if (!SlotField(name, "hestral/transec/decrypt/dcc-key%u-valid", index)) return false;
    Write(name, flag ? 1 : 0);
    return true;
}
bool YltraCryptConfig::SetAccKeyIdValid(uint32_t index, bool flag) {
    char name[64];
    if (!SlotField(name, "hestral/transec/decrypt/acc-key%u-valid", index)) return false;
    Write(name, flag ? 1 : 0);
    return true;
}
bool YltraCryptConfig::GetEncFlag() { return Read("hestral/transec/decrypt/enable") != 0; }
uint32_t YltraCryptConfig::GetTxKatEncReady() { return Read("transec/encrypt/kat-enc-ready"); }
uint32_t YltraCryptConfig::GetKeyIdValid(uint32_t index) {
    char name[64];
    if (!SlotField(name, "hestral/transec/decrypt/dcc-key%u-valid", index)) return kNoSlot;
    return Read(name);
}
uint32_t YltraCryptConfig::GetAccKeyIdValid(uint32_t index) {
    char name[64];
    if (!SlotField(name, "hestral/transec/decrypt/acc-key%u-valid", index)) return kNoSlot;
    return Read(name);
}
uint32_t YltraCryptConfig::GetFallowAccKeyErr() {
    return Read("hestral/transec/decrypt/acc-key-fallow-err-cnt");
}
uint32_t YltraCryptConfig::GetFallowDccKeyErr() {
    return Read("hestral/transec/decrypt/dcc-key-fallow-err-cnt");
}
uint32_t YltraCryptConfig::GetKatDecReady() { return Read("hestral/transec/decrypt/kat-rdy"); }
int YltraCryptConfig::GetKatDecPlainText(void* buffer, size_t capacity) {
    return ReadRaw("hestral/transec/decrypt/kat-plain-txt", buffer, capacity);
}
uint32_t YltraCryptConfig::GetKatEncReady() { return Read("transec/encrypt/kat-enc-ready"); }
bool YltraCryptConfig::SetActiveKeyId(uint32_t id) {
    Write("transec/encrypt/dcc-key-id", id);
    return true;
}
bool YltraCryptConfig::SetActiveKeyValid(bool flag) {
    Write("transec/encrypt/dcc-key-valid", flag ? 1 : 0);
    return true;
}
bool YltraCryptConfig::SetActiveAccKeyId(uint32_t id) {
    Write("transec/encrypt/acc-key-id", id);
    return true;
}
bool YltraCryptConfig::SetActiveAccKeyValid(bool flag) {
    Write("transec/encrypt/acc-key-valid", flag ? 1 : 0);
    return true;
}
bool YltraCryptConfig::SetIVSeed(const void* bytes, size_t length) {
    if (!bytes || length != kIvSeedBytes) return false;
    ProcEntry* field = Find(Fields(), "transec/encrypt/iv-seed");
    if (!field) return false;
    const auto* seed = static_cast<const uint8_t*>(bytes);
    // The field takes the seed a word at a time, first byte most significant.
    // The seed is secret: it goes to no trace and stays in no cache.
    for (size_t k = 0; k < 4; ++k) {
        const uint8_t* word = seed + 4 * k;
        field->SetUntraced(GetProcDir(), (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) |
                                             (uint32_t{word[2]} << 8) | word[3]);
    }
    return true;
}
uint32_t YltraCryptConfig::GetIVSeedValid() { return Read("transec/encrypt/iv-seed-valid"); }
uint32_t YltraCryptConfig::GetActiveKeyId() { return Read("transec/encrypt/dcc-key-id"); }
uint32_t YltraCryptConfig::GetActiveKeyValid() { return Read("transec/encrypt/dcc-key-valid"); }
uint32_t YltraCryptConfig::GetActiveAccKeyId() { return Read("transec/encrypt/acc-key-id"); }
uint32_t YltraCryptConfig::GetActiveAccKeyValid() { return Read("transec/encrypt/acc-key-valid"); }
uint32_t YltraCryptConfig::GetAccTxPktCount() { return Read("transec/encrypt/acc-pkt-cnt"); }
uint32_t YltraCryptConfig::GetDccTxPktCount() { return Read("transec/encrypt/dcc-pkt-cnt"); }
uint32_t YltraCryptConfig::GetAccTxDiscardedPktCount() {
    return Read("transec/encrypt/acc-discard-pkt-cnt");
}
uint32_t YltraCryptConfig::GetDccTxDiscardedPktCount() {
    return Read("transec/encrypt/dcc-discard-pkt-cnt");
}
bool YltraCryptConfig::RstAccTxPktCount() {
    Write("transec/encrypt/acc-pkt-cnt", 0);
    return true;
}
bool YltraCryptConfig::RstDccTxPktCount() {
    Write("transec/encrypt/dcc-pkt-cnt", 0);
    return true;
}
bool YltraCryptConfig::RstAccTxDiscardedPktCount() {
    Write("transec/encrypt/acc-discard-pkt-cnt", 0);
    return true;
}
bool YltraCryptConfig::RstDccTxDiscardedPktCount() {
    Write("transec/encrypt/dcc-discard-pkt-cnt", 0);
    return true;
}
uint32_t YltraCryptConfig::GetTxEncFlag() { return Read("transec/encrypt/enc-flag"); }
bool YltraCryptConfig::SetAccSyncEnable(bool flag) {
    Write("transec/encrypt/acc-sync-enable", flag ? 1 : 0);
    return true;
}
bool YltraCryptConfig::GetAccSyncEnable() { return Read("transec/encrypt/acc-sync-enable") != 0; }

// Kelvra.

KelvraCryptConfig::KelvraCryptConfig(uint32_t id) : CryptConfig(id) {
    SetProcDir((id & 0x30) == kTxPath ? "/proc/fpga/atdma/tx/" : "/proc/fpga/dvbs2/rx1/");
}

size_t KelvraCryptConfig::FieldCount() { return std::size(g_kelvra); }
const CryptConfig::Table& KelvraCryptConfig::Fields() const { return kKelvraTable; }

bool KelvraCryptConfig::RxSetDecrypReady(bool flag) {
    return Write("hestral/mcfp-enc/decryption-ready", flag ? 1 : 0);
}
bool KelvraCryptConfig::ExportKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                                      size_t length) {
    return McFpExportKeyToFw(index, reserved, bytes, length);
}
bool KelvraCryptConfig::SetKeyIdValid(uint32_t index, bool flag) {
    return SetMcFpKeyIdValid(index, flag);
}
bool KelvraCryptConfig::GetEncFlag() { return Read("mcfp-enc/enable") != 0; }
uint32_t KelvraCryptConfig::GetKeyIdValid(uint32_t index) { return GetMcFpKeyIdValid(index); }
uint32_t KelvraCryptConfig::GetKatDecReady() { return Read("mcfp-enc/kat-status"); }
int KelvraCryptConfig::GetKatDecPlainText(void* buffer, size_t capacity) {
    return ReadRaw("mcfp-enc/dec-kat-results", buffer, capacity);
}
int KelvraCryptConfig::GetKatEncCipherText(void* buffer, size_t capacity) {
    return ReadRaw("mcfp-enc/enc-kat-results", buffer, capacity);
}
bool KelvraCryptConfig::ExportIVKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                                        size_t length) {
    return McFpExportIVKeyToFw(index, reserved, bytes, length);
}
bool KelvraCryptConfig::SetIVKeyIdValid(uint32_t index, bool flag) {
    return SetMcFpIVKeyIdValid(index, flag);
}
uint32_t KelvraCryptConfig::GetKeyId() { return Read("mcfp-enc/last-dec-key-id"); }
uint32_t KelvraCryptConfig::GetIVKeyId() { return Read("mcfp-enc/last-enc-key-id"); }
uint32_t KelvraCryptConfig::GetMcfpEncFKEC() { return Read("mcfp-enc/fallow-err-count"); }
uint32_t KelvraCryptConfig::GetMcfpEncICErrCount() { return Read("mcfp-enc/ic-err-count"); }
uint32_t KelvraCryptConfig::GetMcastfpEncIcData() { return Read("mcfp-enc/ic-data"); }
uint32_t KelvraCryptConfig::RstMcastfpEncIKEC() { return ResetAndRead("mcfp-enc/ic-err-count"); }
uint32_t KelvraCryptConfig::RstMcastfpEncFKEC() {
    return ResetAndRead("mcfp-enc/fallow-err-count");
}
uint32_t KelvraCryptConfig::GetMcfpDecryStatus() {
    return Read("hestral/mcfp-enc/decryption-status");
}
uint32_t KelvraCryptConfig::GetIVKeyIdValid(uint32_t index) { return GetMcFpIVKeyIdValid(index); }

// Vorna.

VornaCryptConfig::VornaCryptConfig(uint32_t id) : CryptConfig(id) {
    const uint32_t path = id & 0x30;
    if (path == kTxPath)
        SetProcDir("/proc/fpga/atdma/tx/");
    else if (path == kRx1Path)
        SetProcDir("/proc/fpga/dvbs2/rx1/");
    else if (path == kRx2Path)
        SetProcDir("/proc/fpga/dvbs2/rx2/");
    else
        TraceLevelPrintf(0, "Unknown crypt device ID %u\n", static_cast<unsigned>(id));
}

size_t VornaCryptConfig::FieldCount() { return std::size(g_vorna); }
const CryptConfig::Table& VornaCryptConfig::Fields() const { return kVornaTable; }

bool VornaCryptConfig::SetValidBit(const char* name, uint32_t index, bool flag) {
    // A shift by an index past the register would touch another slot's bit, or none.
    if (index >= kSlots) return false;
    uint32_t bits = Read(name);
    if (flag)
        bits |= 1u << index;
    else
        bits &= ~(1u << index);
    return Write(name, bits);
}

uint32_t VornaCryptConfig::GetValidBit(const char* name, uint32_t index) {
    if (index >= kSlots) return kNoSlot;
    return (Read(name) >> index) & 1;
}

bool VornaCryptConfig::RxSetDecrypReady(bool flag) { return Write("decrypt/enable", flag ? 1 : 0); }
bool VornaCryptConfig::ExportKeyToFw(uint32_t index, uint32_t, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "decrypt/mcast/act-key%u", index), bytes, length);
}
bool VornaCryptConfig::SetKeyIdValid(uint32_t index, bool flag) {
    if (index >= kSlots) return false;
    SetValidBit("decrypt/valid_flag", index, flag);
    return true;
}
uint32_t VornaCryptConfig::GetKeyIdValid(uint32_t index) {
    return GetValidBit("decrypt/valid_flag", index);
}
uint32_t VornaCryptConfig::GetKatDecReady() { return Read("decrypt/key-dec-ready"); }
int VornaCryptConfig::GetKatDecPlainText(void* buffer, size_t capacity) {
    return ReadRaw("kat-decrypt-res", buffer, capacity);
}
int VornaCryptConfig::GetKatEncCipherText(void* buffer, size_t capacity) {
    return ReadRaw("kat-encrypt-res", buffer, capacity);
}
bool VornaCryptConfig::ExportIVKeyToFw(uint32_t index, uint32_t, const void* bytes, size_t length) {
    char name[64];
    return WriteRaw(SlotField(name, "encrypt/unicast/key%u", index), bytes, length);
}
bool VornaCryptConfig::SetIVKeyIdValid(uint32_t index, bool flag) {
    return SetValidBit("encrypt/valid_flags", index, flag);
}
uint32_t VornaCryptConfig::GetKeyId() { return Read("decrypt/key-ident"); }
uint32_t VornaCryptConfig::GetIVKeyId() { return Read("encrypt/key-ident"); }
uint32_t VornaCryptConfig::GetMcfpEncFKEC() { return Read("decrypt/fallow-key-err"); }
uint32_t VornaCryptConfig::GetMcfpEncICErrCount() { return Read("decrypt/integ-dec-err"); }
uint32_t VornaCryptConfig::GetMcastfpEncIcData() { return Read("decrypt/integ-value"); }
uint32_t VornaCryptConfig::RstMcastfpEncIKEC() { return ResetAndRead("decrypt/integ-dec-err"); }
uint32_t VornaCryptConfig::RstMcastfpEncFKEC() { return ResetAndRead("decrypt/fallow-key-err"); }
uint32_t VornaCryptConfig::GetIVKeyIdValid(uint32_t index) {
    return GetValidBit("encrypt/valid_flags", index);
}

}  // namespace Morvane
