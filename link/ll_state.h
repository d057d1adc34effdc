// Morvane::LLState and its five states: Closed, Opening, Established,
// Closing and Passthru.
//
// Each state is one shared instance, created on first use and never
// destroyed; it keeps no per-session data, so every operation takes the
// session's LLContext last and works on the manager it names. Handlers of
// received frames and timers only set pending flags, start or stop timers,
// deliver payloads and ask for state changes; frames are built when the
// layer below pulls (TxFrame).
//
// Ownership: RxFrame answers whether the state took the buffer; on false the
// caller still holds it and releases it.
#pragma once

#include <cstdint>

#include "foundation/core/mssg_buf.h"
#include "link/ll_state_mgr.h"

namespace Morvane {

// Marks of MssgBuf::m_flags the link layer reads and sets.
inline constexpr uint32_t kMssgUnreliable = 0x1;
inline constexpr uint32_t kMssgEthernet = 0x800;

class LLState {
  public:
    LLState(const char* name, int id) : m_name(name), m_id(id) {}
    LLState(const LLState&) = delete;
    LLState& operator=(const LLState&) = delete;
    virtual ~LLState() = default;

    virtual void Enter(LLContext& ctx);
    virtual void Exit(LLContext& ctx);
    virtual void Open(LLContext& ctx);
    virtual void Close(LLContext& ctx);
    virtual void Bounce(LLContext& ctx);
    virtual void Passthru(LLContext& ctx);
    // Classifies and dispatches a received frame; true when it was taken.
    virtual bool RxFrame(MssgBuf* buffer, LLContext& ctx);
    // The next frame for the layer below, or null.
    virtual MssgBuf* TxFrame(LLContext& ctx);
    virtual void Reload(LLContext& ctx);
    virtual void RetransmitTimeout(uint32_t tick, void* user, LLContext& ctx);
    virtual void SrejRetransmitTimeout(uint32_t tick, void* user, LLContext& ctx);
    virtual void SrejSendTimeout(uint32_t tick, void* user, LLContext& ctx);
    virtual void AckTimeout(uint32_t tick, void* user, LLContext& ctx);
    virtual void DisconnectTimeout(uint32_t tick, void* user, LLContext& ctx);
    // frame: a received frame of at least six bytes.
    virtual bool ValidateNr(const uint8_t* frame, LLContext& ctx);
    virtual void RxEthu(MssgBuf* buffer, LLContext& ctx);
    virtual void RxUiUd(MssgBuf* buffer, LLContext& ctx);
    virtual void RxUa(LLContext& ctx);
    virtual void RxDisc(LLContext& ctx);
    virtual void RxDm(LLContext& ctx);
    virtual void RxFrmr(LLContext& ctx);
    virtual void RxSabme(LLContext& ctx);
    virtual void RxPassthru(LLContext& ctx);
    virtual void RxSrej(MssgBuf* buffer, LLContext& ctx);
    virtual bool HandleUFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx);
    virtual bool HandleSFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx);
    virtual bool HandleIFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx);
    virtual MssgBuf* BuildNextFrame(LLContext& ctx) = 0;
    // Unreliable data from above as UD or ETHu.
    virtual MssgBuf* PullData(LLContext& ctx);

    const char* GetName() const { return m_name; }
    int GetId() const { return m_id; }

  protected:
    // Six bytes in front with the address; false (buffer released) when
    // the headroom is too short.
    bool PrependHeader(MssgBuf* buffer, uint8_t control, LLContext& ctx);

  private:
    const char* m_name;
    int m_id;
};

class LLStateClosed : public LLState {
  public:
    static LLStateClosed* Instance();

    void Enter(LLContext& ctx) override;
    void Open(LLContext& ctx) override;
    void Close(LLContext& ctx) override;
    void Bounce(LLContext& ctx) override;
    MssgBuf* BuildNextFrame(LLContext& ctx) override;

  private:
    LLStateClosed() : LLState("Closed", 0) {}
};

class LLStateOpening : public LLState {
  public:
    static LLStateOpening* Instance();

    void Enter(LLContext& ctx) override;
    void Reload(LLContext& ctx) override;
    void RetransmitTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    void RxUa(LLContext& ctx) override;
    void RxSabme(LLContext& ctx) override;
    MssgBuf* BuildNextFrame(LLContext& ctx) override;

  private:
    LLStateOpening() : LLState("Opening", 1) {}
};

class LLStateEstablished : public LLState {
  public:
    static LLStateEstablished* Instance();

    void Enter(LLContext& ctx) override;
    void Reload(LLContext& ctx) override;
    void RetransmitTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    void SrejRetransmitTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    void SrejSendTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    void AckTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    bool ValidateNr(const uint8_t* frame, LLContext& ctx) override;
    void RxDisc(LLContext& ctx) override;
    void RxDm(LLContext& ctx) override;
    void RxFrmr(LLContext& ctx) override;
    void RxSabme(LLContext& ctx) override;
    void RxSrej(MssgBuf* buffer, LLContext& ctx) override;
    bool HandleIFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx) override;
    MssgBuf* BuildNextFrame(LLContext& ctx) override;
    MssgBuf* PullData(LLContext& ctx) override;

  private:
    LLStateEstablished() : LLState("Established", 2) {}
    // The frame to send and whether it takes the current N(R).
    MssgBuf* ChooseFrame(LLContext& ctx, bool* stamp);
    void StampNr(MssgBuf* frame, LLContext& ctx);
    void DeliverInOrder(LLContext& ctx);
};

class LLStateClosing : public LLState {
  public:
    static LLStateClosing* Instance();

    void Enter(LLContext& ctx) override;
    void RetransmitTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    void DisconnectTimeout(uint32_t tick, void* user, LLContext& ctx) override;
    void RxUa(LLContext& ctx) override;
    void RxSabme(LLContext& ctx) override;
    MssgBuf* BuildNextFrame(LLContext& ctx) override;

  private:
    LLStateClosing() : LLState("Closing", 3) {}
};

class LLStatePassthru : public LLState {
  public:
    static LLStatePassthru* Instance();

    void RxDisc(LLContext& ctx) override;
    void RxDm(LLContext& ctx) override;
    void RxSabme(LLContext& ctx) override;
    bool HandleIFrame(MssgBuf* buffer, uint8_t* frame, LLContext& ctx) override;
    MssgBuf* BuildNextFrame(LLContext& ctx) override;

  private:
    LLStatePassthru() : LLState("Passthru", 4) {}
};

}  // namespace Morvane
