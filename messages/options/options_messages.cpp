#include "messages/options/options_messages.h"

#include <cstdlib>

#include "foundation/core/nmdid.h"
#include "foundation/core/trace.h"
#include "messages/xdr/xdr_helpers.h"

namespace {

// The text a status names in a table indexed by status, "UNKNOWN status" for
// any other.
template <size_t N>
Morvane::string StatusTextOf(const char* const (&texts)[N], int32_t status) {
    if (status < 0 || status >= static_cast<int32_t>(N)) return Morvane::string("UNKNOWN status");
    return Morvane::string(texts[status]);
}

}  // namespace

// ---------------------------------------------------------------- OptionsDataMsg

OptionsDataMsg::OptionsDataMsg() : Message(kType, kVersion) {}

OptionsDataMsg::~OptionsDataMsg() { free(m_text); }

bool OptionsDataMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr)) {
        TraceLevelPrintf(0, "OptionsDataMsg::XdrProc: Message::XdrProc failed\n");
        return false;
    }
    if (!XdrCText(xdr, &m_text, kMaxTextLength)) {
        TraceLevelPrintf(0, "OptionsDataMsg::XdrProc: XdrStringPadded failed\n");
        return false;
    }
    if (GetVersion() != 0 && !xdr->XdrStringPacked(&m_versionText)) {
        TraceLevelPrintf(0, "OptionsDataMsg::XdrProc: XdrStringPacked failed\n");
        return false;
    }
    return true;
}

void OptionsDataMsg::SetText(const char* text) { ReplaceCText(&m_text, text); }

void OptionsDataMsg::SetVersionText(const char* text) { m_versionText = Morvane::string(text); }

// ---------------------------------------------------------------- OptionsDownloadRspMsg

OptionsDownloadRspMsg::OptionsDownloadRspMsg(int32_t result)
    : Message(kType, kVersion), m_result(result) {}

bool OptionsDownloadRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_result);
}

// ---------------------------------------------------------------- NmsOptionsReqMsg

NmsOptionsReqMsg::NmsOptionsReqMsg() : Message(kType, kVersion) {}

bool NmsOptionsReqMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_firstValue) && xdr->XdrInt(&m_secondValue);
}

// ---------------------------------------------------------------- VKBOptionsDataMsg

namespace {

Morvane::string RemoteText(int32_t remote) {
    return NMDID::PackedToString(static_cast<uint32_t>(remote));
}

}  // namespace

VKBOptionsDataMsg::VKBOptionsDataMsg(int32_t changeType, int32_t network, int32_t remote,
                                     const Morvane::string& optionText, int32_t extraValue)
    : MessageTimeStamp(kType, kVersion),
      m_changeType(changeType),
      m_network(network),
      m_remote(remote),
      m_optionText(optionText),
      m_extraValue(extraValue) {}

bool VKBOptionsDataMsg::XdrProc(CXDR* xdr) {
    if (!MessageTimeStamp::XdrProc(xdr) || !xdr->XdrInt(&m_changeType) ||
        !xdr->XdrInt(&m_network) || !xdr->XdrInt(&m_remote) ||
        !xdr->XdrStringPadded(&m_optionText)) {
        return false;
    }
    return GetVersion() == 0 || xdr->XdrInt(&m_extraValue);
}

Morvane::string VKBOptionsDataMsg::ChangeTypeText(int32_t type, int32_t network, int32_t remote) {
    using Morvane::string;
    switch (type) {
        case 0:
            return string("MOD_GLOBAL");
        case 1:
            return string::Format("ADD_NETWORK net %d", network);
        case 2:
            return string::Format("MOD_NETWORK net %d", network);
        case 3:
            return string::Format("DEL_NETWORK net %d", network);
        case 4:
            return string::Format("ADD_REMOTE net %d remote %s", network,
                                  RemoteText(remote).c_str());
        case 5:
            return string::Format("MOD_REMOTE net %d remote %s", network,
                                  RemoteText(remote).c_str());
        case 6:
            return string::Format("DEL_REMOTE net %d remote %s", network,
                                  RemoteText(remote).c_str());
        case 7:
            return string("MOD_SYSTEM");
        case 8:
            return string("MOD_CONFIG");
        case 9:
            return string("ADD_BLADE");
        case 10:
            return string("DEL_BLADE");
        case 11:
            return string("MOD_HEARTBEAT");
        case 12:
            return string("TYPE_DOESNT_MATTER");
        case 13:
            return string::Format("ADD_VLAN vlan %d", network);
        case 14:
            return string::Format("MOD_VLAN vlan %d", network);
        case 15:
            return string::Format("DEL_VLAN vlan %d", network);
        case 16:
            return string("MOD_GLOBAL_SMALL");
        case 17:
            return string("UNDEFINED");
        case 18:
            return string("CONFIRM_CONFIG");
        default:
            return string::Format("UNKNOWN type %d", type);
    }
}

// ---------------------------------------------------------------- VKBOptionsRspMsg

VKBOptionsRspMsg::VKBOptionsRspMsg(int32_t status) : Message(kType, kVersion), m_status(status) {}

bool VKBOptionsRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_status);
}

Morvane::string VKBOptionsRspMsg::StatusText(int32_t status) {
    static const char* const kTexts[] = {
        "OK",
        "VKB_LOAD_FAIL",
        "NET_ALREADY_EXIST",
        "NET_NOT_FOUND",
        "SYNC_ERROR",
        "REMOTE_ALREADY_EXIST",
        "REMOTE_NOT_FOUND",
        "VKB_WRITE_FILE_FAIL",
        "BLADE_CFG_LOAD_FAIL",
        "ADD_BLADE_FAIL",
        "SAME_OPTION_RCV",
        "VLAN_NOT_FOUND",
        "VLAN_ALREADY_EXIST",
    };
    return StatusTextOf(kTexts, status);
}

// ---------------------------------------------------------------- QuarnOptUpdateMsg

QuarnOptUpdateMsg::QuarnOptUpdateMsg(int32_t node, const Morvane::string& optionText)
    : Message(kType, kVersion), m_node(node), m_optionText(optionText) {}

bool QuarnOptUpdateMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_node) && xdr->XdrStringPadded(&m_optionText);
}

Morvane::string QuarnOptUpdateMsg::NodeText(int32_t kind, int32_t node) {
    if (kind == 0) return Morvane::string::Format("INI node %d", node);
    if (kind == 1 || kind == -1) return Morvane::string::Format("JSON node %d", node);
    return Morvane::string::Format("UNKNOWN type %d", kind);
}

// ---------------------------------------------------------------- QuarnOptUpdateRspMsg

QuarnOptUpdateRspMsg::QuarnOptUpdateRspMsg(int32_t status)
    : Message(kType, kVersion), m_status(status) {}

bool QuarnOptUpdateRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_status);
}

Morvane::string QuarnOptUpdateRspMsg::StatusText(int32_t status) {
    static const char* const kTexts[] = {"QUARN_LOAD_FAIL", "OK"};
    return StatusTextOf(kTexts, status);
}

// ---------------------------------------------------------------- QuarnOptRequestMsg

QuarnOptRequestMsg::QuarnOptRequestMsg(int32_t node) : Message(kType, kVersion), m_node(node) {}

bool QuarnOptRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_node);
}

Morvane::string QuarnOptRequestMsg::StatusText(int32_t status) {
    static const char* const kTexts[] = {"OK", "QUARN_LOAD_FAIL"};
    return StatusTextOf(kTexts, status);
}

// ---------------------------------------------------------------- QuarnOptRequestRspMsg

QuarnOptRequestRspMsg::QuarnOptRequestRspMsg(bool success, const Morvane::string& optionText)
    : Message(kType, kVersion), m_success(success), m_optionText(optionText) {}

bool QuarnOptRequestRspMsg::XdrProc(CXDR* xdr) {
    if (xdr == nullptr) return false;
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_success) && xdr->XdrStringPadded(&m_optionText);
}

// ---------------------------------------------------------------- QuarnNmsHeartbeatMsg

QuarnNmsHeartbeatMsg::QuarnNmsHeartbeatMsg() : Message(kType, kVersion) {}

QuarnNmsHeartbeatMsg::QuarnNmsHeartbeatMsg(const QuarnNmsHeartbeatMsg& other) : Message(0, 0) {
    *this = other;
}

QuarnNmsHeartbeatMsg& QuarnNmsHeartbeatMsg::operator=(const QuarnNmsHeartbeatMsg& other) {
    CopyHeader(other);
    m_value = other.m_value;
    m_flag = other.m_flag;
    return *this;
}

bool QuarnNmsHeartbeatMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_value) && xdr->XdrBool(&m_flag);
}

// ---------------------------------------------------------------- ZEVNmsHeartbeatMsg

ZEVNmsHeartbeatMsg::ZEVNmsHeartbeatMsg(int32_t firstValue, uint32_t secondValue, int32_t flag)
    : Message(kType, kVersion),
      m_firstValue(firstValue),
      m_secondValue(secondValue),
      m_flag((flag & 0xFF) != 0) {}

ZEVNmsHeartbeatMsg::ZEVNmsHeartbeatMsg(const ZEVNmsHeartbeatMsg& other) : Message(0, 0) {
    *this = other;
}

ZEVNmsHeartbeatMsg& ZEVNmsHeartbeatMsg::operator=(const ZEVNmsHeartbeatMsg& other) {
    CopyHeader(other);
    m_firstValue = other.m_firstValue;
    m_secondValue = other.m_secondValue;
    m_flag = other.m_flag;
    return *this;
}

bool ZEVNmsHeartbeatMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_firstValue) && xdr->XdrUInt(&m_secondValue) &&
           xdr->XdrBool(&m_flag);
}
