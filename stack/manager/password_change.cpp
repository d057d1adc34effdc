// The console password change: "passwd" starts the console's dialogue, whose
// completion stores the new hash in the main option file and, once the file
// holds it, in the running SECURITY values. The typed texts stay in the
// dialogue's record, which wipes them; nothing here prints or traces them.
#include <vector>

#include "crypto/fips/fips_mode.h"
#include "crypto/password_hash.h"
#include "foundation/options/param_set.h"
#include "stack/manager/password_change_texts.h"
#include "stack/manager/talvor_stack_mgr.h"

namespace Morvane {

namespace {

namespace T = PasswordTexts;

constexpr const char kSecurityGroup[] = "SECURITY";
constexpr const char kOsPasswordKey[] = "os_password";

ParamSet& Security() { return GetGlobalParams(Params::kSecurity); }

// The SECURITY key and running value of a level's own password; null for the
// levels that have none (8 and 0x80000000 prove the admin password).
const char* PasswordKey(uint32_t level, int* index) {
    switch (level) {
        case Console::kLevelUser:
            *index = Params::kPassword;
            return "password";
        case Console::kLevelAdmin:
            *index = Params::kAdminPassword;
            return "admin_password";
        default:
            return nullptr;
    }
}

// What SECURITY held before a change, so that a change the file did not take
// leaves the running options as they were.
class SecuritySnapshot {
  public:
    SecuritySnapshot(Options& options, const std::vector<const char*>& keys)
        : m_options(options), m_had_group(options.FindGroup(kSecurityGroup) != nullptr) {
        for (const char* key : keys) {
            const char* value = options.GetValue(kSecurityGroup, key);
            m_keys.push_back({key, value != nullptr, value != nullptr ? string(value) : string()});
        }
    }

    void Restore() {
        if (!m_had_group) {
            m_options.RemoveGroup(kSecurityGroup);
            return;
        }
        for (const Saved& saved : m_keys) {
            if (saved.m_present)
                m_options.SetValue(kSecurityGroup, saved.m_key, saved.m_value.c_str());
            else
                m_options.RemoveKey(kSecurityGroup, saved.m_key);
        }
    }

  private:
    struct Saved {
        const char* m_key;
        bool m_present;
        string m_value;
    };
    Options& m_options;
    bool m_had_group;
    std::vector<Saved> m_keys;
};

bool HasGroups(const Options& options) {
    std::vector<Group*> groups;
    options.GetGroupVector(groups);
    return !groups.empty();
}

}  // namespace

int TalvorStackMgr::PasswdCommand(Console::Session* session, int argc, const char* const argv[]) {
    if (!CheckCspAccess(session)) return 0;
    const uint32_t own = session->GetAccessLevel();
    const uint32_t target = argc > 1 ? ConsoleUserTable::Lookup(argv[1]) : own;
    if (target == Console::kLevelUnknown) {
        session->Puts(T::kInvalidUser);
        return 0;
    }
    const uint32_t may_change_others =
        IsFipsMode() ? Console::kLevelCrypto : (Console::kLevelDiagnostic | Console::kLevelAdmin);
    if (target != own && (own & may_change_others) == 0) {
        session->Puts(T::kNotAuthorized);
        return 0;
    }
    session->SetState(new Console::ChgPwdState(session, &OnPasswordDialogDone, target, this));
    return 0;
}

void TalvorStackMgr::OnPasswordDialogDone(Console::Session* session,
                                          Console::ChgPwdRecord* record) {
    // The dialogue itself leaves the session's state and wipes the record.
    if (record == nullptr || record->m_abandoned || record->m_context == nullptr) return;
    static_cast<TalvorStackMgr*>(record->m_context)->ChangeConsolePassword(session, record);
}

void TalvorStackMgr::ChangeConsolePassword(Console::Session* session,
                                           Console::ChgPwdRecord* record) {
    const uint32_t target = record->m_target_level;
    if (record->m_asked_current) {
        string stored;
        if (!GetStoredPasswordHash(target, &stored) ||
            !CheckPasswordHash(record->m_current.c_str(), stored.c_str())) {
            session->Puts(T::kCannotVerify);
            return;
        }
    }
    int index = -1;
    const char* key = PasswordKey(target, &index);
    // Levels 8 and 0x80000000 have no password of their own to store.
    if (key == nullptr) {
        session->Puts(T::kChangeFailed);
        return;
    }
    // An empty option store would replace the whole option file by SECURITY alone.
    if (!HasGroups(m_options)) {
        session->Puts(T::kOptionsNotLoaded);
        return;
    }
    const bool admin = target == Console::kLevelAdmin;
    const string hash = HashNewPassword(record->m_new.c_str(), kPasswordHashV3);
    const string os_hash = admin ? MakeOsPasswordHash(record->m_new.c_str()) : string();
    // No salt could be drawn: an empty hash would lock the level out.
    if (hash.IsEmpty() || (admin && os_hash.IsEmpty())) {
        session->Puts(T::kChangeFailed);
        return;
    }

    std::vector<const char*> keys = {key};
    if (admin) keys.push_back(kOsPasswordKey);
    SecuritySnapshot before(m_options, keys);
    m_options.SetValue(kSecurityGroup, key, hash.c_str());
    if (admin) m_options.SetValue(kSecurityGroup, kOsPasswordKey, os_hash.c_str());
    if (!SaveOptions()) {
        // A later flash must not store a change reported as failed.
        before.Restore();
        session->Puts(T::kChangeFailed);
        return;
    }

    Security().SetValue(index, Value(hash.c_str()));
    if (admin) {
        Security().SetValue(Params::kOsPassword, Value(os_hash.c_str()));
        m_unix_control.SyncRootPassword(m_options);
    }
    session->Puts(T::kChangeSuccessful);
}

bool TalvorStackMgr::GetStoredPasswordHash(uint32_t level, string* hash) {
    int index = -1;
    if (PasswordKey(level, &index) == nullptr) return false;
    const char* stored = Security().GetValue(index).AsString();
    if (hash != nullptr) *hash = stored != nullptr ? stored : "";
    return true;
}

}  // namespace Morvane
