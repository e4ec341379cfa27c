#pragma once
// The bars of the main window: each owns a container of logical controls, lays them out on
// every resize and routes their commands (container first). They take no input themselves.
#include <QPixmap>
#include <QWidget>
#include <memory>
#include <string>

#include "PanelLayout.h"
#include "WndControl.h"

class CControlWnd : public QWidget, private IWndOwner {
    Q_OBJECT
public:
    explicit CControlWnd(QWidget* pParent = nullptr);
    ~CControlWnd() override;

    // Places the window under pParent at rc with child id nId and makes its container.
    // False when it was created before.
    bool Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId);
    std::uint32_t GetDlgCtrlID() const { return m_nCtrlId; }

    // Hands the control to the container, which creates its window as a child of this bar.
    // Returns the control, or null when it was refused or there is no container yet.
    CWndControl* AddControl(std::unique_ptr<CWndControl> pControl);
    void UpdateAll();
    CWndContainer* GetContainer() const { return m_pContainer.get(); }

    // Places the controls for the current size (runs on every resize).
    void Layout();

protected:
    virtual void LayoutControls(std::span<CWndControl* const> controls) = 0;
    void resizeEvent(QResizeEvent* pEvent) override;
    // The boxes of the controls as the layout arithmetic takes them.
    static std::vector<BarControlBox> Boxes(std::span<CWndControl* const> controls);

private:
    QWidget* OwnerWidget() override { return this; }
    bool RouteCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) override;

    std::unique_ptr<CWndContainer> m_pContainer;
    std::uint32_t m_nCtrlId = 0;
};

// Main and lower tool bar: ordinary buttons from the left, exit and minimise at the right.
class CToolBarWnd : public CControlWnd {
    Q_OBJECT
public:
    explicit CToolBarWnd(QWidget* pParent = nullptr);

    // The picture tiled across the bar; a null pixmap paints nothing of the bar's own.
    void SetBackground(const QPixmap& background);
    // Every control but exit (kCmdExit) and minimise (kCmdMinimise) disabled.
    void DisableAllButtons();

protected:
    void LayoutControls(std::span<CWndControl* const> controls) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QPixmap m_background;
};

// The left tool bar: buttons in rows of two on the panel texture.
class CLeftToolBarWnd : public CControlWnd {
    Q_OBJECT
public:
    explicit CLeftToolBarWnd(QWidget* pParent = nullptr);
    void DisableAllButtons();

protected:
    void LayoutControls(std::span<CWndControl* const> controls) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QPixmap m_background;
};

// The status bar: its text fields share the width evenly on a grey ground.
class CStatusBarWnd : public CControlWnd {
    Q_OBJECT
public:
    explicit CStatusBarWnd(QWidget* pParent = nullptr);
    // Every text box of the bar with id nId shows strText (UTF-8); no such field: nothing.
    void SetItemText(std::uint32_t nId, const std::string& strText);

protected:
    void LayoutControls(std::span<CWndControl* const> controls) override;
    void paintEvent(QPaintEvent* pEvent) override;
};

// Draws the bitmap across the client area: repeated along x, stretched to the full height.
void PaintTiledBackground(QPainter& painter, const QPixmap& tile, QSize client);
