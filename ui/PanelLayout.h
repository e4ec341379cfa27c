#pragma once
// Where the bars put their controls and how their backgrounds tile: plain arithmetic, so the
// layouts are tested without windows. All divisions drop the fraction.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "CommandIds.h"
#include "WndControl.h"

// One control of a bar as the layout sees it: its id, whether its window exists, and the
// size of that window.
struct BarControlBox {
    std::uint32_t nId = 0;
    bool bHasWindow = false;
    WndSize size;
};

// Main and lower tool bar: ordinary controls side by side from x = 3, each centred vertically;
// exit at the right edge, minimise just left of it. No position for a control without window.
std::vector<std::optional<WndPoint>> LayoutToolBar(std::span<const BarControlBox> controls, WndSize client);

// Left tool bar: rows of two from y = 3, left column first, the pair centred horizontally.
std::vector<std::optional<WndPoint>> LayoutLeftToolBar(std::span<const BarControlBox> controls,
                                                       int nClientWidth);

// Status bar: the width shared evenly by all its controls; the i-th gets field i, the rest of
// the width stays uncovered at the right.
std::vector<std::optional<WndRect>> LayoutStatusBar(std::span<const BarControlBox> controls, WndSize client);

// Number of tiles of a bitmap nTileWidth wide across nClientWidth; the last may run past the edge.
int TileCount(int nClientWidth, int nTileWidth);
