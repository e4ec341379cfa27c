#include "NvBitmapButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ButtonFaces.h"

namespace {
CNvBitmapButton::FaceLoader g_pfnFaceLoader = nullptr;
}

CNvBitmapButton::CNvBitmapButton(QWidget* pParent) : QAbstractButton(pParent) {
    // Hover needs moves without a button held.
    setMouseTracking(true);
    // A click takes the focus, as a push button's does: a field being typed in is left (and
    // takes its value) before the command runs. Not in the tab order.
    setFocusPolicy(Qt::ClickFocus);
}

void CNvBitmapButton::SetFaceLoader(FaceLoader pfnLoader) {
    g_pfnFaceLoader = pfnLoader;
}

void CNvBitmapButton::SetBitmaps(int nNormal, int nHover, int nPressed, int nDisabled) {
    FaceLoader pfnLoad = g_pfnFaceLoader ? g_pfnFaceLoader : &LoadButtonFace;
    auto load = [pfnLoad](int nId) { return nId != 0 ? pfnLoad(nId) : QPixmap(); };
    SetFaces(load(nNormal), load(nHover), load(nPressed), load(nDisabled));
}

void CNvBitmapButton::SetFaces(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                               const QPixmap& disabled) {
    m_normal = normal;
    m_hover = hover;
    m_pressed = pressed;
    m_disabled = disabled;
    updateGeometry();
    update();
}

void CNvBitmapButton::SizeToBitmap() {
    if (!m_normal.isNull())
        resize(m_normal.deviceIndependentSize().toSize());
}

QSize CNvBitmapButton::sizeHint() const {
    return m_normal.isNull() ? QSize(0, 0) : m_normal.deviceIndependentSize().toSize();
}

CNvBitmapButton::Face CNvBitmapButton::CurrentFace() const {
    if (m_normal.isNull())
        return Face::None;
    if (!isEnabled() && !m_disabled.isNull())
        return Face::Disabled;
    // isDown() is true only while the button is held over the button, as the pressed face wants.
    if (m_bPressed && isDown())
        return m_pressed.isNull() ? Face::None : Face::Pressed;
    if (!m_bMouseOutside)
        return m_hover.isNull() ? Face::None : Face::Hover;
    return Face::Normal;
}

const QPixmap* CNvBitmapButton::FacePixmap() const {
    switch (CurrentFace()) {
    case Face::Normal:
        return &m_normal;
    case Face::Hover:
        return &m_hover;
    case Face::Pressed:
        return &m_pressed;
    case Face::Disabled:
        return &m_disabled;
    case Face::None:
        break;
    }
    return nullptr;
}

void CNvBitmapButton::paintEvent(QPaintEvent*) {
    // The background is never erased: a missing face leaves the bar showing through.
    if (const QPixmap* pFace = FacePixmap()) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), *pFace);
    }
}

void CNvBitmapButton::mousePressEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        m_bPressed = true;
    QAbstractButton::mousePressEvent(pEvent);
    update();
}

void CNvBitmapButton::mouseReleaseEvent(QMouseEvent* pEvent) {
    if (pEvent->button() == Qt::LeftButton)
        m_bPressed = false;
    // The click handler may delete this button (a bar being rebuilt); touch nothing after it.
    update();
    QAbstractButton::mouseReleaseEvent(pEvent);
}

void CNvBitmapButton::mouseMoveEvent(QMouseEvent* pEvent) {
    if (m_bMouseOutside && rect().contains(pEvent->position().toPoint())) {
        m_bMouseOutside = false;
        update();
    }
    QAbstractButton::mouseMoveEvent(pEvent);
}

void CNvBitmapButton::leaveEvent(QEvent* pEvent) {
    m_bMouseOutside = true;
    update();
    QAbstractButton::leaveEvent(pEvent);
}

bool CNvBitmapButton::focusNextPrevChild(bool bNext) {
    // Disabled while it had the focus (its command disabled it): the focus goes nowhere rather
    // than into the next field, which would act on a stray key or on its own later focus loss.
    if (!isEnabled())
        return false;
    return QAbstractButton::focusNextPrevChild(bNext);
}

// A tool-bar command (a print start among them) is never given by Space on a focused button.
void CNvBitmapButton::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Space || pEvent->key() == Qt::Key_Select) {
        pEvent->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(pEvent);
}

void CNvBitmapButton::keyReleaseEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Space || pEvent->key() == Qt::Key_Select) {
        pEvent->ignore();
        return;
    }
    QAbstractButton::keyReleaseEvent(pEvent);
}
