#pragma once
// The preview pane of the main window: the selected job's picture with the print progress
// line across it, "创建预示中" while the picture is being made, or nothing.
#include <QFrame>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>

#include "Dib.h"
#include "IDrawJobHandle.h"
#include "WindowCallGate.h"

class CJobPreviewWnd : public QWidget, public IDrawJobHandle {
public:
    // The menu-bar height u of the layout.
    static constexpr int kMenuBarHeight = 20;

    explicit CJobPreviewWnd(QWidget* pParent = nullptr);
    ~CJobPreviewWnd() override;

    // Any thread: a call from another thread is run on the window thread while the caller
    // waits, so the picture never changes under a paint.
    void SetPrintProgress(float fFraction) override;
    bool ShowPreviewBitmap(const char* pszBitmapPath) override;
    bool SetSelectionCount(int nCount) override;

    const std::string& CurrentBitmapPath() const { return m_strBitmapPath; }
    bool HasPicture() const { return !m_imgPicture.isNull(); }
    float PrintProgress() const { return m_fPrintProgress; }
    int SelectionCount() const { return m_nSelectionCount; }
    int AnimationStep() const { return m_nAnimationStep; }
    QFrame* FrameChild() const { return m_pFrame; }

protected:
    void resizeEvent(QResizeEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    bool ShowPreviewBitmapHere(const std::string& strPath, bool bNull);
    void OnTimer();

    QFrame* m_pFrame = nullptr;
    std::string m_strBitmapPath;
    CDib m_dibPicture;
    QImage m_imgPicture; // m_dibPicture made drawable, null when it holds none
    float m_fPrintProgress = 0.0f;
    int m_nSelectionCount = 0;
    int m_nAnimationStep = 0;
    QTimer m_timer1;
    CWindowCallGate m_gate;
};
