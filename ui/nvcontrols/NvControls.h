#pragma once
// The control library: InitControlsLib registers its window classes by name; a window of a
// registered class is made with CreateRegisteredWindow. The info grid takes five messages.
#include <cstdint>

class QWidget;

inline constexpr const char* kNvInfoGridClass = "WndClass_NvInfoGrid";

// Registers the library's window classes; true when they are registered (again: still true).
bool InitControlsLib();
bool IsWindowClassRegistered(const char* pszClassName);
// A new window of the class as a child of pParent; null when the class is not registered.
QWidget* CreateRegisteredWindow(const char* pszClassName, QWidget* pParent);

// Messages of the info grid.
enum : unsigned {
    NVGM_SETCOLUMNWIDTH = 0x802F, // wParam column, lParam width in pixels; result 1 or 0
    NVGM_INSERTCOLUMN = 0x8034,   // wParam -1 (append) or index, lParam title; result index or -1
    NVGM_INSERTROW = 0x8037,      // wParam -1 (append) or index, lParam text of column 0; result row or -1
    NVGM_SETCELLTEXT = 0x803A,    // wParam address of an NvGridCell; result 1 or 0
    NVGM_DELETEALLROWS = 0x8043,  // result 1
};

// The cell descriptor of NVGM_SETCELLTEXT.
struct NvGridCell {
    std::int32_t nRow = 0;
    std::int32_t nColumn = 0;
    std::int32_t reserved[4] = {0, 0, 0, 0};
    const char* pszText = nullptr; // UTF-8, zero-terminated
};

// Sends a message to a grid window; texts in lParam are UTF-8 and may be null (empty).
// -1 (or 0 for the yes/no messages) when pWindow is no grid or the message is unknown.
std::intptr_t SendGridMessage(QWidget* pWindow, unsigned nMessage, std::intptr_t wParam,
                              std::intptr_t lParam);
