// Handlers for management requests, registered by (message type, request kind).
//
// Modules hand the management server of the NMS link one callback per pair;
// the server looks the pair up when a request arrives. MnC_Handler_API is the
// interface the modules see; MncHandlerList is the list that keeps the entries.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/loop/callback.h"
#include "messages/xdr/message.h"

namespace Morvane {

// What a handler gets: the request as received, and where it leaves its reply
// (null when it has none). The caller owns both messages.
struct MNCCallbackParams {
    Message* m_received = nullptr;
    Message* m_reply = nullptr;
};

using MncCallback = CallbackBuffer1<MNCCallbackParams*>;
using MncCallbackHandle = CallbackHandle<MncCallback>;

}  // namespace Morvane

struct MncHandlerEntry {
    uint32_t m_type = 0;                    // message type id
    uint32_t m_subType = 0;                 // request kind within that type
    Morvane::MncCallbackHandle m_callback;  // holds one reference
};

namespace Morvane {

class MnC_Handler_API {
  public:
    virtual ~MnC_Handler_API() = default;

    // False when (type, subType) is already taken: the first handler stays.
    virtual bool RegisterHandler(uint32_t type, uint32_t subType,
                                 const MncCallbackHandle& callback) = 0;
    // The entry for exactly (type, subType), or null.
    virtual MncHandlerEntry* FindHandler(uint32_t type, uint32_t subType) = 0;
};

class MncHandlerList : public MnC_Handler_API {
  public:
    // Also refuses a null callback: such an entry would block the pair and
    // answer nothing.
    bool RegisterHandler(uint32_t type, uint32_t subType,
                         const MncCallbackHandle& callback) override;
    MncHandlerEntry* FindHandler(uint32_t type, uint32_t subType) override;

    // Calls the handler of (type, subType) with params; false when none is
    // registered, and nothing is called.
    bool Dispatch(uint32_t type, uint32_t subType, MNCCallbackParams* params);

  private:
    // Entries stay where they are: FindHandler's answer remains valid.
    std::vector<std::unique_ptr<MncHandlerEntry>> m_entries;
};

}  // namespace Morvane
