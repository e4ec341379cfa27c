#pragma once
// The Qt windows behind the logical controls: a CNvBitmapButton for "NvBitmapButton" and a line
// edit for "TextBox". A click of the button becomes the owner's RouteCommand(id, 0, ...).
#include <QPointer>
#include <QWidget>

#include "WndControl.h"

class CNvBitmapButton;
class QLineEdit;

// What both window kinds share: the widget, kept by a guarded pointer because the parent widget
// may destroy it before the container goes.
class CWndWidgetObject : public IWndObject {
public:
    ~CWndWidgetObject() override;

    bool HasWindow() const override { return !m_pWidget.isNull(); }
    WndRect GetWindowRect() const override;
    void MoveWindow(const WndRect& rc) override;
    WndSize GetClientSize() const override;
    bool IsEnabled() const override;
    void SetEnabled(bool bEnabled) override;
    bool IsVisible() const override;
    void SetVisible(bool bVisible) override;
    void SendToBottom() override;
    QWidget* GetWidget() const override { return m_pWidget.data(); }

protected:
    // Places a freshly made widget; false (and the widget deleted) when there is nothing to place.
    bool Adopt(QWidget* pWidget, const WndRect& rc, std::uint32_t nId);

    QPointer<QWidget> m_pWidget;
};

class CWndBitmapButtonObject : public CWndWidgetObject {
public:
    bool Create(IWndOwner* pOwner, const WndRect& rc, std::uint32_t nId) override;
    void SetBitmaps(int nNormal, int nHover, int nPressed, int nDisabled) override;
    void SizeToBitmap() override;
    CNvBitmapButton* Button() const;
};

class CWndEditObject : public CWndWidgetObject {
public:
    bool Create(IWndOwner* pOwner, const WndRect& rc, std::uint32_t nId) override;
    std::string GetText() const override;
    void SetText(const std::string& strText) override;
    bool IsReadOnly() const override;
    void SetReadOnly(bool bReadOnly) override;
    QLineEdit* Edit() const;
};
