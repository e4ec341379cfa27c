/*
 * Turns sizes into coordinates for the bars and moves nothing itself. Each layout function returns
 * a vector as long as its input, so entry i belongs to control i, and a control without a window
 * leaves its entry empty and takes up no place. TileCount stands apart and only counts background
 * tiles.
 */
#include "PanelLayout.h"

std::vector<std::optional<WndPoint>> LayoutToolBar(std::span<const BarControlBox> controls, WndSize client) {
    std::vector<std::optional<WndPoint>> positions(controls.size());
    int x = 3;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const BarControlBox& box = controls[i];
        if (!box.bHasWindow)
            continue;
        // A control taller than the bar gets a negative y: heights 40 and 50 give -5.
        const int y = (client.cy - box.size.cy) / 2;
        if (box.nId == kCmdExit) {
            positions[i] = WndPoint{client.cx - box.size.cx, y};
        } else if (box.nId == kCmdMinimise) {
            // Twice its own width, so it meets exit only when both are equally wide: 800 and 30
            // give 770 and 740.
            positions[i] = WndPoint{client.cx - 2 * box.size.cx, y};
        } else {
            positions[i] = WndPoint{x, y};
            x += box.size.cx;
        }
    }
    return positions;
}

std::vector<std::optional<WndPoint>> LayoutLeftToolBar(std::span<const BarControlBox> controls,
                                                       int nClientWidth) {
    std::vector<std::optional<WndPoint>> positions(controls.size());
    int y = 3;
    int c = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const BarControlBox& box = controls[i];
        if (!box.bHasWindow)
            continue;
        positions[i] = WndPoint{(nClientWidth - 2 * box.size.cx) / 2 + c * box.size.cx, y};
        // The right-hand control's height alone sets the row step.
        if (c == 1) {
            c = 0;
            y += box.size.cy;
        } else {
            c = 1;
        }
    }
    return positions;
}

std::vector<std::optional<WndRect>> LayoutStatusBar(std::span<const BarControlBox> controls, WndSize client) {
    std::vector<std::optional<WndRect>> fields(controls.size());
    if (controls.empty())
        return fields;
    // Controls without a window count here too: 800 over 3 gives 266, even if only two fields are
    // filled.
    const int f = client.cx / int(controls.size());
    int i = 0;
    for (std::size_t k = 0; k < controls.size(); ++k) {
        if (!controls[k].bHasWindow)
            continue;
        fields[k] = WndRect{i * f, 0, i * f + f, client.cy};
        ++i;
    }
    return fields;
}

int TileCount(int nClientWidth, int nTileWidth) {
    if (nTileWidth <= 0 || nClientWidth <= 0)
        return 0;
    // 100 over 30 gives 4 tiles, and so does 90.
    return (nClientWidth + nTileWidth) / nTileWidth;
}
