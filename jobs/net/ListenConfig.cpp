/*
 * Holds the process-wide listen settings; the override and status path are plain globals handed
 * out by reference, so they must be set before other threads read them.
 */
#include "ListenConfig.h"

#include <mutex>

namespace {

std::optional<SListenAddress> g_listenOverride;
std::string g_strStatusFile;
std::mutex g_csPolicy;
SListenPolicy g_policy;

} // namespace

void SetListenOverride(const std::optional<SListenAddress>& listen) {
    g_listenOverride = listen;
}

const std::optional<SListenAddress>& ListenOverride() {
    return g_listenOverride;
}

void SetDefaultListenPolicy(const SListenPolicy& policy) {
    std::lock_guard lock(g_csPolicy);
    g_policy = policy;
}

// Returns a copy made under the lock, so a later change cannot reach the caller.
SListenPolicy DefaultListenPolicy() {
    std::lock_guard lock(g_csPolicy);
    return g_policy;
}

void SetListenStatusFile(const std::string& strPath) {
    g_strStatusFile = strPath;
}

const std::string& ListenStatusFile() {
    return g_strStatusFile;
}
