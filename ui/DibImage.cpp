// The window side of CDib: drawing, the "Read error" message and writing QImages as BMP.
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <mutex>

#include "Dib.h"

namespace {
std::mutex g_hookMutex;
std::function<void(const char*)> g_messageHook;
} // namespace

void SetDibMessageHook(std::function<void(const char* pszText)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_messageHook = std::move(hook);
}

void ShowDibMessage(const char* pszText) {
    {
        std::lock_guard lock(g_hookMutex);
        if (g_messageHook) {
            g_messageHook(pszText);
            return;
        }
    }
    QCoreApplication* pApp = QCoreApplication::instance();
    if (qobject_cast<QApplication*>(pApp) == nullptr)
        return; // no window system: nobody to tell
    const QString strText = QString::fromUtf8(pszText);
    auto show = [strText] { QMessageBox::warning(nullptr, QString(), strText); };
    if (QThread::currentThread() == pApp->thread())
        show();
    else // a worker waits until the operator has closed the box
        QMetaObject::invokeMethod(pApp, show, Qt::BlockingQueuedConnection);
}

QImage CDib::CreateBitmap() const {
    if (!CanDecode())
        return {};
    const DibSize size = GetDimensions();
    QImage image(size.cx, size.cy, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < size.cy; ++y) {
        auto* pLine = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        if (!DecodeRow(y, pLine))
            std::fill(pLine, pLine + size.cx, 0xFF000000u); // not in the file: black
    }
    return image;
}

Status SaveImageAsBmp24(const QImage& image, const std::string& strPath) {
    if (image.isNull())
        return Status::Fail("no picture to write");
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    return WriteBmp24(strPath, rgb.width(), rgb.height(), rgb.constBits(), std::size_t(rgb.bytesPerLine()));
}
