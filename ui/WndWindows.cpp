#include "WndWindows.h"

#include <QLineEdit>

#include "NvBitmapButton.h"

// The window id is kept as a property, so bars and tests can find a control's window by id.
static const char* const kIdProperty = "vantrelControlId";

CWndFactory::CWndFactory() {
    Register(
        CWndButton::kTypeName, [] { return std::make_unique<CWndBitmapButtonObject>(); },
        [] { return std::make_unique<CWndButton>(); });
    Register(
        CWndTextBox::kTypeName, [] { return std::make_unique<CWndEditObject>(); },
        [] { return std::make_unique<CWndTextBox>(); });
}

// ---- CWndWidgetObject ----

CWndWidgetObject::~CWndWidgetObject() {
    delete m_pWidget.data();
}

bool CWndWidgetObject::Adopt(QWidget* pWidget, const WndRect& rc, std::uint32_t nId) {
    pWidget->setProperty(kIdProperty, static_cast<uint>(nId));
    pWidget->setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
    pWidget->show();
    m_pWidget = pWidget;
    return true;
}

WndRect CWndWidgetObject::GetWindowRect() const {
    if (!m_pWidget)
        return {};
    const QRect rc = m_pWidget->geometry();
    return {rc.x(), rc.y(), rc.x() + rc.width(), rc.y() + rc.height()};
}

void CWndWidgetObject::MoveWindow(const WndRect& rc) {
    if (m_pWidget)
        m_pWidget->setGeometry(rc.left, rc.top, std::max(0, rc.Width()), std::max(0, rc.Height()));
}

WndSize CWndWidgetObject::GetClientSize() const {
    return m_pWidget ? WndSize{m_pWidget->width(), m_pWidget->height()} : WndSize{};
}

// Own state only: a child of a disabled or hidden bar keeps what its control says.
bool CWndWidgetObject::IsEnabled() const {
    return m_pWidget && !m_pWidget->testAttribute(Qt::WA_Disabled);
}

void CWndWidgetObject::SetEnabled(bool bEnabled) {
    if (m_pWidget)
        m_pWidget->setEnabled(bEnabled);
}

bool CWndWidgetObject::IsVisible() const {
    return m_pWidget && !m_pWidget->isHidden();
}

void CWndWidgetObject::SetVisible(bool bVisible) {
    if (m_pWidget)
        m_pWidget->setVisible(bVisible);
}

void CWndWidgetObject::SendToBottom() {
    if (m_pWidget)
        m_pWidget->lower();
}

// ---- CWndBitmapButtonObject ----

bool CWndBitmapButtonObject::Create(IWndOwner* pOwner, const WndRect& rc, std::uint32_t nId) {
    QWidget* pParent = pOwner ? pOwner->OwnerWidget() : nullptr;
    if (!pParent || m_pWidget)
        return false;
    auto* pButton = new CNvBitmapButton(pParent);
    // The owner handed in is the container, which deletes its windows before it goes.
    QObject::connect(pButton, &QAbstractButton::clicked, pButton,
                     [pOwner, nId] { pOwner->RouteCommand(nId, 0, nullptr, nullptr); });
    return Adopt(pButton, rc, nId);
}

CNvBitmapButton* CWndBitmapButtonObject::Button() const {
    return static_cast<CNvBitmapButton*>(m_pWidget.data());
}

void CWndBitmapButtonObject::SetBitmaps(int nNormal, int nHover, int nPressed, int nDisabled) {
    if (CNvBitmapButton* pButton = Button())
        pButton->SetBitmaps(nNormal, nHover, nPressed, nDisabled);
}

void CWndBitmapButtonObject::SizeToBitmap() {
    if (CNvBitmapButton* pButton = Button())
        pButton->SizeToBitmap();
}

// ---- CWndEditObject ----

bool CWndEditObject::Create(IWndOwner* pOwner, const WndRect& rc, std::uint32_t nId) {
    QWidget* pParent = pOwner ? pOwner->OwnerWidget() : nullptr;
    if (!pParent || m_pWidget)
        return false;
    auto* pEdit = new QLineEdit(pParent);
    pEdit->setFrame(true);
    return Adopt(pEdit, rc, nId);
}

QLineEdit* CWndEditObject::Edit() const {
    return static_cast<QLineEdit*>(m_pWidget.data());
}

std::string CWndEditObject::GetText() const {
    QLineEdit* pEdit = Edit();
    return pEdit ? pEdit->text().toStdString() : std::string();
}

void CWndEditObject::SetText(const std::string& strText) {
    if (QLineEdit* pEdit = Edit()) {
        pEdit->setText(QString::fromStdString(strText));
        // setText leaves the cursor at the end and scrolls a long text (the status texts end in
        // blanks) to its tail; a field shows its beginning.
        pEdit->setCursorPosition(0);
    }
}

bool CWndEditObject::IsReadOnly() const {
    QLineEdit* pEdit = Edit();
    return pEdit && pEdit->isReadOnly();
}

void CWndEditObject::SetReadOnly(bool bReadOnly) {
    if (QLineEdit* pEdit = Edit())
        pEdit->setReadOnly(bReadOnly);
}
