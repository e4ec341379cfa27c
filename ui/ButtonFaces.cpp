/*
 * Paints the console's button faces, logo and panel backgrounds at run time and hands them out as
 * pixmaps by resource id. LoadResBitmap passes button ids on to LoadButtonFace, where FindFace
 * turns the id into a button and one of its four states; DrawButtonFace then layers plate,
 * pictogram and label. Finished pixmaps stay in two static hashes, the button faces keyed by their
 * translated label as well, so a change of language leads to new drawings. The hashes have no lock
 * and hold QPixmaps, so the loading functions belong on the GUI thread, once the application
 * object exists.
 */
#include "ButtonFaces.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <array>
#include <cmath>

#include "CommandIds.h"
#include "TextColours.h"

namespace {

// What a face shows besides its label.
enum class Glyph {
    Open,
    Home,
    Play,
    Stop,
    Pause,
    Resume,
    Clean,
    Delete,
    Minimise,
    Exit,
    Left,
    Right,
    Up,
    Down,
    BothPlus,
    BothMinus,
    FeedPlus,
    FeedMinus,
    Settings,
    Calibrate,
    Thermometer,
    Lamp,
    Test,
    Counter,
};

// Which of a button's four resource ids was asked for; FindFace derives it and the drawing code
// takes its colours from it.
enum class Face { Normal, Hover, Pressed, Disabled };

// Pictogram and colour of a command. It is tied to the button tables by nId alone, so a new button
// needs a row in both places.
struct ButtonArt {
    unsigned nId;
    Glyph glyph;
    QRgb accent;
};

// The resource ids follow no pattern from which a state could be computed, so each one is listed.
// An id must occur once across the three tables, because FindFace stops at the first match.
// QT_TRANSLATE_NOOP only marks a label for translation; ButtonLabel looks it up later under the
// same context. The two window keys have no label because their faces are drawn without text.
constexpr ButtonFaceSet kMainBar[] = {
    {kCmdOpenFile, 132, 134, 131, 133, QT_TRANSLATE_NOOP("ButtonFaces", "打开")},
    {kCmdCarriageHome, 160, 162, 163, 161, QT_TRANSLATE_NOOP("ButtonFaces", "重置")},
    {kCmdStartPrint, 164, 166, 167, 165, QT_TRANSLATE_NOOP("ButtonFaces", "开始")},
    {kCmdStopPrint, 168, 177, 178, 176, QT_TRANSLATE_NOOP("ButtonFaces", "停止")},
    {kCmdPausePrint, 171, 173, 170, 172, QT_TRANSLATE_NOOP("ButtonFaces", "暂停")},
    {kCmdResumePrint, 183, 185, 186, 184, QT_TRANSLATE_NOOP("ButtonFaces", "恢复")},
    {kCmdCleanHeads, 180, 182, 179, 181, QT_TRANSLATE_NOOP("ButtonFaces", "清洗")},
    {kCmdDeleteJobs, 187, 188, 189, 159, QT_TRANSLATE_NOOP("ButtonFaces", "删除")},
    {kCmdMinimise, 268, 270, 269, 271, ""},
    {kCmdExit, 140, 142, 139, 141, ""},
};
constexpr ButtonFaceSet kLeftBar[] = {
    {kCmdMoveLeft, 196, 198, 199, 197, QT_TRANSLATE_NOOP("ButtonFaces", "向左")},
    {kCmdMoveRight, 201, 203, 200, 202, QT_TRANSLATE_NOOP("ButtonFaces", "向右")},
    {kCmdMoveUp, 210, 212, 213, 211, QT_TRANSLATE_NOOP("ButtonFaces", "向上")},
    {kCmdMoveDown, 214, 209, 204, 215, QT_TRANSLATE_NOOP("ButtonFaces", "向下")},
    {kCmdHorzTrimPlus, 206, 208, 205, 207, QT_TRANSLATE_NOOP("ButtonFaces", "双向+")},
    {kCmdHorzTrimMinus, 217, 219, 216, 218, QT_TRANSLATE_NOOP("ButtonFaces", "双向-")},
    {kCmdFeedTrimPlus, 224, 226, 220, 225, QT_TRANSLATE_NOOP("ButtonFaces", "步进+")},
    {kCmdFeedTrimMinus, 222, 195, 221, 223, QT_TRANSLATE_NOOP("ButtonFaces", "步进-")},
};
constexpr ButtonFaceSet kLowerBar[] = {
    {kCmdNetSettings, 229, 231, 228, 230, QT_TRANSLATE_NOOP("ButtonFaces", "软件设置")},
    {kCmdCalibration, 237, 239, 236, 238, QT_TRANSLATE_NOOP("ButtonFaces", "调整设置")},
    {kCmdHeadParams, 149, 151, 148, 150, QT_TRANSLATE_NOOP("ButtonFaces", "喷头温度")},
    {kCmdUVLamps, 245, 247, 244, 246, QT_TRANSLATE_NOOP("ButtonFaces", "UV设置")},
    {kCmdMachineTest, 261, 263, 260, 262, QT_TRANSLATE_NOOP("ButtonFaces", "机器测试")},
    {kCmdCounters, 273, 275, 272, 274, QT_TRANSLATE_NOOP("ButtonFaces", "计数维护")},
};

// Written as 0xAARRGGBB; the leading FF makes them opaque.
constexpr QRgb kBlue = 0xFF3AA8E0, kGreen = 0xFF3CC472, kRed = 0xFFE5533F, kAmber = 0xFFF0A832,
               kCyan = 0xFF36C8D0, kViolet = 0xFF9C7CF0;

// One row for each command of the three bars. A labelled button without a row here would still be
// drawn, with a blue accent and no pictogram.
constexpr ButtonArt kArt[] = {
    {kCmdOpenFile, Glyph::Open, kBlue},
    {kCmdCarriageHome, Glyph::Home, kBlue},
    {kCmdStartPrint, Glyph::Play, kGreen},
    {kCmdStopPrint, Glyph::Stop, kRed},
    {kCmdPausePrint, Glyph::Pause, kAmber},
    {kCmdResumePrint, Glyph::Resume, kGreen},
    {kCmdCleanHeads, Glyph::Clean, kCyan},
    {kCmdDeleteJobs, Glyph::Delete, kRed},
    {kCmdMinimise, Glyph::Minimise, kBlue},
    {kCmdExit, Glyph::Exit, kRed},
    {kCmdMoveLeft, Glyph::Left, kBlue},
    {kCmdMoveRight, Glyph::Right, kBlue},
    {kCmdMoveUp, Glyph::Up, kBlue},
    {kCmdMoveDown, Glyph::Down, kBlue},
    {kCmdHorzTrimPlus, Glyph::BothPlus, kAmber},
    {kCmdHorzTrimMinus, Glyph::BothMinus, kAmber},
    {kCmdFeedTrimPlus, Glyph::FeedPlus, kCyan},
    {kCmdFeedTrimMinus, Glyph::FeedMinus, kCyan},
    {kCmdNetSettings, Glyph::Settings, kBlue},
    {kCmdCalibration, Glyph::Calibrate, kViolet},
    {kCmdHeadParams, Glyph::Thermometer, kAmber},
    {kCmdUVLamps, Glyph::Lamp, kViolet},
    {kCmdMachineTest, Glyph::Test, kGreen},
    {kCmdCounters, Glyph::Counter, kCyan},
};

// Returns null for a command without a row, and DrawButtonFace copes with that. The plain search
// is cheap enough because it runs only when a face is drawn, not when it comes from the cache.
const ButtonArt* ArtOf(unsigned nId) {
    for (const ButtonArt& art : kArt)
        if (art.nId == nId)
            return &art;
    return nullptr;
}

// A null pSet means that the id belongs to no button. Otherwise it points into the constant tables
// and stays valid for the whole run.
struct FaceRef {
    const ButtonFaceSet* pSet = nullptr;
    Face face = Face::Normal;
};

// Compares the id with all four ids of each button in the three bars. An unknown id gives the
// empty FaceRef, which LoadResBitmap uses to tell buttons from the other bitmaps.
FaceRef FindFace(int nResourceId) {
    for (auto table : {std::span<const ButtonFaceSet>(kMainBar), std::span<const ButtonFaceSet>(kLeftBar),
                       std::span<const ButtonFaceSet>(kLowerBar)})
        for (const ButtonFaceSet& set : table) {
            if (set.nNormal == nResourceId)
                return {&set, Face::Normal};
            if (set.nHover == nResourceId)
                return {&set, Face::Hover};
            if (set.nPressed == nResourceId)
                return {&set, Face::Pressed};
            if (set.nDisabled == nResourceId)
                return {&set, Face::Disabled};
        }
    return {};
}

// Sized in pixels, not points, because the faces have a fixed pixel size and the text must not
// grow with the screen's resolution setting. The style hint asks for another sans serif font where
// the named one is missing.
QFont LabelFont(int nPixelSize, int nWeight = QFont::DemiBold) {
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(nPixelSize);
    font.setWeight(QFont::Weight(nWeight));
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

} // namespace

// Starts at 12 pixels for labels of up to three characters and at 11 for longer ones: "打开" starts
// at 12, "软件设置" at 11. It then shrinks one pixel at a time while the text is wider than nWidth. At
// kMinLabelPixels it stops, even if the text is still too wide.
QFont FittingLabelFont(const QString& strLabel, int nWidth) {
    // The Chinese labels keep their sizes; a longer translation steps down until it fits.
    int nSize = strLabel.size() > 3 ? 11 : 12;
    QFont font = LabelFont(nSize);
    while (nSize > kMinLabelPixels && QFontMetricsF(font).horizontalAdvance(strLabel) > nWidth)
        font = LabelFont(--nSize);
    return font;
}

// Asks the installed translators on each call, so the result follows the current language.
// LoadButtonFace relies on this for its cache key.
QString ButtonLabel(const ButtonFaceSet& set) {
    return QCoreApplication::translate("ButtonFaces", set.pszLabel);
}

namespace {

// Linear blend of all four channels, alpha included: t = 0 gives the first colour, t = 1 the
// second.
QColor Mix(QColor a, QColor b, double t) {
    return QColor::fromRgbF(
        float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
        float(a.blueF() * (1 - t) + b.blueF() * t), float(a.alphaF() * (1 - t) + b.alphaF() * t));
}

// The plate: a rounded, bevelled steel key on a dark bed.
void DrawPlate(QPainter& p, const QRectF& rc, Face face, QColor accent, bool bAccentPlate) {
    // The corner radius of the key. The shadow, the bevel and the glow derive theirs from it, so
    // the curves stay parallel; change it here only.
    const double r = 6;
    QColor top, bottom;
    switch (face) {
    case Face::Normal:
        top = QColor(0x4A, 0x52, 0x5C), bottom = QColor(0x2A, 0x2F, 0x36);
        break;
    case Face::Hover:
        top = QColor(0x5A, 0x64, 0x70), bottom = QColor(0x34, 0x3A, 0x43);
        break;
    // Darker at the top than at the bottom, the reverse of the other states, which makes the key
    // look sunk.
    case Face::Pressed:
        top = QColor(0x1E, 0x22, 0x27), bottom = QColor(0x30, 0x36, 0x3E);
        break;
    case Face::Disabled:
        top = QColor(0x36, 0x39, 0x3E), bottom = QColor(0x2C, 0x2F, 0x33);
        break;
    }
    // Plates of this kind get no status strip, so the accent is mixed into the whole plate:
    // lightly at rest (18% at the top), strongly under the mouse or when pressed (55%). A disabled
    // plate stays grey.
    if (bAccentPlate && face != Face::Disabled) {
        top = Mix(top, accent, face == Face::Normal ? 0.18 : 0.55);
        bottom = Mix(bottom, accent, face == Face::Normal ? 0.12 : 0.40);
    }
    // Bed shadow around the key.
    p.setPen(Qt::NoPen);
    // Painted before the key, which covers all but a rim: half a pixel at the sides and one and a
    // half below.
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawRoundedRect(rc.adjusted(-0.5, 0.5, 0.5, 1.5), r + 1, r + 1);

    QLinearGradient grad(rc.topLeft(), rc.bottomLeft());
    grad.setColorAt(0, top);
    // The blend jumps from 0.55 to 0.7 within 4% of the height and so forms a crease across the
    // middle. For the normal face the red value goes from 74 at the top to about 56 and 52 around
    // the crease, then to 42 at the bottom.
    grad.setColorAt(0.48, Mix(top, bottom, 0.55));
    grad.setColorAt(0.52, Mix(top, bottom, 0.7));
    grad.setColorAt(1, bottom);
    p.setBrush(grad);
    // Hover outlines the key in the full accent, pressed in a darker shade of it, and both with a
    // thicker line; the other states keep a near-black edge.
    QColor edge = face == Face::Hover ? accent : QColor(0x12, 0x14, 0x17);
    if (face == Face::Pressed)
        edge = accent.darker(130);
    p.setPen(QPen(edge, face == Face::Hover || face == Face::Pressed ? 1.4 : 1.0));
    p.drawRoundedRect(rc, r, r);

    // Top bevel light (a pressed key is lit from below instead).
    QPainterPath inner;
    // The inset and the reduction of the radius are both 1.5, so the bevel runs at an even
    // distance inside the edge.
    inner.addRoundedRect(rc.adjusted(1.5, 1.5, -1.5, -1.5), r - 1.5, r - 1.5);
    QLinearGradient bevel(rc.topLeft(), rc.bottomLeft());
    if (face == Face::Pressed) {
        bevel.setColorAt(0, QColor(0, 0, 0, 90));
        bevel.setColorAt(0.25, QColor(0, 0, 0, 0));
        bevel.setColorAt(1, QColor(255, 255, 255, 30));
    } else {
        bevel.setColorAt(0, QColor(255, 255, 255, face == Face::Disabled ? 22 : 60));
        bevel.setColorAt(0.2, QColor(255, 255, 255, 0));
        bevel.setColorAt(1, QColor(0, 0, 0, 60));
    }
    // The gradient is the brush of the pen, so one outline is light at one end and dark at the
    // other; the area inside is left unpainted.
    p.setPen(QPen(QBrush(bevel), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(inner);

    // Status strip along the bottom edge in the command's colour.
    if (!bAccentPlate) {
        QColor strip = face == Face::Disabled ? QColor(0x45, 0x48, 0x4D) : accent;
        // At rest the strip is partly transparent, so that it brightens when the mouse is over the
        // key.
        if (face == Face::Normal)
            strip.setAlpha(170);
        // Inset by 12 on each side: on a plate 55 wide the strip is 31 wide. It sits just above
        // the bottom edge, below the label's rectangle.
        const QRectF rcStrip(rc.left() + 12, rc.bottom() - 3.2, rc.width() - 24, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(strip);
        p.drawRoundedRect(rcStrip, 0.9, 0.9);
        if (face == Face::Hover || face == Face::Pressed) {
            // Spreads from the middle of the strip and fades out at 25 pixels on a plate 55 wide.
            // It is painted over the lower 45% of the key only, so the pictogram above keeps its
            // contrast.
            QRadialGradient glow(rcStrip.center(), rc.width() / 2.2);
            QColor g = accent;
            g.setAlpha(70);
            glow.setColorAt(0, g);
            glow.setColorAt(1, QColor(0, 0, 0, 0));
            p.setBrush(glow);
            p.drawRoundedRect(rc.adjusted(2, rc.height() * 0.55, -2, -2), r - 2, r - 2);
        }
    }
}

// s is half the length: the path runs from -s to the tip at s, with the head 0.72 s to either
// side. As y grows downwards, positive angles turn clockwise, so 90 points down and -90 up.
QPainterPath Arrow(QPointF c, double s, double angleDeg) {
    // An arrow pointing right, rotated.
    QPainterPath path;
    path.moveTo(-s, -s * 0.28);
    path.lineTo(s * 0.15, -s * 0.28);
    path.lineTo(s * 0.15, -s * 0.72);
    path.lineTo(s, 0);
    path.lineTo(s * 0.15, s * 0.72);
    path.lineTo(s * 0.15, s * 0.28);
    path.lineTo(-s, s * 0.28);
    path.closeSubpath();
    // Transform steps apply to the points in reverse order of these calls: the arrow is first
    // turned about its own origin and then moved to c. Swapped, it would swing round the corner of
    // the pixmap.
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(angleDeg);
    return t.map(path);
}

// Snapped to whole pixels: a small sign drawn at fractional positions turns into a blur.
QPainterPath PlusMinus(QPointF c, double s, bool bPlus) {
    const double x = std::round(c.x()), y = std::round(c.y());
    // Half the length of a bar, at least 3, so that the two strokes of a plus remain readable at
    // small sizes. For s = 7.6 it is 4: bars 8 pixels long and 2 thick.
    const double h = std::max(3.0, std::round(s / 2));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill); // overlapping bars join instead of cancelling
    path.addRect(QRectF(x - h, y - 1, 2 * h, 2));
    if (bPlus)
        path.addRect(QRectF(x - 1, y - h, 2, 2 * h));
    // Merges the two bars into one outline, so the sign is filled as a single shape.
    return path.simplified();
}

// Draws around the centre c with s as roughly half the size; shapes are given as fractions of s,
// so one glyph serves both button sizes. ink is the main colour, line the one for small details.
// Each case starts with an ink brush and no pen. The painter's pen and brush are left as the last
// shape set them, so callers must set their own afterwards.
void DrawGlyph(QPainter& p, Glyph glyph, QPointF c, double s, QColor ink, QColor line) {
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    QPen pen(ink, s * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case Glyph::Open: {
        QPainterPath back;
        back.moveTo(c.x() - s, c.y() + s * 0.7);
        back.lineTo(c.x() - s, c.y() - s * 0.65);
        back.lineTo(c.x() - s * 0.35, c.y() - s * 0.65);
        back.lineTo(c.x() - s * 0.15, c.y() - s * 0.42);
        back.lineTo(c.x() + s * 0.8, c.y() - s * 0.42);
        back.lineTo(c.x() + s * 0.8, c.y() + s * 0.7);
        back.closeSubpath();
        // The back of the folder is a darker shade, which sets it off from the front painted over
        // it.
        p.setBrush(ink.darker(150));
        p.drawPath(back);
        QPainterPath front;
        front.moveTo(c.x() - s, c.y() + s * 0.7);
        front.lineTo(c.x() - s * 0.62, c.y() - s * 0.12);
        front.lineTo(c.x() + s * 1.05, c.y() - s * 0.12);
        front.lineTo(c.x() + s * 0.8, c.y() + s * 0.7);
        front.closeSubpath();
        p.setBrush(ink);
        p.drawPath(front);
        break;
    }
    case Glyph::Home: {
        QPainterPath roof;
        roof.moveTo(c.x() - s, c.y() - s * 0.02);
        roof.lineTo(c.x(), c.y() - s * 0.9);
        roof.lineTo(c.x() + s, c.y() - s * 0.02);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(roof);
        // The roof is a stroked line; without dropping its pen here the body would get a thick
        // outline as well.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        QPainterPath body;
        body.addRect(c.x() - s * 0.62, c.y() - s * 0.15, s * 1.24, s * 0.95);
        QPainterPath door;
        door.addRect(c.x() - s * 0.18, c.y() + s * 0.25, s * 0.36, s * 0.55);
        // The door is cut out of the shape rather than painted, so the plate shows through
        // whatever its state.
        p.drawPath(body.subtracted(door));
        break;
    }
    case Glyph::Play:
    case Glyph::Resume: {
        // Moves the triangle to the right. For Play it is a small correction that makes it look
        // centred; for Resume it makes room for the bar, which ends at -0.63 s while the triangle
        // starts at -0.25 s.
        const double dx = glyph == Glyph::Resume ? s * 0.3 : s * 0.1;
        QPainterPath tri;
        tri.moveTo(c.x() - s * 0.55 + dx, c.y() - s * 0.8);
        tri.lineTo(c.x() + s * 0.8 + dx, c.y());
        tri.lineTo(c.x() - s * 0.55 + dx, c.y() + s * 0.8);
        tri.closeSubpath();
        p.drawPath(tri);
        if (glyph == Glyph::Resume)
            p.drawRoundedRect(QRectF(c.x() - s * 0.95, c.y() - s * 0.8, s * 0.32, s * 1.6), 1, 1);
        break;
    }
    case Glyph::Stop:
        p.drawRoundedRect(QRectF(c.x() - s * 0.7, c.y() - s * 0.7, s * 1.4, s * 1.4), s * 0.18, s * 0.18);
        break;
    case Glyph::Pause:
        p.drawRoundedRect(QRectF(c.x() - s * 0.7, c.y() - s * 0.8, s * 0.48, s * 1.6), 1.2, 1.2);
        p.drawRoundedRect(QRectF(c.x() + s * 0.22, c.y() - s * 0.8, s * 0.48, s * 1.6), 1.2, 1.2);
        break;
    case Glyph::Clean: {
        QPainterPath drop;
        drop.moveTo(c.x(), c.y() - s);
        drop.cubicTo(c.x() + s * 0.25, c.y() - s * 0.55, c.x() + s * 0.75, c.y() - s * 0.05, c.x() + s * 0.75,
                     c.y() + s * 0.3);
        // Starts at the right-hand side and sweeps clockwise through the bottom to the left. The
        // centre of the square lies 0.3 s below c, so the arc begins exactly where the first curve
        // ended and the second one can go on from its end.
        drop.arcTo(QRectF(c.x() - s * 0.75, c.y() - s * 0.45, s * 1.5, s * 1.5), 0, -180);
        drop.cubicTo(c.x() - s * 0.75, c.y() - s * 0.05, c.x() - s * 0.25, c.y() - s * 0.55, c.x(),
                     c.y() - s);
        p.drawPath(drop);
        p.setBrush(line);
        p.drawEllipse(QRectF(c.x() - s * 0.42, c.y() + s * 0.1, s * 0.28, s * 0.36));
        break;
    }
    case Glyph::Delete: {
        p.drawRoundedRect(QRectF(c.x() - s * 0.85, c.y() - s * 0.78, s * 1.7, s * 0.22), 1, 1);
        p.drawRect(QRectF(c.x() - s * 0.25, c.y() - s * 0.98, s * 0.5, s * 0.22));
        QPainterPath bin;
        bin.moveTo(c.x() - s * 0.65, c.y() - s * 0.45);
        bin.lineTo(c.x() + s * 0.65, c.y() - s * 0.45);
        bin.lineTo(c.x() + s * 0.5, c.y() + s * 0.95);
        bin.lineTo(c.x() - s * 0.5, c.y() + s * 0.95);
        bin.closeSubpath();
        QPainterPath grooves;
        for (int i = -1; i <= 1; ++i)
            grooves.addRect(c.x() + i * s * 0.33 - s * 0.07, c.y() - s * 0.25, s * 0.14, s * 0.95);
        // The grooves are subtracted, so the plate is seen through them.
        p.drawPath(bin.subtracted(grooves));
        break;
    }
    case Glyph::Minimise:
        p.drawRoundedRect(QRectF(c.x() - s * 0.75, c.y() - s * 0.14, s * 1.5, s * 0.28), 1.5, 1.5);
        break;
    case Glyph::Exit: {
        QPen cross(ink, s * 0.3, Qt::SolidLine, Qt::RoundCap);
        p.setPen(cross);
        p.drawLine(QPointF(c.x() - s * 0.62, c.y() - s * 0.62), QPointF(c.x() + s * 0.62, c.y() + s * 0.62));
        p.drawLine(QPointF(c.x() + s * 0.62, c.y() - s * 0.62), QPointF(c.x() - s * 0.62, c.y() + s * 0.62));
        break;
    }
    case Glyph::Left:
        p.drawPath(Arrow(c, s * 0.9, 180));
        break;
    case Glyph::Right:
        p.drawPath(Arrow(c, s * 0.9, 0));
        break;
    case Glyph::Up:
        p.drawPath(Arrow(c, s * 0.9, -90));
        break;
    case Glyph::Down:
        p.drawPath(Arrow(c, s * 0.9, 90));
        break;
    case Glyph::BothPlus:
    case Glyph::BothMinus: {
        // Carriage travelling both ways, with the trim sign.
        const QPointF a(c.x() - s * 0.45, c.y());
        // A double-headed arrow, shifted to the left of c; it ends at 0.3 s so that the sign at
        // 1.0 s has room beside it.
        QPainterPath path;
        path.moveTo(a.x() - s * 0.75, a.y());
        path.lineTo(a.x() - s * 0.25, a.y() - s * 0.5);
        path.lineTo(a.x() - s * 0.25, a.y() - s * 0.17);
        path.lineTo(a.x() + s * 0.25, a.y() - s * 0.17);
        path.lineTo(a.x() + s * 0.25, a.y() - s * 0.5);
        path.lineTo(a.x() + s * 0.75, a.y());
        path.lineTo(a.x() + s * 0.25, a.y() + s * 0.5);
        path.lineTo(a.x() + s * 0.25, a.y() + s * 0.17);
        path.lineTo(a.x() - s * 0.25, a.y() + s * 0.17);
        path.lineTo(a.x() - s * 0.25, a.y() + s * 0.5);
        path.closeSubpath();
        p.drawPath(path);
        p.setBrush(line);
        p.drawPath(PlusMinus(QPointF(c.x() + s * 1.0, c.y()), s * 0.8, glyph == Glyph::BothPlus));
        break;
    }
    case Glyph::FeedPlus:
    case Glyph::FeedMinus: {
        // Media stepping under a roller, with the trim sign.
        const QPointF a(c.x() - s * 0.45, c.y());
        p.drawEllipse(QRectF(a.x() - s * 0.55, a.y() - s * 0.9, s * 1.1, s * 1.1));
        // The hub is a darkened shade of the label colour, so it turns grey along with a disabled
        // face.
        p.setBrush(line.darker(180));
        p.drawEllipse(QRectF(a.x() - s * 0.18, a.y() - s * 0.53, s * 0.36, s * 0.36));
        p.setBrush(ink);
        p.drawRect(QRectF(a.x() - s * 0.8, a.y() + s * 0.38, s * 1.6, s * 0.2));
        QPainterPath head;
        head.moveTo(a.x() - s * 0.8, a.y() + s * 0.8);
        head.lineTo(a.x() + s * 0.8, a.y() + s * 0.8);
        // Dash lengths are multiples of the pen width, so the pattern scales with s.
        p.setPen(QPen(ink, s * 0.12, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawPath(head);
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        p.drawPath(PlusMinus(QPointF(c.x() + s * 1.0, c.y()), s * 0.8, glyph == Glyph::FeedPlus));
        break;
    }
    case Glyph::Settings: {
        QPainterPath gear;
        // The teeth reach from 0.45 s to 0.95 s and overlap the disc of radius 0.68 s. With this
        // rule the overlaps are filled rather than left as holes.
        gear.setFillRule(Qt::WindingFill);
        const int nTeeth = 8;
        for (int i = 0; i < nTeeth; ++i) {
            QTransform t;
            t.translate(c.x(), c.y());
            // With eight teeth each one is turned 45 degrees further about c.
            t.rotate(i * 360.0 / nTeeth);
            QPainterPath tooth;
            tooth.addRoundedRect(QRectF(-s * 0.17, -s * 0.95, s * 0.34, s * 0.5), 1, 1);
            gear.addPath(t.map(tooth));
        }
        gear.addEllipse(c, s * 0.68, s * 0.68);
        QPainterPath hole;
        hole.addEllipse(c, s * 0.28, s * 0.28);
        // Joined into one outline first, then the hole is cut, so that it goes through the whole
        // gear.
        p.drawPath(gear.simplified().subtracted(hole));
        break;
    }
    case Glyph::Calibrate: {
        p.setPen(QPen(ink, s * 0.14));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, s * 0.62, s * 0.62);
        // The four lines stop 0.3 s from the centre and leave a gap around the dot drawn last.
        p.drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() - s * 0.3, c.y()));
        p.drawLine(QPointF(c.x() + s * 0.3, c.y()), QPointF(c.x() + s, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() - s * 0.3));
        p.drawLine(QPointF(c.x(), c.y() + s * 0.3), QPointF(c.x(), c.y() + s));
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        p.drawEllipse(c, s * 0.14, s * 0.14);
        break;
    }
    case Glyph::Thermometer: {
        const QPointF t(c.x() - s * 0.2, c.y());
        QPainterPath tube;
        tube.setFillRule(Qt::WindingFill);
        tube.addRoundedRect(QRectF(t.x() - s * 0.22, t.y() - s, s * 0.44, s * 1.35), s * 0.22, s * 0.22);
        tube.addEllipse(QPointF(t.x(), t.y() + s * 0.55), s * 0.42, s * 0.42);
        // The glass in the label's colour, so that a disabled face is grey all over.
        p.setBrush(line);
        p.drawPath(tube.simplified());
        p.setBrush(ink);
        // The bulb is 0.14 s smaller than the glass all round, which leaves a visible rim. The
        // column below ends at the bulb's centre, so the two join without a gap.
        p.drawEllipse(QPointF(t.x(), t.y() + s * 0.55), s * 0.28, s * 0.28);
        p.drawRect(QRectF(t.x() - s * 0.09, t.y() - s * 0.45, s * 0.18, s));
        p.setBrush(line);
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(t.x() + s * 0.35, t.y() - s * 0.85 + i * s * 0.35, s * 0.42, s * 0.11));
        break;
    }
    case Glyph::Lamp: {
        // A lamp bar emitting curing light downwards.
        p.drawRoundedRect(QRectF(c.x() - s, c.y() - s * 0.9, s * 2, s * 0.5), 2, 2);
        p.setPen(QPen(ink, s * 0.13, Qt::SolidLine, Qt::RoundCap));
        for (int i = -2; i <= 2; ++i) {
            const double x = c.x() + i * s * 0.42;
            // The rays lean outwards in proportion to their distance from the middle: the middle
            // one is vertical, the outermost runs from 0.84 s to 1.08 s to the side.
            p.drawLine(QPointF(x, c.y() - s * 0.15), QPointF(x + i * s * 0.12, c.y() + s * 0.55));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(line);
        p.drawRect(QRectF(c.x() - s, c.y() + s * 0.78, s * 2, s * 0.16));
        break;
    }
    case Glyph::Test: {
        // A gauge with its needle.
        p.setPen(QPen(ink, s * 0.15, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF rcArc(c.x() - s * 0.9, c.y() - s * 0.65, s * 1.8, s * 1.8);
        // Qt counts these angles in sixteenths of a degree, anticlockwise from the right, so this
        // is the upper half circle. Its centre lies 0.25 s below c, which is why the ticks, the
        // needle and the hub use the same offset.
        p.drawArc(rcArc, 0 * 16, 180 * 16);
        for (int i = 0; i <= 4; ++i) {
            // Ticks at 0, 45, 90, 135 and 180 degrees. The sine is subtracted because y grows
            // downwards.
            const double a = M_PI * i / 4;
            const QPointF o(c.x() + std::cos(a) * s * 0.9, c.y() + s * 0.25 - std::sin(a) * s * 0.9);
            const QPointF n(c.x() + std::cos(a) * s * 0.62, c.y() + s * 0.25 - std::sin(a) * s * 0.62);
            p.drawLine(o, n);
        }
        p.setPen(QPen(line, s * 0.14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(c.x(), c.y() + s * 0.25), QPointF(c.x() + s * 0.45, c.y() - s * 0.3));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(c.x(), c.y() + s * 0.25), s * 0.17, s * 0.17);
        break;
    }
    case Glyph::Counter: {
        // An odometer: three number wheels in their frame, the last one turning.
        p.setPen(QPen(ink, s * 0.13));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(c.x() - s, c.y() - s * 0.55, s * 2, s * 1.1), 2, 2);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            p.setBrush(i == 2 ? ink : line);
            // The wheels start at -0.78, -0.22 and 0.34 s; the last one ends at 0.78 s, so the
            // group is centred in the frame.
            p.drawRect(QRectF(c.x() - s * 0.78 + i * s * 0.56, c.y() - s * 0.32, s * 0.44, s * 0.64));
        }
        break;
    }
    }
}

// Paints from back to front: plate, halo, pictogram, label shadow, label. Exit and Minimise are
// window keys: smaller, with the accent over the whole plate, a larger pictogram and no label.
QPixmap DrawButtonFace(const ButtonFaceSet& set, Face face) {
    const bool bWindowKey = set.nId == kCmdExit || set.nId == kCmdMinimise;
    const QSize size = bWindowKey ? QSize(55, 53) : QSize(60, 57);
    const ButtonArt* pArt = ArtOf(set.nId);
    const QColor accent = pArt ? QColor::fromRgba(pArt->accent) : QColor(kBlue);

    QPixmap pixmap(size);
    // A new pixmap has undefined contents; this also leaves the area outside the rounded plate
    // see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Leaves 2.5 pixels free at the top and sides and 3.5 below, where the plate's shadow needs
    // more room.
    const QRectF rcPlate(2.5, 2.5, size.width() - 5, size.height() - 6);
    DrawPlate(p, rcPlate, face, accent, bWindowKey);

    // A pressed face moves its pictogram and label down by one pixel while the plate stays in
    // place.
    const double dy = face == Face::Pressed ? 1 : 0;
    QColor ink, text;
    switch (face) {
    case Face::Normal:
        ink = accent, text = QColor(textcolours::kButtonLabel);
        break;
    case Face::Hover:
        ink = accent.lighter(120), text = QColor(0xFF, 0xFF, 0xFF);
        break;
    case Face::Pressed:
        ink = accent.lighter(135), text = QColor(0xF2, 0xF5, 0xF8);
        break;
    case Face::Disabled:
        ink = QColor(0x5E, 0x63, 0x69), text = QColor(textcolours::kButtonLabelDisabled);
        break;
    }
    if (bWindowKey) {
        QColor keyInk = face == Face::Disabled ? ink : QColor(0xF0, 0xF3, 0xF6);
        // At rest Exit shows its red accent and Minimise a light grey; under the mouse and when
        // pressed both are nearly white, because the plate itself then takes on the accent.
        if (face == Face::Normal)
            keyInk = set.nId == kCmdExit ? accent.lighter(115) : QColor(0xD8, 0xDD, 0xE3);
        DrawGlyph(p, pArt ? pArt->glyph : Glyph::Exit,
                  QPointF(size.width() / 2.0, size.height() / 2.0 - 1 + dy), 13, keyInk, keyInk);
        return pixmap;
    }

    if (pArt) {
        // Soft halo behind the pictogram so the command reads at a glance.
        if (face != Face::Disabled) {
            QRadialGradient halo(QPointF(30, 19 + dy), 16);
            QColor h = accent;
            h.setAlpha(face == Face::Normal ? 34 : 60);
            halo.setColorAt(0, h);
            halo.setColorAt(1, QColor(0, 0, 0, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(QPointF(30, 19 + dy), 16, 14);
        }
        // Centred on x = 30, half of the 60-pixel face, like the halo; a different face width
        // needs both changed.
        DrawGlyph(p, pArt->glyph, QPointF(30, 19 + dy), 9.5, ink, text);
    }

    const QString strLabel = ButtonLabel(set);
    QFont font = FittingLabelFont(strLabel, size.width() - 6);
    p.setFont(font);
    // Reaches from 32 to 49, or 50 when pressed, and so stays clear of the status strip, which
    // begins just above 50 on this plate.
    const QRectF rcText(3, 32 + dy, size.width() - 6, 17);
    // A dark copy one pixel lower is drawn first and sets the label off from the plate; a disabled
    // label goes without it and looks flat.
    if (face != Face::Disabled) {
        p.setPen(QColor(0, 0, 0, 150));
        p.drawText(rcText.translated(0, 1), Qt::AlignHCenter | Qt::AlignVCenter, strLabel);
    }
    p.setPen(text);
    p.drawText(rcText, Qt::AlignHCenter | Qt::AlignVCenter, strLabel);
    return pixmap;
}

// Built-in logo: a six-channel nozzle mark and the word mark, on a transparent ground.
QPixmap DrawLogo() {
    QPixmap pixmap(231, 52);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRgb channels[] = {0xFF202326, 0xFF00A6E0, 0xFFE0247C, 0xFFF4D000, 0xFF7ED3F2, 0xFFF08CC0};
    // The mark: a rounded head plate with six nozzle rows.
    const QRectF rcMark(4, 6, 40, 40);
    QLinearGradient plate(rcMark.topLeft(), rcMark.bottomLeft());
    plate.setColorAt(0, QColor(0x58, 0x62, 0x6E));
    plate.setColorAt(1, QColor(0x2B, 0x31, 0x38));
    p.setPen(QPen(QColor(0x9A, 0xA6, 0xB2), 1.2));
    p.setBrush(plate);
    p.drawRoundedRect(rcMark, 8, 8);
    for (int i = 0; i < 6; ++i) {
        // Odd rows are 6 pixels shorter than even ones. The sixth starts at 10.5 + 5 * 4.9 = 35
        // and ends at 38.4, inside the mark, whose right edge is at 44.
        const QRectF rcRow(10.5 + i * 4.9, 12, 3.4, 28 - (i % 2) * 6);
        // The first channel is almost black and would be lost on the dark plate, so it alone gets
        // a light outline.
        p.setPen(i == 0 ? QPen(QColor(0x9A, 0xA6, 0xB2), 0.8) : Qt::NoPen);
        p.setBrush(QColor::fromRgba(channels[i]));
        p.drawRoundedRect(rcRow, 1.6, 1.6);
    }

    QFont word(QStringLiteral("Noto Sans CJK SC"));
    word.setPixelSize(26);
    word.setWeight(QFont::Black);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    p.setFont(word);
    QLinearGradient metal(0, 8, 0, 36);
    metal.setColorAt(0, QColor(0xF4, 0xF7, 0xFA));
    metal.setColorAt(1, QColor(0xB8, 0xC2, 0xCC));
    // A half-transparent copy, one pixel to the right and below, lies under the word as its
    // shadow.
    p.setPen(QColor(0, 0, 0, 120));
    p.drawText(QRectF(53, 4, 178, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VANTREL"));
    // Text takes its colour from the pen, so the gradient has to be passed as the pen's brush.
    p.setPen(QPen(QBrush(metal), 1));
    p.drawText(QRectF(52, 3, 178, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("VANTREL"));

    QFont sub(QStringLiteral("Noto Sans CJK SC"));
    sub.setPixelSize(9);
    sub.setWeight(QFont::DemiBold);
    sub.setLetterSpacing(QFont::AbsoluteSpacing, 2.2);
    p.setFont(sub);
    p.setPen(QColor(0x3A, 0xA8, 0xE0));
    p.drawText(QRectF(53, 34, 178, 14), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("UV INKJET CONSOLE"));
    return pixmap;
}

// Main tool bar background: brushed dark steel with a lit top edge; even along x so it tiles.
QPixmap DrawMainBarBack() {
    // The format has no transparency and a new QImage is not initialised, so the first fill has to
    // cover the whole image, as it does.
    QImage image(10, 62, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient grad(0, 0, 0, 62);
    grad.setColorAt(0, QColor(0x3E, 0x45, 0x4E));
    grad.setColorAt(0.5, QColor(0x2C, 0x32, 0x39));
    grad.setColorAt(1, QColor(0x1C, 0x20, 0x25));
    p.fillRect(image.rect(), grad);
    p.fillRect(QRect(0, 0, 10, 1), QColor(0x6A, 0x74, 0x80));
    p.fillRect(QRect(0, 1, 10, 1), QColor(0x4A, 0x52, 0x5C));
    p.fillRect(QRect(0, 61, 10, 1), QColor(0x0C, 0x0E, 0x10));
    return QPixmap::fromImage(image);
}

// Texture of the lower panels: deep graphite, a fine accent line at the top.
QPixmap DrawPanelTexture() {
    // The gradient does most of its darkening over the long lower part; the first 15%, about 66
    // rows, holds the lighter zone under the accent line.
    QImage image(19, 441, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient grad(0, 0, 0, 441);
    grad.setColorAt(0, QColor(0x33, 0x39, 0x41));
    grad.setColorAt(0.15, QColor(0x2A, 0x2F, 0x36));
    grad.setColorAt(1, QColor(0x1A, 0x1D, 0x21));
    p.fillRect(image.rect(), grad);
    p.fillRect(QRect(0, 0, 19, 2), QColor(0x2C, 0x7F, 0xAE));
    p.fillRect(QRect(0, 2, 19, 2), QColor(0x4C, 0x55, 0x60));
    return QPixmap::fromImage(image);
}

// Holds the bitmaps that carry no translated text, so the id alone is the key. Being created on
// first use, the hash holds no pixmap before the application object exists.
QHash<int, QPixmap>& Cache() {
    static QHash<int, QPixmap> cache;
    return cache;
}

// Faces by resource id and label: a face drawn in one language is not shown in another.
QHash<QPair<int, QString>, QPixmap>& FaceCache() {
    // Entries are not removed: each language shown adds up to 96 faces (24 buttons with four
    // states), and going back to an earlier language finds its faces ready.
    static QHash<QPair<int, QString>, QPixmap> cache;
    return cache;
}

} // namespace

// This span and the two below view constant tables, so callers may keep them; the order of the
// rows is the order in which the buttons are handed out.
std::span<const ButtonFaceSet> MainBarButtons() {
    return kMainBar;
}
std::span<const ButtonFaceSet> LeftBarButtons() {
    return kLeftBar;
}
std::span<const ButtonFaceSet> LowerBarButtons() {
    return kLowerBar;
}

// Returns a null pixmap for an id that belongs to no button. After a change of language the label,
// and with it the key, is different and the face is drawn anew; a caller that kept the old pixmap
// has to ask again.
QPixmap LoadButtonFace(int nResourceId) {
    const FaceRef ref = FindFace(nResourceId);
    if (ref.pSet == nullptr)
        return {};
    const QPair<int, QString> key(nResourceId, ButtonLabel(*ref.pSet));
    auto it = FaceCache().find(key);
    if (it == FaceCache().end())
        it = FaceCache().insert(key, DrawButtonFace(*ref.pSet, ref.face));
    return *it;
}

// The entry for any bitmap id, button faces included. Other ids than those and the three named
// below give a null pixmap.
QPixmap LoadResBitmap(int nResourceId) {
    if (FindFace(nResourceId).pSet != nullptr)
        return LoadButtonFace(nResourceId);
    // Has to come before the drawing step, whose last branch would give the panel texture for any
    // id left over.
    if (nResourceId != IDB_LOGO && nResourceId != IDB_MAINBAR_BACK && nResourceId != IDB_PANEL_TEXTURE)
        return {};
    auto it = Cache().find(nResourceId);
    if (it == Cache().end()) {
        QPixmap pixmap = nResourceId == IDB_LOGO           ? DrawLogo()
                         : nResourceId == IDB_MAINBAR_BACK ? DrawMainBarBack()
                                                           : DrawPanelTexture();
        it = Cache().insert(nResourceId, pixmap);
    }
    return *it;
}
