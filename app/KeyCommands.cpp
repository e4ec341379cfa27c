/*
 * Carries out the API key commands on the key store of a given home. Each command opens its own
 * store, does one thing and turns the outcome into an exit code. What a script would read, the new
 * key or the list, goes to pOut; errors and confirmations go to pErr.
 */
#include "KeyCommands.h"

#include "ApiKeys.h"

namespace {

// Code 2 means the arguments were wrong, so only then is the help hint added.
int Failed(std::FILE* pErr, const std::string& strMessage, int nCode = 1) {
    std::fprintf(pErr, "vantrel: %s\n", strMessage.c_str());
    if (nCode == 2)
        std::fputs("Try 'vantrel --help'.\n", pErr);
    return nCode;
}

} // namespace

int AddKeyCommand(const std::string& strHome, const std::string& strName, const std::string& strRole,
                  std::FILE* pOut, std::FILE* pErr) {
    // Role and name are checked before the store is opened, so bad arguments end with 2 and leave
    // the keys file alone; a failure of Add() itself ends with 1.
    const std::optional<EApiRole> role = ParseApiRole(strRole);
    if (!role)
        return Failed(pErr, "--add-key needs --role viewer or --role operator", 2);
    if (Status s = CApiKeyStore::CheckName(strName); !s)
        return Failed(pErr, "--add-key: " + s.Error(), 2);
    CApiKeyStore store(CApiKeyStore::PathInHome(strHome));
    const Result<std::string> key = store.Add(strName, *role);
    if (!key)
        return Failed(pErr, key.Error());
    // The key alone on standard output, for a script to take; nothing keeps its text.
    std::fprintf(pOut, "%s\n", key->c_str());
    std::fprintf(pErr, "vantrel: key %s (%s) added; it is shown only now\n", strName.c_str(),
                 strRole.c_str());
    return 0;
}

int ListKeysCommand(const std::string& strHome, std::FILE* pOut) {
    CApiKeyStore store(CApiKeyStore::PathInHome(strHome));
    store.Refresh();
    // Name, role and creation time, tab-separated: never a key, which nothing keeps.
    for (const SApiKey& key : store.Keys())
        std::fprintf(pOut, "%s\t%s\t%s\n", key.strName.c_str(), ApiRoleName(key.eRole),
                     key.strCreated.c_str());
    return 0;
}

int RevokeKeyCommand(const std::string& strHome, const std::string& strName, std::FILE* pErr) {
    CApiKeyStore store(CApiKeyStore::PathInHome(strHome));
    if (Status s = store.Revoke(strName); !s)
        return Failed(pErr, s.Error());
    std::fprintf(pErr, "vantrel: key %s revoked\n", strName.c_str());
    return 0;
}
