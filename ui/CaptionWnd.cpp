/*
 * Paints the window's fixed panels from text and pictures loaded in their constructors, so a
 * repaint reads no file. The caption bar and the logo panel each hold a CPanelLogo, which settles
 * once whether the customer's file or the built-in logo is drawn. An empty home folder is passed
 * on as an empty path, which skips the file instead of looking in the working directory. Create on
 * each panel goes through CreatePanelWindow, which sets parent, id, geometry and visibility.
 */
#include "CaptionWnd.h"

#include <QPainter>
#include <cstdio>

#include "ButtonFaces.h"
#include "ControlWnd.h"
#include "Log.h"
#include "StringIds.h"
#include "StringTable.h"
#include "TextColours.h"

namespace {
const char* const kIdProperty = "vantrelControlId";

// Works on a converted copy, so the caller's image keeps its pixels. The 32-bit format is what
// makes the QRgb cast valid. Alpha is masked out of the test and only exact white matches:
// 0xFFFFFFFF becomes 0, while 0xFFFEFFFF stays opaque.
QImage WhiteToTransparent(const QImage& image) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* pLine = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((pLine[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                pLine[x] = 0;
    }
    return out;
}

QFont PanelFont(const QFont& base, int nPixelSize) {
    QFont font = base;
    QStringList families = font.families();
    if (families.isEmpty())
        families << font.family();
    // Appended last, so it serves only for glyphs that the families before it lack.
    families << QStringLiteral("Noto Sans CJK SC");
    font.setFamilies(families);
    font.setPixelSize(nPixelSize);
    return font;
}
} // namespace

bool CreatePanelWindow(QWidget* pPanel, const WndRect& rc, QWidget* pParent, std::uint32_t nId) {
    // Setting a parent hides a widget, so it is skipped when nothing changes and done before
    // show().
    if (pParent != pPanel->parentWidget())
        pPanel->setParent(pParent);
    pPanel->setProperty(kIdProperty, static_cast<uint>(nId));
    // A rectangle with negative extent gives a panel of size 0.
    pPanel->setGeometry(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height()));
    pPanel->show();
    return true;
}

CPanelLogo::CPanelLogo(const std::string& strPath) : m_builtIn(LoadResBitmap(IDB_LOGO)) {
    if (strPath.empty())
        return;
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr) {
        m_dib.Empty();
        return;
    }
    const bool bRead = m_dib.Read(pFile);
    std::fclose(pFile);
    if (!bRead) {
        LogWarning("console", strPath + " cannot be read as a bitmap; the built-in picture is shown");
        return;
    }
    const QImage image = m_dib.CreateBitmap();
    if (image.isNull())
        return;
    m_fromFile = QPixmap::fromImage(WhiteToTransparent(image));
    // Set last, so every earlier return leaves Picture() on the built-in logo.
    m_bFromFile = true;
}

// ---- CCaptionWnd ----

CCaptionWnd::CCaptionWnd(const std::string& strHomeFolder, QWidget* pParent)
    : QWidget(pParent), m_strTitle(QString::fromUtf8(LoadResString(kStrAppTitle))),
      m_logo(strHomeFolder.empty() ? std::string() : strHomeFolder + "logo.bmp") {
    setFocusPolicy(Qt::NoFocus);
}

bool CCaptionWnd::Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId) {
    return CreatePanelWindow(this, rc, pParent, nId);
}

void CCaptionWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(textcolours::kCaptionFill));
    painter.setFont(PanelFont(font(), 13));
    painter.setPen(QColor(textcolours::kCaptionText));
    // The logo ends at x = 64 (4 + 60), so starting at 70 leaves a gap of 6 pixels.
    painter.drawText(rect().adjusted(70, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_strTitle);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The picture is stretched to 60 x 20 whatever its proportions; the built-in 231 x 52 logo is
    // narrowed more than it is flattened.
    painter.drawPixmap(QRect(4, 4, 60, 20), m_logo.Picture());
}

// ---- CLogoWnd ----

CLogoWnd::CLogoWnd(const std::string& strHomeFolder, QWidget* pParent)
    : QWidget(pParent), m_background(LoadResBitmap(IDB_PANEL_TEXTURE)),
      m_logo(strHomeFolder.empty() ? std::string() : strHomeFolder + "logo2.bmp") {
    setFocusPolicy(Qt::NoFocus);
}

bool CLogoWnd::Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId) {
    return CreatePanelWindow(this, rc, pParent, nId);
}

void CLogoWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTiledBackground(painter, m_background, size());
    const QPixmap& logo = m_logo.Picture();
    // Drawn unscaled and centred vertically: a 52-pixel logo in a 62-pixel panel starts at y = 5.
    // A taller logo gets a negative y and is cropped at top and bottom.
    painter.drawPixmap(0, (height() - logo.height()) / 2, logo);
}

// ---- CMidInfoWnd ----

CMidInfoWnd::CMidInfoWnd(QWidget* pParent)
    : QWidget(pParent), m_strTitle(QString::fromUtf8(LoadResString(kStrCurrentJob))) {
    setFocusPolicy(Qt::NoFocus);
}

bool CMidInfoWnd::Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId) {
    return CreatePanelWindow(this, rc, pParent, nId);
}

void CMidInfoWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(textcolours::kMidBandFill));
    painter.setFont(PanelFont(font(), 13));
    painter.setPen(QColor(textcolours::kMidBandText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_strTitle);
}
