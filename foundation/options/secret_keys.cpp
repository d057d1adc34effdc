/*
 * Keeps two lists of what must not be printed: a fixed one of group and key pairs, and a small
 * one, filled at run time, that ties parameter tables to a group. IsSecretKey and
 * MaskedOptionsText work from the first, MarkSecretParamTable and SecretParamGroup from the
 * second.
 */
#include "foundation/options/secret_keys.h"

#include <strings.h>

#include "foundation/options/group.h"
#include "foundation/options/options.h"

namespace Morvane {

namespace {

struct SecretKey {
    const char* m_group;
    const char* m_key;
};

const SecretKey kSecretKeys[] = {
    {"ENC", "enc_key"},
    {"SECURITY", "password"},
    {"SECURITY", "admin_password"},
    {"SECURITY", "os_password"},
};

struct SecretTable {
    const ParamDef* m_defs;
    const char* m_group;
};

// Event-loop thread only, as the sets are.
SecretTable g_secret_tables[8];

}  // namespace

bool MarkSecretParamTable(const ParamDef* defs, const char* group) {
    if (defs == nullptr) return false;
    for (SecretTable& table : g_secret_tables) {
        // Slots fill from the front and are not freed, so a marked table is met before the first
        // free slot. Marking it again just replaces its group; a ninth table finds no slot.
        if (table.m_defs == defs || table.m_defs == nullptr) {
            // Only the pointers are kept, so both must outlive the entry.
            table = {defs, group};
            return true;
        }
    }
    return false;
}

const char* SecretParamGroup(const ParamDef* defs) {
    for (const SecretTable& table : g_secret_tables)
        if (table.m_defs != nullptr && table.m_defs == defs) return table.m_group;
    return nullptr;
}

bool IsSecretKey(const char* group, const char* key) {
    if (group == nullptr || key == nullptr) return false;
    for (const SecretKey& secret : kSecretKeys)
        if (strcasecmp(secret.m_group, group) == 0 && strcasecmp(secret.m_key, key) == 0)
            return true;
    return false;
}

Morvane::string MaskedOptionsText(const Options& options) {
    Options copy(options);
    for (const SecretKey& secret : kSecretKeys) {
        Group* group = copy.FindGroup(secret.m_group);
        // An absent key is left alone, so no mask is set for it.
        if (group != nullptr && group->FindKey(secret.m_key) != nullptr)
            group->SetValue(secret.m_key, kSecretMask);
    }
    return copy.GetText();
}

}  // namespace Morvane
