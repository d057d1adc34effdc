#include "messages/session/session_messages.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/xdr/xdr_helpers.h"

namespace {

// The unbounded C texts: the primitive still refuses a length beyond the
// bytes that are left.
constexpr uint32_t kUnbounded = 0xFFFFFFFF;

// Overwrites the text before its memory is released, when this handle alone
// holds it; a representation another handle shares is that holder's to wipe.
void WipeAndRelease(Morvane::string* text) {
    uint32_t capacity = 0;
    uint32_t refs = 0;
    bool owns = false;
    text->Inspect(nullptr, &capacity, &owns, nullptr, nullptr, &refs, nullptr);
    if (refs == 1 && owns && capacity > 0) {
        // Unshared and owned, so no copy is made on the way to the buffer.
        char* data = text->GetBuffer(false);
        if (data != nullptr) OPENSSL_cleanse(data, capacity);
    }
    text->Release();
}

// A private heap copy: never a share of the caller's representation.
Morvane::string PrivateCopy(const char* text) {
    return Morvane::string(text, static_cast<uint32_t>(strlen(text)));
}

}  // namespace

// ---------------------------------------------------------------- PasswordChallengeReqMsg

bool PasswordChallengeReqMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_challenge);
}

// ---------------------------------------------------------------- PasswordChallengeRspMsg

PasswordChallengeRspMsg::PasswordChallengeRspMsg(const Morvane::string& userName,
                                                 const Morvane::string& password)
    : Message(kType, kVersion), m_userName(userName), m_password(PrivateCopy(password.c_str())) {}

PasswordChallengeRspMsg::~PasswordChallengeRspMsg() { WipeAndRelease(&m_password); }

bool PasswordChallengeRspMsg::XdrProc(CXDR* xdr) {
    if (!Message::XdrProc(xdr) || !xdr->XdrStringPadded(&m_userName)) return false;
    if (!xdr->IsDecoding()) return xdr->XdrStringPadded(&m_password);
    // The counted-string primitive decodes through a temporary it does not
    // wipe; decode into one of our own and wipe that instead.
    std::string bytes;
    const bool decoded = xdr->XdrStringPadded(&bytes);
    if (decoded) {
        WipeAndRelease(&m_password);
        m_password = Morvane::string(bytes.c_str(), static_cast<uint32_t>(bytes.size()));
    }
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return decoded;
}

bool PasswordChallengeRspMsg::Verify(const char* userName, const char* storedHash,
                                     PasswordCheck check) const {
    if (userName == nullptr || storedHash == nullptr || check == nullptr) return false;
    if (strcmp(m_userName.c_str(), userName) != 0) return false;
    return check(m_password.c_str(), storedHash);
}

void PasswordChallengeRspMsg::SetPassword(const char* password) {
    WipeAndRelease(&m_password);
    if (password != nullptr) m_password = PrivateCopy(password);
}

// ---------------------------------------------------------------- SecureStatusMsg

bool SecureStatusMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_accepted);
}

// ---------------------------------------------------------------- TCPConnectionKeepAliveMsg

TCPConnectionKeepAliveMsg::TCPConnectionKeepAliveMsg()
    : Message(kType, kVersion), m_text(strdup(kDefaultText)) {}

TCPConnectionKeepAliveMsg::~TCPConnectionKeepAliveMsg() { free(m_text); }

bool TCPConnectionKeepAliveMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && XdrCText(xdr, &m_text, kMaxTextLength);
}

void TCPConnectionKeepAliveMsg::SetText(const char* text) { ReplaceCText(&m_text, text); }

// ---------------------------------------------------------------- ApplicationVersionRequest

bool ApplicationVersionRequest::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr); }

// ---------------------------------------------------------------- ApplicationVersionResponse

ApplicationVersionResponse::~ApplicationVersionResponse() {
    free(m_buildLabel);
    free(m_buildType);
    free(m_buildInformation);
}

bool ApplicationVersionResponse::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && XdrCText(xdr, &m_buildLabel, kUnbounded) &&
           XdrCText(xdr, &m_buildType, kUnbounded) &&
           XdrCText(xdr, &m_buildInformation, kUnbounded) &&
           xdr->XdrStringPadded(&m_softwareVersion);
}

void ApplicationVersionResponse::SetBuildLabel(const char* text) {
    ReplaceCText(&m_buildLabel, text);
}

void ApplicationVersionResponse::SetBuildType(const char* text) {
    ReplaceCText(&m_buildType, text);
}

void ApplicationVersionResponse::SetBuildInformation(const char* text) {
    ReplaceCText(&m_buildInformation, text);
}

// ---------------------------------------------------------------- TalvorVersionsRequest

bool TalvorVersionsRequest::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr); }

// ---------------------------------------------------------------- TalvorVersionsResponse

bool TalvorVersionsResponse::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrStringPadded(&m_programName) &&
           xdr->XdrStringPadded(&m_softwareVersion) && xdr->XdrStringPadded(&m_buildLabel) &&
           xdr->XdrStringPadded(&m_buildType) && xdr->XdrStringPadded(&m_buildInformation) &&
           xdr->XdrStringPadded(&m_fileName) && xdr->XdrStringPadded(&m_fpgaImages);
}

bool TalvorVersionsResponse::AddFpgaImage(const char* name, const char* version) {
    if (!m_fpgaImages.IsEmpty() && !m_fpgaImages.Append(", ")) return false;
    return m_fpgaImages.AppendFormat("%s:%s", name != nullptr ? name : "",
                                     version != nullptr ? version : "");
}

// ---------------------------------------------------------------- RoleChangeReqMsg

bool RoleChangeReqMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_role) && xdr->XdrInt(&m_requestNumber) &&
           xdr->XdrInt(&m_failedDevice) && xdr->XdrInt(&m_fourthValue) &&
           xdr->XdrInt(&m_standbyDevice);
}

namespace {

// The id as it travelled, not normalised, so that comparing it with a
// device's own packed id compares what the NMS sent.
NMDID DidOf(int32_t packed) {
    NMDID id;
    id.SetPackedRaw(static_cast<uint32_t>(packed));
    return id;
}

}  // namespace

NMDID RoleChangeReqMsg::GetFailedDid() const { return DidOf(m_failedDevice); }

NMDID RoleChangeReqMsg::GetStandbyDid() const { return DidOf(m_standbyDevice); }

// ---------------------------------------------------------------- RoleChangeRspMsg

bool RoleChangeRspMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_requestNumber) && xdr->XdrBool(&m_done);
}

// ---------------------------------------------------------------- ServiceActionRequest

namespace Morvane {

bool ServiceActionRequest::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrStringPadded(&m_service) &&
           xdr->XdrStringPadded(&m_action);
}

// ---------------------------------------------------------------- ServiceActionResponse

bool ServiceActionResponse::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrBool(&m_success) && xdr->XdrStringPadded(&m_message);
}

}  // namespace Morvane

// ---------------------------------------------------------------- VariableResetRequestMsg

bool VariableResetRequestMsg::XdrProc(CXDR* xdr) {
    return Message::XdrProc(xdr) && xdr->XdrInt(&m_device) && xdr->XdrInt(&m_level);
}

NMDID VariableResetRequestMsg::GetDid() const { return DidOf(m_device); }

// ---------------------------------------------------------------- OfflineReqMsg

bool OfflineReqMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr); }

// ---------------------------------------------------------------- OfflineRspMsg

bool OfflineRspMsg::XdrProc(CXDR* xdr) { return Message::XdrProc(xdr) && xdr->XdrBool(&m_done); }

// ---------------------------------------------------------------- CCDPMsg

namespace Morvane {

bool CCDPMsg::XdrProc(CXDR* xdr) {
    if (xdr == nullptr) return false;
    if (!Message::XdrProc(xdr) || !xdr->XdrUChar(&m_code) || !xdr->XdrUInt(&m_sequence) ||
        !xdr->XdrUChar(&m_flags))
        return false;
    switch (m_code) {
        case 0:
        case 1:
        case 2:
        case 22:
            return xdr->XdrStringPadded(&m_names[0]) && xdr->XdrInt(&m_numbers[0]) &&
                   xdr->XdrStringPadded(&m_payload);
        case 4:
            for (uint32_t i = 0; i < kPairCount; ++i) {
                if (!xdr->XdrStringPadded(&m_names[i]) || !xdr->XdrInt(&m_numbers[i])) return false;
            }
            return true;
        case 5:
            return xdr->XdrStringPadded(&m_names[0]);
        case 6:
        case 10:
        case 20:
        case 21:
            return xdr->XdrStringPadded(&m_payload);
        default:
            return true;
    }
}

const string& CCDPMsg::GetName(uint32_t i) const {
    static const string kEmpty;
    return i < kPairCount ? m_names[i] : kEmpty;
}

bool CCDPMsg::SetName(uint32_t i, const string& name) {
    if (i >= kPairCount) return false;
    m_names[i] = name;
    return true;
}

bool CCDPMsg::SetNumber(uint32_t i, int32_t number) {
    if (i >= kPairCount) return false;
    m_numbers[i] = number;
    return true;
}

}  // namespace Morvane
