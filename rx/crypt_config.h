// The cipher register tables: the key, valid-flag, active-key, counter and
// known-answer-test fields of the TRANSEC and multicast fast-path engines,
// per board family. An operation a family lacks answers a fixed value and
// touches no field; a read whose field cannot be read answers 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/device.h"

namespace Morvane {

class CryptConfig : public ProcIntf {
  public:
    // The four key slots of every engine.
    static constexpr uint32_t kSlots = 4;
    // The answer of an indexed read whose slot does not exist.
    static constexpr uint32_t kNoSlot = 0xFFFFFFFF;
    static constexpr uint32_t kIvSeedBytes = 16;

    explicit CryptConfig(uint32_t id);
    const char* GetProcDir() const override { return m_proc_dir; }

    virtual bool SetEncFlag(bool flag) = 0;
    virtual bool RxSetDecrypReady(bool flag) = 0;
    virtual bool SetTxEncFlag(bool flag) = 0;
    virtual bool ExportKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                               size_t length) = 0;
    virtual int GetTxKatEncCipherText(void* buffer, size_t capacity) = 0;
    virtual bool ExportTxKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                                 size_t length) = 0;
    virtual bool ExportAccKeyToFw(uint32_t index, const void* bytes, size_t length) = 0;
    virtual bool ExportTxAccKeyToFw(uint32_t index, const void* bytes, size_t length) = 0;
    virtual bool SetKeyIdValid(uint32_t index, bool flag) = 0;
    virtual bool SetAccKeyIdValid(uint32_t index, bool flag) = 0;
    virtual bool GetEncFlag() = 0;
    virtual uint32_t GetTxKatEncReady() = 0;
    virtual uint32_t GetKeyIdValid(uint32_t index) = 0;
    virtual uint32_t GetAccKeyIdValid(uint32_t index) = 0;
    virtual uint32_t GetAccRxPktCount() = 0;
    virtual uint32_t GetDccRxPktCount() = 0;
    virtual uint32_t GetFallowAccKeyErr() = 0;
    virtual uint32_t GetFallowDccKeyErr() = 0;
    virtual uint32_t GetKatDecReady() = 0;
    virtual int GetKatDecPlainText(void* buffer, size_t capacity) = 0;
    virtual uint32_t GetKatEncReady() = 0;
    virtual int GetKatEncCipherText(void* buffer, size_t capacity) = 0;
    virtual bool SetActiveKeyId(uint32_t id) = 0;
    virtual bool SetActiveKeyValid(bool flag) = 0;
    virtual bool SetActiveAccKeyId(uint32_t id) = 0;
    virtual bool SetActiveAccKeyValid(bool flag) = 0;
    virtual bool SetIVSeed(const void* bytes, size_t length) = 0;
    virtual uint32_t GetIVSeedValid() = 0;
    virtual uint32_t GetActiveKeyId() = 0;
    virtual uint32_t GetActiveKeyValid() = 0;
    virtual uint32_t GetActiveAccKeyId() = 0;
    virtual uint32_t GetActiveAccKeyValid() = 0;
    virtual uint32_t GetAccTxPktCount() = 0;
    virtual uint32_t GetDccTxPktCount() = 0;
    virtual uint32_t GetAccTxDiscardedPktCount() = 0;
    virtual uint32_t GetDccTxDiscardedPktCount() = 0;
    virtual bool RstAccTxPktCount() = 0;
    virtual bool RstDccTxPktCount() = 0;
    virtual bool RstAccTxDiscardedPktCount() = 0;
    virtual bool RstDccTxDiscardedPktCount() = 0;
    virtual uint32_t GetTxEncFlag() = 0;
    virtual bool ExportIVKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                                 size_t length) = 0;
    virtual bool SetIVKeyIdValid(uint32_t index, bool flag) = 0;
    virtual uint32_t GetKeyId() = 0;
    virtual uint32_t GetIVKeyId() = 0;
    virtual uint32_t GetMcfpEncFKEC() = 0;
    virtual uint32_t GetMcfpEncICErrCount() = 0;
    virtual uint32_t GetMcastfpEncIcData() = 0;
    virtual uint32_t RstMcastfpEncIKEC() = 0;
    virtual uint32_t RstMcastfpEncFKEC() = 0;
    virtual uint32_t GetMcfpDecryStatus() = 0;
    virtual uint32_t GetIVKeyIdValid(uint32_t index) = 0;
    virtual bool SetAccSyncEnable(bool flag) = 0;
    virtual bool GetAccSyncEnable() = 0;
    // The fast path's operations, the same fields in every family.
    bool GetMcFpEncFlag();
    bool SetMcFpEncFlag(bool flag);
    bool RxSetMcFpDecrypReady(bool flag);
    uint32_t GetMcFpKatDecReady();
    int GetMcFpKatDecPlainText(void* buffer, size_t capacity);
    int GetMcFpKatEncCipherText(void* buffer, size_t capacity);
    bool McFpExportKeyToFw(uint32_t index, uint32_t reserved, const void* bytes, size_t length);
    bool McFpExportIVKeyToFw(uint32_t index, uint32_t reserved, const void* bytes, size_t length);
    bool SetMcFpKeyIdValid(uint32_t index, bool flag);
    uint32_t GetMcFpKeyIdValid(uint32_t index);
    bool SetMcFpIVKeyIdValid(uint32_t index, bool flag);
    uint32_t GetMcFpIVKeyIdValid(uint32_t index);
    uint32_t GetMcFpeEncFKEC();
    uint32_t RstMcastFpeEncFKEC();
    uint32_t GetMcFpeDecryStatus();
    uint32_t GetMcFpeEncICErrCount();
    uint32_t GetMcastFpeEncIcData();
    uint32_t RstMcastFpeEncIKEC();
    uint32_t GetMcFpKeyId();
    uint32_t GetMcFpIVKeyId();

    // A family's shared field table.
    struct Table;

  protected:
    virtual const Table& Fields() const = 0;
    // The field operations on this family's table in this instance's directory.
    bool Write(const char* name, uint32_t value);
    uint32_t Read(const char* name);
    bool WriteRaw(const char* name, const void* bytes, size_t length);
    int ReadRaw(const char* name, void* buffer, size_t capacity);
    uint32_t ResetAndRead(const char* name);
    // The field of a slot: base with the index's digit; null above the last slot.
    static const char* SlotField(char (&out)[64], const char* format, uint32_t index);
};

class YltraCryptConfig : public CryptConfig {
  public:
    explicit YltraCryptConfig(uint32_t id);
    static size_t FieldCount();

    bool SetEncFlag(bool flag) override;
    bool RxSetDecrypReady(bool) override { return false; }
    bool SetTxEncFlag(bool flag) override;
    bool ExportKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                       size_t length) override;
    int GetTxKatEncCipherText(void* buffer, size_t capacity) override;
    bool ExportTxKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                         size_t length) override;
    bool ExportAccKeyToFw(uint32_t index, const void* bytes, size_t length) override;
    bool ExportTxAccKeyToFw(uint32_t index, const void* bytes, size_t length) override;
    bool SetKeyIdValid(uint32_t index, bool flag) override;
    bool SetAccKeyIdValid(uint32_t index, bool flag) override;
    bool GetEncFlag() override;
    uint32_t GetTxKatEncReady() override;
    uint32_t GetKeyIdValid(uint32_t index) override;
    uint32_t GetAccKeyIdValid(uint32_t index) override;
    uint32_t GetAccRxPktCount() override { return 1; }
    uint32_t GetDccRxPktCount() override { return 1; }
    uint32_t GetFallowAccKeyErr() override;
    uint32_t GetFallowDccKeyErr() override;
    uint32_t GetKatDecReady() override;
    int GetKatDecPlainText(void* buffer, size_t capacity) override;
    uint32_t GetKatEncReady() override;
    int GetKatEncCipherText(void*, size_t) override { return 0; }
    bool SetActiveKeyId(uint32_t id) override;
    bool SetActiveKeyValid(bool flag) override;
    bool SetActiveAccKeyId(uint32_t id) override;
    bool SetActiveAccKeyValid(bool flag) override;
    bool SetIVSeed(const void* bytes, size_t length) override;
    uint32_t GetIVSeedValid() override;
    uint32_t GetActiveKeyId() override;
    uint32_t GetActiveKeyValid() override;
    uint32_t GetActiveAccKeyId() override;
    uint32_t GetActiveAccKeyValid() override;
    uint32_t GetAccTxPktCount() override;
    uint32_t GetDccTxPktCount() override;
    uint32_t GetAccTxDiscardedPktCount() override;
    uint32_t GetDccTxDiscardedPktCount() override;
    bool RstAccTxPktCount() override;
    bool RstDccTxPktCount() override;
    bool RstAccTxDiscardedPktCount() override;
    bool RstDccTxDiscardedPktCount() override;
    uint32_t GetTxEncFlag() override;
    bool ExportIVKeyToFw(uint32_t, uint32_t, const void*, size_t) override { return false; }
    bool SetIVKeyIdValid(uint32_t, bool) override { return false; }
    uint32_t GetKeyId() override { return 0; }
    uint32_t GetIVKeyId() override { return 0; }
    uint32_t GetMcfpEncFKEC() override { return 0; }
    uint32_t GetMcfpEncICErrCount() override { return 0; }
    uint32_t GetMcastfpEncIcData() override { return 0; }
    uint32_t RstMcastfpEncIKEC() override { return 0; }
    uint32_t RstMcastfpEncFKEC() override { return 0; }
    uint32_t GetMcfpDecryStatus() override { return 0; }
    uint32_t GetIVKeyIdValid(uint32_t) override { return 0; }
    bool SetAccSyncEnable(bool flag) override;
    bool GetAccSyncEnable() override;

  protected:
    const Table& Fields() const override;
};

// The TRANSEC receive operations use the fast path's key slots: on this
// family they are the same registers.
class KelvraCryptConfig : public CryptConfig {
  public:
    explicit KelvraCryptConfig(uint32_t id);
    static size_t FieldCount();

    bool SetEncFlag(bool) override { return true; }
    bool RxSetDecrypReady(bool flag) override;
    bool SetTxEncFlag(bool) override { return false; }
    bool ExportKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                       size_t length) override;
    int GetTxKatEncCipherText(void*, size_t) override { return 0; }
    bool ExportTxKeyToFw(uint32_t, uint32_t, const void*, size_t) override { return false; }
    bool ExportAccKeyToFw(uint32_t, const void*, size_t) override { return false; }
    bool ExportTxAccKeyToFw(uint32_t, const void*, size_t) override { return false; }
    bool SetKeyIdValid(uint32_t index, bool flag) override;
    bool SetAccKeyIdValid(uint32_t, bool) override { return false; }
    bool GetEncFlag() override;
    uint32_t GetTxKatEncReady() override { return 0; }
    uint32_t GetKeyIdValid(uint32_t index) override;
    uint32_t GetAccKeyIdValid(uint32_t) override { return 0; }
    uint32_t GetAccRxPktCount() override { return 0; }
    uint32_t GetDccRxPktCount() override { return 0; }
    uint32_t GetFallowAccKeyErr() override { return 0; }
    uint32_t GetFallowDccKeyErr() override { return 0; }
    uint32_t GetKatDecReady() override;
    int GetKatDecPlainText(void* buffer, size_t capacity) override;
    uint32_t GetKatEncReady() override { return 0; }
    int GetKatEncCipherText(void* buffer, size_t capacity) override;
    bool SetActiveKeyId(uint32_t) override { return false; }
    bool SetActiveKeyValid(bool) override { return false; }
    bool SetActiveAccKeyId(uint32_t) override { return false; }
    bool SetActiveAccKeyValid(bool) override { return false; }
    bool SetIVSeed(const void*, size_t) override { return false; }
    uint32_t GetIVSeedValid() override { return 0; }
    uint32_t GetActiveKeyId() override { return 0; }
    uint32_t GetActiveKeyValid() override { return 0; }
    uint32_t GetActiveAccKeyId() override { return 0; }
    uint32_t GetActiveAccKeyValid() override { return 0; }
    uint32_t GetAccTxPktCount() override { return 0; }
    uint32_t GetDccTxPktCount() override { return 0; }
    uint32_t GetAccTxDiscardedPktCount() override { return 0; }
    uint32_t GetDccTxDiscardedPktCount() override { return 0; }
    bool RstAccTxPktCount() override { return false; }
    bool RstDccTxPktCount() override { return false; }
    bool RstAccTxDiscardedPktCount() override { return false; }
    bool RstDccTxDiscardedPktCount() override { return false; }
    uint32_t GetTxEncFlag() override { return 0; }
    bool ExportIVKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                         size_t length) override;
    bool SetIVKeyIdValid(uint32_t index, bool flag) override;
    uint32_t GetKeyId() override;
    uint32_t GetIVKeyId() override;
    uint32_t GetMcfpEncFKEC() override;
    uint32_t GetMcfpEncICErrCount() override;
    uint32_t GetMcastfpEncIcData() override;
    uint32_t RstMcastfpEncIKEC() override;
    uint32_t RstMcastfpEncFKEC() override;
    uint32_t GetMcfpDecryStatus() override;
    uint32_t GetIVKeyIdValid(uint32_t index) override;
    bool SetAccSyncEnable(bool) override { return false; }
    bool GetAccSyncEnable() override { return false; }

  protected:
    const Table& Fields() const override;
};

// Vorna keeps the valid flags of its four slots in one register, bit i for slot i.
class VornaCryptConfig : public CryptConfig {
  public:
    explicit VornaCryptConfig(uint32_t id);
    static size_t FieldCount();

    bool SetEncFlag(bool) override { return true; }
    bool RxSetDecrypReady(bool flag) override;
    bool SetTxEncFlag(bool) override { return false; }
    bool ExportKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                       size_t length) override;
    int GetTxKatEncCipherText(void*, size_t) override { return 0; }
    bool ExportTxKeyToFw(uint32_t, uint32_t, const void*, size_t) override { return false; }
    bool ExportAccKeyToFw(uint32_t, const void*, size_t) override { return false; }
    bool ExportTxAccKeyToFw(uint32_t, const void*, size_t) override { return false; }
    bool SetKeyIdValid(uint32_t index, bool flag) override;
    bool SetAccKeyIdValid(uint32_t, bool) override { return false; }
    bool GetEncFlag() override { return true; }
    uint32_t GetTxKatEncReady() override { return 0; }
    uint32_t GetKeyIdValid(uint32_t index) override;
    uint32_t GetAccKeyIdValid(uint32_t) override { return 0; }
    uint32_t GetAccRxPktCount() override { return 0; }
    uint32_t GetDccRxPktCount() override { return 0; }
    uint32_t GetFallowAccKeyErr() override { return 0; }
    uint32_t GetFallowDccKeyErr() override { return 0; }
    uint32_t GetKatDecReady() override;
    int GetKatDecPlainText(void* buffer, size_t capacity) override;
    uint32_t GetKatEncReady() override { return 0; }
    int GetKatEncCipherText(void* buffer, size_t capacity) override;
    bool SetActiveKeyId(uint32_t) override { return false; }
    bool SetActiveKeyValid(bool) override { return false; }
    bool SetActiveAccKeyId(uint32_t) override { return false; }
    bool SetActiveAccKeyValid(bool) override { return false; }
    bool SetIVSeed(const void*, size_t) override { return false; }
    uint32_t GetIVSeedValid() override { return 0; }
    uint32_t GetActiveKeyId() override { return 0; }
    uint32_t GetActiveKeyValid() override { return 0; }
    uint32_t GetActiveAccKeyId() override { return 0; }
    uint32_t GetActiveAccKeyValid() override { return 0; }
    uint32_t GetAccTxPktCount() override { return 0; }
    uint32_t GetDccTxPktCount() override { return 0; }
    uint32_t GetAccTxDiscardedPktCount() override { return 0; }
    uint32_t GetDccTxDiscardedPktCount() override { return 0; }
    bool RstAccTxPktCount() override { return false; }
    bool RstDccTxPktCount() override { return false; }
    bool RstAccTxDiscardedPktCount() override { return false; }
    bool RstDccTxDiscardedPktCount() override { return false; }
    uint32_t GetTxEncFlag() override { return 0; }
    bool ExportIVKeyToFw(uint32_t index, uint32_t reserved, const void* bytes,
                         size_t length) override;
    bool SetIVKeyIdValid(uint32_t index, bool flag) override;
    uint32_t GetKeyId() override;
    uint32_t GetIVKeyId() override;
    uint32_t GetMcfpEncFKEC() override;
    uint32_t GetMcfpEncICErrCount() override;
    uint32_t GetMcastfpEncIcData() override;
    uint32_t RstMcastfpEncIKEC() override;
    uint32_t RstMcastfpEncFKEC() override;
    uint32_t GetMcfpDecryStatus() override { return 1; }
    uint32_t GetIVKeyIdValid(uint32_t index) override;
    bool SetAccSyncEnable(bool) override { return false; }
    bool GetAccSyncEnable() override { return false; }

  protected:
    const Table& Fields() const override;

  private:
    // Sets or clears one slot's bit of a valid-flags register; false above the last slot.
    bool SetValidBit(const char* name, uint32_t index, bool flag);
    uint32_t GetValidBit(const char* name, uint32_t index);
};

}  // namespace Morvane
