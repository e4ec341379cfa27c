/*
 * Measures how well a text stands out from its ground and shifts colours that fall short.
 * NearestReadable checks ContrastRatio after each step; ReadableDisabledTextRules runs that search
 * on a palette's disabled colours and writes the results into style-sheet rules, which
 * UseReadableDisabledText appends to a widget's own sheet.
 */
#include "TextColours.h"

#include <QPalette>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace textcolours {

namespace {

// Undoes the sRGB curve, since the weights in Luminance hold for linear light only.
double Linear(int nChannel) {
    const double c = nChannel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(QRgb rgb) {
    return 0.2126 * Linear(qRed(rgb)) + 0.7152 * Linear(qGreen(rgb)) + 0.0722 * Linear(qBlue(rgb));
}

} // namespace

double ContrastRatio(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    // The 0.05 keeps the divisor above zero on black: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor NearestReadable(QColor text, QColor ground, double dRatio) {
    // Lighter on a dark ground, darker on a light one: past a luminance of 0.179 black stands
    // out more than white.
    const int nStep = Luminance(ground.rgb()) > 0.179 ? -1 : 1;
    QColor c = text;
    // 255 steps take every channel to its end, so the loop stops even at a ratio the ground cannot
    // give; the result is then plain black or white.
    for (int i = 0; i < 256 && ContrastRatio(c.rgb(), ground.rgb()) < dRatio; ++i)
        c = QColor(std::clamp(c.red() + nStep, 0, 255), std::clamp(c.green() + nStep, 0, 255),
                   std::clamp(c.blue() + nStep, 0, 255), c.alpha());
    return c;
}

QString ReadableDisabledTextRules(const QPalette& pal) {
    const auto Readable = [&](QPalette::ColorRole text, QPalette::ColorRole ground) {
        return NearestReadable(pal.color(QPalette::Disabled, text), pal.color(QPalette::Disabled, ground),
                               kDisabledRatio)
            .name();
    };
    return QStringLiteral("QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled, "
                          "QAbstractItemView:disabled { color: %1; } "
                          "QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: %2; }")
        .arg(Readable(QPalette::Text, QPalette::Base), Readable(QPalette::WindowText, QPalette::Window));
}

void UseReadableDisabledText(QWidget* pWidget) {
    const QString strSheet = pWidget->styleSheet();
    pWidget->setStyleSheet(strSheet + (strSheet.isEmpty() ? "" : " ") +
                           ReadableDisabledTextRules(pWidget->palette()));
}

} // namespace textcolours
