// How well the console's own texts read: every text on the ground it is drawn on, measured from
// the colours the panels and faces use (grounds sampled from what they paint), at least 4.5:1,
// a disabled text that is still read at least 3:1; and where a colour was mended, the one
// chosen is the nearest that reaches the ratio.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

#include "ButtonFaces.h"
#include "CaptionWnd.h"
#include "TextColours.h"

using namespace textcolours;

namespace {

std::vector<ButtonFaceSet> AllButtons() {
    std::vector<ButtonFaceSet> all;
    for (auto table : {MainBarButtons(), LeftBarButtons(), LowerBarButtons()})
        all.insert(all.end(), table.begin(), table.end());
    return all;
}

// The lightest ground pixel of a face's label band (y 32 to 49), beside the label.
QRgb LightestLabelGround(const QPixmap& face) {
    const QImage image = face.toImage().convertToFormat(QImage::Format_RGB32);
    QRgb lightest = 0;
    for (int y = 32; y < 49; ++y)
        for (int x : {6, 7, image.width() - 8, image.width() - 7})
            if (qGray(image.pixel(x, y)) > qGray(lightest))
                lightest = image.pixel(x, y) & 0xFFFFFF;
    return lightest;
}

QRgb PanelGround(QWidget& panel, QSize size, QPoint at) {
    panel.resize(size);
    QImage image(size, QImage::Format_RGB32);
    panel.render(&image);
    return image.pixel(at) & 0xFFFFFF;
}

struct Pair {
    const char* pszWhat;
    QRgb text;
    QRgb ground;
    double dMin;
    QRgb oldText = 0; // the colour it replaced, when it was mended (text or ground)
    QRgb oldGround = 0;
};

std::string Hex(QRgb rgb) {
    char sz[16];
    std::snprintf(sz, sizeof sz, "#%06X", rgb & 0xFFFFFF);
    return sz;
}

} // namespace

TEST(TextColours, RatiosOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(0xFFFFFF, 0x000000), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(0x777777, 0x777777), 1.0, 1e-9);
    // The two pairs the operators' report measured.
    EXPECT_NEAR(ContrastRatio(0x70757B, 0x2E3135), 2.81, 0.01);
    EXPECT_NEAR(ContrastRatio(0xDBDBDB, 0x727071), 3.55, 0.01);
    EXPECT_EQ(ContrastRatio(0x123456, 0xABCDEF), ContrastRatio(0xABCDEF, 0x123456));
}

// The table the note lists: each text on its ground as drawn, and whether it reads.
TEST(TextColours, EveryDrawnTextReadsOnItsGround) {
    CMidInfoWnd band;
    CCaptionWnd caption("");
    const QRgb bandGround = PanelGround(band, {1024, 32}, {1000, 16});
    const QRgb captionGround = PanelGround(caption, {1024, 28}, {1000, 14});
    std::vector<Pair> pairs = {
        {"caption title", kCaptionText, captionGround, kTextRatio},
        {"middle band title", kMidBandText, bandGround, kTextRatio, kMidBandText, 0x727071},
    };
    for (const ButtonFaceSet& set : AllButtons()) {
        if (!*set.pszLabel)
            continue; // exit and minimise show no text
        pairs.push_back(
            {set.pszLabel, kButtonLabel, LightestLabelGround(LoadButtonFace(set.nNormal)), kTextRatio});
        pairs.push_back({set.pszLabel, kButtonLabelDisabled,
                         LightestLabelGround(LoadButtonFace(set.nDisabled)), kDisabledRatio, 0x70757B, 0});
    }
    std::string strTable = "\n";
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.pszWhat);
        const double dRatio = ContrastRatio(p.text, p.ground);
        char sz[160];
        std::snprintf(sz, sizeof sz, "%-24s %s on %s  %5.2f:1 (at least %.1f)\n", p.pszWhat,
                      Hex(p.text).c_str(), Hex(p.ground).c_str(), dRatio, p.dMin);
        strTable += sz;
        EXPECT_GE(dRatio, p.dMin);
        if (p.oldText || p.oldGround) {
            const QRgb oldText = p.oldText ? p.oldText : p.text,
                       oldGround = p.oldGround ? p.oldGround : p.ground;
            EXPECT_LT(ContrastRatio(oldText, oldGround), p.dMin) << "mended though it read";
        }
    }
    std::printf("%s", strTable.c_str());
}

TEST(TextColours, TheMendedColoursAreTheNearestThatRead) {
    // The disabled label: one step darker would fall short on the lightest plate behind it.
    QRgb plate = 0;
    for (const ButtonFaceSet& set : AllButtons())
        if (*set.pszLabel)
            if (const QRgb g = LightestLabelGround(LoadButtonFace(set.nDisabled)); qGray(g) > qGray(plate))
                plate = g;
    EXPECT_EQ(NearestReadable(QColor(0x70757B), QColor(plate), kDisabledRatio).rgb() & 0xFFFFFF,
              kButtonLabelDisabled)
        << Hex(plate);
    // The middle band: its title kept, its fill darkened to the first grey that reaches 4.5:1
    // (the lighter title #F5F5F5 would have been the farther change).
    EXPECT_EQ(NearestReadable(QColor(0x727071), QColor(kMidBandText), kTextRatio).rgb() & 0xFFFFFF,
              kMidBandFill);
    EXPECT_EQ(NearestReadable(QColor(kMidBandText), QColor(0x727071), kTextRatio).rgb() & 0xFFFFFF,
              0xF5F5F5u);
    // A colour that reads already stays.
    EXPECT_EQ(NearestReadable(QColor(kCaptionText), QColor(kCaptionFill), kTextRatio).rgb() & 0xFFFFFF,
              kCaptionText);
}

// The darkest pixel of a widget as drawn: the core of its text's strokes.
QRgb Darkest(QWidget* pWidget) {
    const QImage image = pWidget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRgb darkest = 0xFFFFFF;
    const QRect inner = image.rect().adjusted(4, 4, -4, -4); // inside the frame
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x)
            if (qGray(image.pixel(x, y)) < qGray(darkest))
                darkest = image.pixel(x, y) & 0xFFFFFF;
    return darkest;
}

// A locked field or label of a window, also one that opens inside it later and one under a
// style sheet of its parent (as the console's dialogs are), reads at 3:1 at least.
TEST(TextColours, DisabledFieldsAndLabelsOfAWindowStillRead) {
    QWidget window;
    window.setStyleSheet(QStringLiteral("QWidget#nothing { color: red; }")); // as the main window has one
    UseReadableDisabledText(&window);
    auto* pLayout = new QVBoxLayout(&window);
    auto* pBox = new QWidget(&window);
    pLayout->addWidget(pBox);
    auto* pInner = new QVBoxLayout(pBox);
    auto* pEdit = new QLineEdit(QStringLiteral("20.0 20.0 20.0"), pBox);
    auto* pLabel = new QLabel(QStringLiteral("K1 K2 K3 K4"), pBox);
    pInner->addWidget(pEdit);
    pInner->addWidget(pLabel);
    pBox->setEnabled(false);
    window.show();
    QApplication::processEvents();
    const QPalette& pal = pEdit->palette();
    const QRgb base = pal.color(QPalette::Disabled, QPalette::Base).rgb() & 0xFFFFFF;
    const QRgb ground = pal.color(QPalette::Disabled, QPalette::Window).rgb() & 0xFFFFFF;
    EXPECT_GE(ContrastRatio(Darkest(pEdit), base), kDisabledRatio)
        << Hex(Darkest(pEdit)) << " on " << Hex(base);
    EXPECT_GE(ContrastRatio(Darkest(pLabel), ground), kDisabledRatio)
        << Hex(Darkest(pLabel)) << " on " << Hex(ground);
    // The nearest such colour: the style's own disabled grey, darkened until it reads.
    const QColor field =
        NearestReadable(pal.color(QPalette::Disabled, QPalette::Text), QColor(base), kDisabledRatio);
    EXPECT_LT(ContrastRatio(QColor(field.red() + 1, field.green() + 1, field.blue() + 1).rgb(), base),
              kDisabledRatio);
    EXPECT_TRUE(ReadableDisabledTextRules(pal).contains(field.name()))
        << ReadableDisabledTextRules(pal).toStdString();
}
