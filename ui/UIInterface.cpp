#include "UIInterface.h"

namespace {
std::atomic<CUIInterface*> g_pUIInterface{nullptr};
}

CUIInterface* CUIInterface::Create() {
    Destroy();
    auto* pNew = new CUIInterface();
    g_pUIInterface = pNew;
    return pNew;
}

void CUIInterface::Destroy() {
    // Readers see null from here on, never a half-destroyed registry.
    delete g_pUIInterface.exchange(nullptr);
}

CUIInterface* GetUIInterface() {
    return g_pUIInterface;
}
