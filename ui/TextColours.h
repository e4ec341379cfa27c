#pragma once
// The colours the console draws its own texts in, with the grounds they stand on, and how well
// a text reads on its ground. Text takes at least 4.5:1 (WCAG 2, AA); a disabled text that is
// still read (a greyed button's label, a value in a locked field) at least 3:1. Where the
// panels' original colours fell short, the nearest colour that reaches the ratio took their
// place; the tests measure every pair.
#include <QColor>
#include <QString>

class QPalette;
class QWidget;

namespace textcolours {

inline constexpr double kTextRatio = 4.5;
inline constexpr double kDisabledRatio = 3.0;

// Caption bar: title on black.
inline constexpr QRgb kCaptionText = 0x9B9B9B;
inline constexpr QRgb kCaptionFill = 0x000000;
// Middle band "当前作业": the fill was 0x727071 (3.55:1 under its title).
inline constexpr QRgb kMidBandText = 0xDBDBDB;
inline constexpr QRgb kMidBandFill = 0x626061;
// Labels of tool-bar buttons; a disabled label was 0x70757B (2.8:1 on its plate).
inline constexpr QRgb kButtonLabel = 0xE4E8EC;
inline constexpr QRgb kButtonLabelDisabled = 0x767B81;

// The contrast ratio of two colours, 1 to 21; alpha is ignored.
double ContrastRatio(QRgb a, QRgb b);
// The colour nearest to text, moved away from ground in even steps of its three channels,
// that reads on ground at dRatio at least; text itself when it does already.
QColor NearestReadable(QColor text, QColor ground, double dRatio);
// Style-sheet rules that give the disabled texts of fields, lists and labels the nearest
// colour reading at 3:1 on their disabled grounds in pal (fields on Base, labels on Window).
QString ReadableDisabledTextRules(const QPalette& pal);
// Adds those rules to pWidget's style sheet: they hold for it, every widget in it, and the
// dialogs it opens. (A style sheet, not the palette: under a style sheet, as the console's
// main window has, palettes no longer pass from a widget to its children.)
void UseReadableDisabledText(QWidget* pWidget);

} // namespace textcolours
