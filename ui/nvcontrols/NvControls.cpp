/*
 * Keeps a map from window class names to maker functions and turns numeric grid messages into
 * CNvInfoGrid calls. InitControlsLib has to run before CreateRegisteredWindow can find the grid's
 * maker by name; one mutex covers the map. SendGridMessage uses neither the map nor the mutex and
 * recognises a grid by its runtime type.
 */
#include "NvControls.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "NvInfoGrid.h"

namespace {
using WindowMaker = std::function<QWidget*(QWidget*)>;

std::mutex g_classMutex;
std::map<std::string, WindowMaker>& Classes() {
    static std::map<std::string, WindowMaker> classes;
    return classes;
}

// -1 (append) for anything that is no index.
int Index(std::intptr_t n) {
    // Large values become -1 instead of being cut to 32 bits: 4294967296 would otherwise turn into
    // 0 and name the first row or column.
    return n < 0 || n > INT32_MAX ? -1 : int(n);
}

QString Text(std::intptr_t lParam) {
    return QString::fromUtf8(reinterpret_cast<const char*>(lParam));
}
} // namespace

bool InitControlsLib() {
    std::lock_guard lock(g_classMutex);
    Classes()[kNvInfoGridClass] = [](QWidget* pParent) -> QWidget* { return new CNvInfoGrid(pParent); };
    return true;
}

bool IsWindowClassRegistered(const char* pszClassName) {
    if (pszClassName == nullptr)
        return false;
    std::lock_guard lock(g_classMutex);
    return Classes().count(pszClassName) != 0;
}

QWidget* CreateRegisteredWindow(const char* pszClassName, QWidget* pParent) {
    if (pszClassName == nullptr)
        return nullptr;
    WindowMaker maker;
    {
        std::lock_guard lock(g_classMutex);
        auto it = Classes().find(pszClassName);
        if (it == Classes().end())
            return nullptr;
        // The maker is copied so that it can run after the lock is released. The mutex is not
        // recursive, so a window constructor that used the registry under it would deadlock.
        maker = it->second;
    }
    return maker(pParent);
}

std::intptr_t SendGridMessage(QWidget* pWindow, unsigned nMessage, std::intptr_t wParam,
                              std::intptr_t lParam) {
    auto* pGrid = qobject_cast<CNvInfoGrid*>(pWindow);
    switch (nMessage) {
    // Only the inserts read -1 as append; here a column or width that Index turns into -1 is
    // refused with 0.
    case NVGM_SETCOLUMNWIDTH:
        return pGrid && Index(wParam) >= 0 && Index(lParam) >= 0 &&
               pGrid->SetColumnWidth(Index(wParam), Index(lParam));
    case NVGM_INSERTCOLUMN:
        return pGrid ? pGrid->InsertColumn(Index(wParam), Text(lParam)) : -1;
    case NVGM_INSERTROW:
        return pGrid ? pGrid->InsertRow(Index(wParam), Text(lParam)) : -1;
    case NVGM_SETCELLTEXT: {
        const auto* pCell = reinterpret_cast<const NvGridCell*>(wParam);
        return pGrid && pCell &&
               pGrid->SetCellText(pCell->nRow, pCell->nColumn, QString::fromUtf8(pCell->pszText));
    }
    case NVGM_DELETEALLROWS:
        if (!pGrid)
            return 0;
        pGrid->DeleteAllRows();
        return 1;
    default:
        return pGrid ? 0 : -1;
    }
}
