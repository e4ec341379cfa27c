#pragma once
// Where the main window puts each of its children for a client area of W x H pixels.
// Rectangles are left, top, right, bottom (right and bottom exclusive), integer arithmetic.

struct LayoutRect {
    int nLeft = 0, nTop = 0, nRight = 0, nBottom = 0;
    int Width() const { return nRight - nLeft; }
    int Height() const { return nBottom - nTop; }
    bool operator==(const LayoutRect&) const = default;
};

struct MainLayout {
    LayoutRect caption;      // caption bar
    LayoutRect mainToolBar;  // main tool bar
    LayoutRect templateBand; // print start position and speed fields (no window of its own)
    LayoutRect tab;          // tab control with the queue and history lists
    LayoutRect midBand;      // middle band
    LayoutRect leftToolBar;  // left tool bar
    LayoutRect preview;      // preview panel
    LayoutRect details;      // details panel
    LayoutRect lowerToolBar; // lower tool bar
    LayoutRect logo;         // logo panel
    LayoutRect statusBar;    // status bar
};

constexpr int kCaptionHeight = 28;

MainLayout ComputeMainLayout(int nWidth, int nHeight);
