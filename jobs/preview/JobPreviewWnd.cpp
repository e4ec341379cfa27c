/*
 * Draws the preview pane from a few members that are changed on the window thread only: setters
 * called elsewhere go through m_gate first. ShowPreviewBitmap loads the file into m_dibPicture and
 * m_imgPicture, and paintEvent draws that image with the progress line, or an animated text when
 * there is none and exactly one job is selected. resizeEvent places the frame child, whose
 * geometry paintEvent uses as the picture area. A timer that re-arms itself keeps the animation
 * going.
 */
#include "JobPreviewWnd.h"

#include <QPainter>
#include <QResizeEvent>
#include <QThread>
#include <cstdio>

#include "PreviewGeometry.h"
#include "PreviewPicture.h"
#include "StringIds.h"
#include "StringTable.h"

namespace {
constexpr int kTimerMs = 500;
}

CJobPreviewWnd::CJobPreviewWnd(QWidget* pParent) : QWidget(pParent), m_gate(this) {
    setCursor(Qt::ArrowCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(pal);

    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(); });
    m_timer1.start(kTimerMs);

    // Marks the picture area; it draws only its own etched border.
    m_pFrame = new QFrame(this);
    m_pFrame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Mouse events over the frame go to the pane beneath it.
    m_pFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Empty until the first resizeEvent gives it its place.
    m_pFrame->setGeometry(0, 0, 0, 0);
    m_pFrame->show();
}

// The frame is not deleted here: as a child widget it goes with the QWidget base.
CJobPreviewWnd::~CJobPreviewWnd() {
    // Callers from other threads are let go before the picture goes.
    m_gate.Close();
    m_timer1.stop();
    m_imgPicture = QImage();
    m_dibPicture.Empty();
    m_nSelectionCount = 0;
}

void CJobPreviewWnd::SetPrintProgress(float fFraction) {
    if (QThread::currentThread() != thread()) {
        // The nested call runs on the window thread, so it passes the test above and sets the
        // value. Capturing by reference works because the caller waits.
        m_gate.Call([&] { SetPrintProgress(fFraction); });
        return;
    }
    m_fPrintProgress = fFraction;
    update(QRect(0, 0, m_pFrame->width(), m_pFrame->height()));
}

bool CJobPreviewWnd::ShowPreviewBitmap(const char* pszBitmapPath) {
    // Null is kept apart from an empty path, because a std::string cannot be built from a null
    // pointer.
    const bool bNull = pszBitmapPath == nullptr;
    const std::string strPath = bNull ? std::string() : std::string(pszBitmapPath);
    if (QThread::currentThread() != thread()) {
        bool bOpened = false;
        m_gate.Call([&] { bOpened = ShowPreviewBitmapHere(strPath, bNull); });
        return bOpened;
    }
    return ShowPreviewBitmapHere(strPath, bNull);
}

// The result tells whether the file could be opened, not whether it held a picture: a file that
// fails to read gives true, while HasPicture is false.
bool CJobPreviewWnd::ShowPreviewBitmapHere(const std::string& strPath, bool bNull) {
    m_strBitmapPath = strPath;
    // The old picture goes first: a paint while "Read error" is shown must not use it.
    m_imgPicture = QImage();
    std::FILE* pFile = bNull ? nullptr : std::fopen(strPath.c_str(), "rb");
    const bool bOpened = pFile != nullptr;
    if (bOpened) {
        if (m_dibPicture.Read(pFile))
            m_imgPicture = m_dibPicture.CreateBitmap();
        else
            m_dibPicture.Empty();
        std::fclose(pFile);
    } else {
        m_dibPicture.Empty();
    }
    update();
    return bOpened;
}

// Asks for no repaint itself; with a count of 1 the next timer tick, within about half a second,
// repaints the whole pane.
bool CJobPreviewWnd::SetSelectionCount(int nCount) {
    if (QThread::currentThread() != thread()) {
        m_gate.Call([&] { SetSelectionCount(nCount); });
        return true;
    }
    m_nSelectionCount = nCount;
    return true;
}

void CJobPreviewWnd::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    if (m_pFrame) {
        update();
        const PreviewRect r = PreviewFrameRect(width(), height(), kMenuBarHeight);
        m_pFrame->setGeometry(r.nX, r.nY, r.nW, r.nH);
    }
    update();
}

void CJobPreviewWnd::paintEvent(QPaintEvent*) {
    // Qt widgets are double-buffered: this painter draws off-screen and the result is shown
    // in one piece.
    QPainter painter(this);
    const QPalette& pal = palette();
    const int u = kMenuBarHeight;
    painter.fillRect(rect(), pal.color(QPalette::Button));
    painter.setPen(pal.color(QPalette::Dark));
    // A dark line at y = 20 with a light one at y = 21 below it looks like an engraved groove.
    painter.drawLine(0, u, width() - 1, u);
    painter.setPen(pal.color(QPalette::Base));
    painter.drawLine(0, u + 1, width() - 1, u + 1);

    painter.setFont(font());
    painter.setPen(pal.color(QPalette::ButtonText));
    const QRect rectText(0, 0, width(), height());
    painter.drawText(rectText.translated(u / 2, u / 4), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromUtf8(LoadResString(kStrPreview)));

    const int nAreaW = m_pFrame->width();
    const int nAreaH = m_pFrame->height();
    if (!m_imgPicture.isNull()) {
        const PreviewRect fit =
            FitPreviewPicture(m_imgPicture.width(), m_imgPicture.height(), nAreaW, nAreaH);
        // The line goes into a separate image, and the next paint starts from m_imgPicture again
        // with the fraction of that moment.
        const QImage copy = PictureWithProgressLine(m_imgPicture, m_fPrintProgress);

        const QRect frame = m_pFrame->geometry();
        // Dark on the top and left, light on the bottom and right makes the area look sunken. The
        // light lines come last and take the two shared corners.
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawLine(frame.topLeft(), frame.topRight());
        painter.drawLine(frame.topLeft(), frame.bottomLeft());
        painter.setPen(pal.color(QPalette::Base));
        painter.drawLine(frame.bottomLeft(), frame.bottomRight());
        painter.drawLine(frame.topRight(), frame.bottomRight());

        // The row is counted in the unscaled picture, hence m_imgPicture's height and not fit.nH.
        const QImage stretched =
            StretchPicture(copy, fit.nW, fit.nH, ProgressLineRow(m_imgPicture.height(), m_fPrintProgress));
        if (!stretched.isNull())
            painter.drawImage(QPoint(frame.left() + fit.nX, frame.top() + fit.nY), stretched);
    } else {
        std::string strText;
        if (m_nSelectionCount == 1) {
            strText = CreatingPreviewText(m_nAnimationStep);
            // Each paint without a picture moves the animation on, so a resize or a progress
            // update advances it as well as the timer.
            ++m_nAnimationStep;
        }
        // In an area of 400 by 300 the text starts at x = 400 / 2 - 100 = 100 and y = 150.
        if (!strText.empty())
            painter.drawText(rectText.translated(nAreaW / 2 - 100, nAreaH / 2), Qt::AlignLeft | Qt::AlignTop,
                             QString::fromStdString(strText));
    }
}

void CJobPreviewWnd::OnTimer() {
    m_timer1.stop();
    // Only the waiting text needs the whole pane. Otherwise the lower right corner is enough: in a
    // pane of 400 by 300 that is x from 300 and y from 225.
    if (m_nSelectionCount == 1)
        update();
    else
        update(QRect(QPoint(width() - width() / 4, 3 * height() / 4), QPoint(width() - 1, height() - 1)));
    // Being single-shot, the timer stops unless it is started again here.
    m_timer1.start(kTimerMs);
}
