#pragma once
// The console's built-in pictures, drawn at run time from the label of each button, so the
// program carries no binary artwork. Every picture is drawn once and then kept.
#include <QFont>
#include <QPixmap>
#include <QString>
#include <span>

// Bitmap resource ids of the built-in panel pictures.
enum : int {
    IDB_LOGO = 129,          // 231 x 52, caption bar and logo panel
    IDB_MAINBAR_BACK = 130,  // 10 x 62, main tool bar background
    IDB_PANEL_TEXTURE = 143, // 19 x 441, left tool bar, lower tool bar, logo panel
};

// One tool-bar button: its control id, the resource ids of its four faces and its label.
struct ButtonFaceSet {
    unsigned nId;
    int nNormal;
    int nHover;
    int nPressed;
    int nDisabled;
    const char* pszLabel; // UTF-8; empty for exit and minimise, which show a cross and a dash
};

// The three button tables of the main window, in creation order.
std::span<const ButtonFaceSet> MainBarButtons();
std::span<const ButtonFaceSet> LeftBarButtons();
std::span<const ButtonFaceSet> LowerBarButtons();

// The label of a button in the language shown (pszLabel is its Chinese source).
QString ButtonLabel(const ButtonFaceSet& set);
// The font a face draws strLabel in, nWidth pixels wide at most: the Chinese sizes, smaller for a
// longer text, never below kMinLabelPixels.
inline constexpr int kMinLabelPixels = 9;
QFont FittingLabelFont(const QString& strLabel, int nWidth);

// The face picture of a button resource id (any of the four faces of the tables above), with
// its label in the language shown; a null pixmap for an id that is no button face.
QPixmap LoadButtonFace(int nResourceId);

// Any built-in bitmap: a button face or one of the panel pictures above; null when unknown.
QPixmap LoadResBitmap(int nResourceId);
