/*
 * Implements the bars that hold logical controls and arrange them. Create must come first, because
 * it makes the container through which adding, layout and command routing work; until then those
 * calls do nothing or return null or false. Both AddControl and a resize end in Layout, which
 * gives the control list to the subclass's LayoutControls. There Boxes reduces the controls to ids
 * and sizes, a layout function returns one optional place per control, and the controls that got a
 * place are moved.
 */
#include "ControlWnd.h"

#include <QPainter>

#include "ButtonFaces.h"

namespace {
// The fixed panels and the tab control store their ids under the same property name, so a rename
// has to cover them too.
const char* const kIdProperty = "vantrelControlId";

void DisableAllBut(CWndContainer* pContainer) {
    // The container is null until Create has run; there is nothing to disable then.
    if (!pContainer)
        return;
    for (CWndControl* pControl : pContainer->GetControls())
        if (pControl->GetID() != kCmdExit && pControl->GetID() != kCmdMinimise)
            pControl->Enable(false);
}
} // namespace

void PaintTiledBackground(QPainter& painter, const QPixmap& tile, QSize client) {
    if (tile.isNull())
        return;
    // Copy i starts at i * w, so a tile 19 wide is drawn at x = 0, 19, 38 and so on. The null
    // check above also keeps a width of 0 away from TileCount.
    const int w = tile.width();
    const int n = TileCount(client.width(), w);
    for (int i = 0; i < n; ++i)
        painter.drawPixmap(QRect(i * w, 0, w, client.height()), tile);
}

// ---- CControlWnd ----

CControlWnd::CControlWnd(QWidget* pParent) : QWidget(pParent) {
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}

CControlWnd::~CControlWnd() {
    // Take the bar away as owner first: nothing routes into a half-destroyed bar.
    if (m_pContainer)
        m_pContainer->SetOwner(nullptr);
    m_pContainer.reset();
}

bool CControlWnd::Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId) {
    // A second call is refused before anything changes, since a new container would replace the
    // one that already holds the controls.
    if (m_pContainer)
        return false;
    if (pParent != parentWidget())
        setParent(pParent);
    m_nCtrlId = nId;
    setProperty(kIdProperty, static_cast<uint>(nId));
    setGeometry(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height()));
    m_pContainer = std::make_unique<CWndContainer>();
    m_pContainer->SetOwner(this);
    show();
    return true;
}

// Ownership passes in with the call: without a container the control is destroyed on return. The
// pointer returned is only for access and must not be deleted by the caller.
CWndControl* CControlWnd::AddControl(std::unique_ptr<CWndControl> pControl) {
    if (!m_pContainer)
        return nullptr;
    CWndControl* pAdded = m_pContainer->AddControl(std::move(pControl));
    // A control added after the last resize still gets its place.
    if (pAdded)
        Layout();
    return pAdded;
}

void CControlWnd::UpdateAll() {
    if (m_pContainer)
        m_pContainer->UpdateAll();
}

void CControlWnd::Layout() {
    // A resize event can arrive before Create has made the container.
    if (!m_pContainer)
        return;
    // This is a copy of the list, so the span handed to LayoutControls stays valid even if the
    // container's own list changes meanwhile.
    const std::vector<CWndControl*> controls = m_pContainer->GetControls();
    LayoutControls(controls);
}

void CControlWnd::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    Layout();
}

// A control without a window still gets an entry, with a default size, so that box i belongs to
// controls[i]. The LayoutControls methods depend on this when they match results by index.
std::vector<BarControlBox> CControlWnd::Boxes(std::span<CWndControl* const> controls) {
    std::vector<BarControlBox> boxes;
    boxes.reserve(controls.size());
    for (CWndControl* pControl : controls) {
        IWndObject* pWindow = pControl->GetWindow();
        const bool bHasWindow = pWindow && pWindow->HasWindow();
        boxes.push_back({pControl->GetID(), bHasWindow, bHasWindow ? pWindow->GetClientSize() : WndSize{}});
    }
    return boxes;
}

bool CControlWnd::RouteCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) {
    return m_pContainer && m_pContainer->OnCmdMsg(nId, nCode, pExtra, pHandlerInfo);
}

// ---- CToolBarWnd ----

CToolBarWnd::CToolBarWnd(QWidget* pParent) : CControlWnd(pParent) {}

void CToolBarWnd::SetBackground(const QPixmap& background) {
    m_background = background;
    update();
}

void CToolBarWnd::DisableAllButtons() {
    DisableAllBut(GetContainer());
}

void CToolBarWnd::LayoutControls(std::span<CWndControl* const> controls) {
    const std::vector<std::optional<WndPoint>> positions =
        LayoutToolBar(Boxes(controls), WndSize{width(), height()});
    // An empty result means the layout gave this control no place, and it stays where it is.
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (positions[i])
            controls[i]->SetPosition(*positions[i]);
}

void CToolBarWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTiledBackground(painter, m_background, size());
}

// ---- CLeftToolBarWnd ----

CLeftToolBarWnd::CLeftToolBarWnd(QWidget* pParent)
    : CControlWnd(pParent), m_background(LoadResBitmap(IDB_PANEL_TEXTURE)) {}

void CLeftToolBarWnd::DisableAllButtons() {
    DisableAllBut(GetContainer());
}

void CLeftToolBarWnd::LayoutControls(std::span<CWndControl* const> controls) {
    // Only the width is passed: the height of the bar has no influence on where the buttons go.
    const std::vector<std::optional<WndPoint>> positions = LayoutLeftToolBar(Boxes(controls), width());
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (positions[i])
            controls[i]->SetPosition(*positions[i]);
}

void CLeftToolBarWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintTiledBackground(painter, m_background, size());
}

// ---- CStatusBarWnd ----

CStatusBarWnd::CStatusBarWnd(QWidget* pParent) : CControlWnd(pParent) {
    // Its fields are disabled so that they take no input, but they are read all day: their text
    // keeps a strong contrast instead of the faint grey of a disabled field.
    setStyleSheet("QLineEdit:disabled { color: #202020; background: #efefef; border: 1px solid #8a8a8a; }");
}

void CStatusBarWnd::SetItemText(std::uint32_t nId, const std::string& strText) {
    if (!GetContainer())
        return;
    // The loop runs on after a match, so several boxes with the same id all change. A control of
    // another type with that id is skipped by the cast.
    for (CWndControl* pControl : GetContainer()->GetControls())
        if (auto* pTextBox = dynamic_cast<CWndTextBox*>(pControl); pTextBox && pControl->GetID() == nId)
            pTextBox->SetText(strText);
}

void CStatusBarWnd::LayoutControls(std::span<CWndControl* const> controls) {
    const std::vector<std::optional<WndRect>> fields =
        LayoutStatusBar(Boxes(controls), WndSize{width(), height()});
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (fields[i]) {
            // Unlike the tool bars, which only move their buttons, the status bar also sets the
            // size, because the width of a field follows from the width of the bar.
            controls[i]->SetPosition({fields[i]->left, fields[i]->top});
            controls[i]->SetSize({fields[i]->Width(), fields[i]->Height()});
        }
}

void CStatusBarWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(127, 127, 127));
}
