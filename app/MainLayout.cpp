/*
 * Computes the main window's child rectangles from fixed margins and a height-dependent share.
 */
#include "MainLayout.h"

MainLayout ComputeMainLayout(int W, int H) {
    // With H = 992, T is 300: the tab ends at 424, the middle band at 456.
    const int T = (H - 92) / 3;
    MainLayout l;
    l.caption = {0, 0, W, kCaptionHeight};
    l.mainToolBar = {0, 28, W, 92};
    l.templateBand = {0, 92, W, 124};
    l.tab = {1, 125, W - 2, 124 + T};
    l.midBand = {0, 124 + T, W, 156 + T};
    l.leftToolBar = {2, 158 + T, 126, H - 26};
    l.preview = {128, 156 + T, W - 235, H - 88};
    l.details = {W - 230, 156 + T, W, H - 88};
    l.lowerToolBar = {128, H - 88, W - 260, H - 26};
    l.logo = {W - 260, H - 88, W, H - 26};
    l.statusBar = {1, H - 23, W - 1, H - 1};
    return l;
}
