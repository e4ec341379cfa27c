#pragma once
// A push button drawn from four pictures: normal, hover, pressed and disabled. A missing face
// draws nothing; a disabled button without a disabled picture looks as if enabled.
#include <QAbstractButton>
#include <QPixmap>

class CNvBitmapButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Face { None, Normal, Hover, Pressed, Disabled };
    using FaceLoader = QPixmap (*)(int nResourceId);

    explicit CNvBitmapButton(QWidget* pParent = nullptr);

    // Drops the old pictures and loads the four by resource id (0 or unknown: no picture).
    void SetBitmaps(int nNormal, int nHover, int nPressed, int nDisabled);
    void SetFaces(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed,
                  const QPixmap& disabled);
    // Resizes to the normal picture without moving; nothing without one.
    void SizeToBitmap();

    // The face the next paint draws (None when that picture is missing).
    Face CurrentFace() const;
    bool IsMouseOutside() const { return m_bMouseOutside; }
    bool IsPressed() const { return m_bPressed; }

    // Where SetBitmaps gets its pictures; null restores LoadButtonFace.
    static void SetFaceLoader(FaceLoader pfnLoader);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void keyReleaseEvent(QKeyEvent* pEvent) override;
    bool focusNextPrevChild(bool bNext) override;

private:
    const QPixmap* FacePixmap() const;

    QPixmap m_normal;
    QPixmap m_hover;
    QPixmap m_pressed;
    QPixmap m_disabled;
    bool m_bMouseOutside = true;
    bool m_bPressed = false;
};
