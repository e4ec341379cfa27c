/*
 * Keeps the state of tool-bar controls in logical objects and pushes it to child windows behind
 * IWndObject. Setters such as Enable store the value and call the virtual Refresh, which does
 * nothing until a live window exists, so a control can be set up before its window is created.
 * AddControl gets the window object from the factory by type name, creates the window and fills
 * the name and id tables. A click comes in through RouteCommand, and OnCmdMsg finds the control by
 * id and lets it fire its handlers; UpdateAll uses the same id table for the update pass.
 */
#include "WndControl.h"

#include <algorithm>

// ---- CWndControl ----

void CWndControl::Enable(bool bEnabled) {
    m_bEnabled = bEnabled;
    Refresh();
}

void CWndControl::SetPosition(WndPoint pt) {
    m_ptPosition = pt;
    Refresh();
}

void CWndControl::SetSize(WndSize size) {
    m_size = size;
    Refresh();
}

void CWndControl::SetVisible(bool bVisible) {
    m_bVisible = bVisible;
    Refresh();
}

void CWndControl::SetReadOnly(bool bReadOnly) {
    m_bReadOnly = bReadOnly;
    Refresh();
}

WndRect CWndControl::GetRect() const {
    return {m_ptPosition.x, m_ptPosition.y, m_ptPosition.x + m_size.cx, m_ptPosition.y + m_size.cy};
}

void CWndControl::AddHandler(IWndEventHandler* pHandler) {
    if (!pHandler || std::find(m_handlers.begin(), m_handlers.end(), pHandler) != m_handlers.end())
        return;
    m_handlers.push_back(pHandler);
}

void CWndControl::FireEvent(const WndEvent& event, bool bUpdate) {
    // A handler may register further handlers while it runs; walk a copy.
    const std::vector<IWndEventHandler*> handlers = m_handlers;
    for (IWndEventHandler* pHandler : handlers) {
        // An update goes to the whole list, whatever bRefused says; only a click can be cut short.
        // The handlers share one event record, so a refusal is seen right after the call that set
        // it.
        if (bUpdate) {
            pHandler->OnControlUpdate(event);
        } else {
            pHandler->OnControlEvent(event);
            if (event.bRefused)
                break;
        }
    }
}

// Callers check HasLiveWindow first, since m_pWindow is used here unchecked. Values are compared
// before they are set, so an unchanged window is left alone. Visibility is handled by each Refresh
// after this call.
void CWndControl::RefreshCommon() {
    const WndRect rc = GetRect();
    if (m_pWindow->GetWindowRect() != rc)
        m_pWindow->MoveWindow(rc);
    if (m_pWindow->IsEnabled() != m_bEnabled)
        m_pWindow->SetEnabled(m_bEnabled);
}

// ---- CWndButton ----

void CWndButton::SetBitmapIds(int nNormal, int nHover, int nPressed, int nDisabled) {
    // Only stored here. CreateWindowFor hands the ids to the window, and Refresh does not, so a
    // later change does not reach an existing window.
    m_nNormalId = nNormal;
    m_nHoverId = nHover;
    m_nPressedId = nPressed;
    m_nDisabledId = nDisabled;
}

bool CWndButton::CreateWindowFor(IWndOwner* pParent) {
    if (!m_pWindow || !m_pWindow->Create(pParent, GetRect(), m_nId))
        return false;
    // The order matters: the pictures give the window its size, and that size is then stored in
    // the control. Without the last step the next Refresh would move the window back to the old
    // m_size, which is 0 by 0 unless it was set.
    m_pWindow->SetBitmaps(m_nNormalId, m_nHoverId, m_nPressedId, m_nDisabledId);
    m_pWindow->SizeToBitmap();
    SetSize(m_pWindow->GetClientSize());
    return true;
}

void CWndButton::Refresh() {
    if (!HasLiveWindow())
        return;
    RefreshCommon();
    if (m_pWindow->IsVisible() != m_bVisible)
        m_pWindow->SetVisible(m_bVisible);
}

bool CWndButton::OnCommand(std::uint32_t nId, int nCode, void*, void*) {
    // Code 0 is a click; other notification codes are declined, so the caller gets false for them.
    if (!HasLiveWindow() || nId != m_nId || nCode != 0)
        return false;
    // The command counts as handled even when a handler refused the click or there are no
    // handlers.
    FireEvent(WndEvent{this}, false);
    return true;
}

void CWndButton::OnUpdate(std::uint32_t nId) {
    if (HasLiveWindow() && nId == m_nId)
        FireEvent(WndEvent{this}, true);
}

// ---- CWndTextBox ----

void CWndTextBox::SetText(std::string strText) {
    m_strText = std::move(strText);
    Refresh();
}

bool CWndTextBox::CreateWindowFor(IWndOwner* pParent) {
    if (!m_pWindow || !m_pWindow->Create(pParent, GetRect(), m_nId))
        return false;
    m_pWindow->SetReadOnly(m_bReadOnly);
    m_pWindow->SetText(m_strText);
    return true;
}

void CWndTextBox::Refresh() {
    if (!HasLiveWindow())
        return;
    RefreshCommon();
    if (m_pWindow->IsReadOnly() != m_bReadOnly)
        m_pWindow->SetReadOnly(m_bReadOnly);
    // The control's text wins: whatever differs in the window is replaced, and nothing in this
    // class copies the window's text back to m_strText.
    if (m_pWindow->GetText() != m_strText)
        m_pWindow->SetText(m_strText);
    if (m_pWindow->IsVisible() != m_bVisible)
        m_pWindow->SetVisible(m_bVisible);
}

bool CWndTextBox::OnCommand(std::uint32_t, int, void*, void*) {
    return false;
}

void CWndTextBox::OnUpdate(std::uint32_t) {}

// ---- CWndFactory ----
// The default constructor, which registers the Qt windows, is in ui/WndWindows.cpp.

bool CWndFactory::Register(const std::string& strTypeName, WindowCreator fnWindow, ControlCreator fnControl) {
    // The first registration of a name stays. Since neither creator can be empty in the table, the
    // two Create functions call them without a check.
    if (strTypeName.empty() || !fnWindow || !fnControl || m_creators.count(strTypeName))
        return false;
    m_creators.emplace(strTypeName, std::make_pair(std::move(fnWindow), std::move(fnControl)));
    return true;
}

bool CWndFactory::IsRegistered(const std::string& strTypeName) const {
    return m_creators.count(strTypeName) != 0;
}

std::unique_ptr<CWndControl> CWndFactory::CreateControl(const std::string& strTypeName) const {
    auto it = m_creators.find(strTypeName);
    return it == m_creators.end() ? nullptr : it->second.second();
}

std::unique_ptr<IWndObject> CWndFactory::CreateWindowObject(const std::string& strTypeName) const {
    auto it = m_creators.find(strTypeName);
    return it == m_creators.end() ? nullptr : it->second.first();
}

// ---- CWndContainer ----

CWndContainer::CWndContainer() : m_pFactory(std::make_unique<CWndFactory>()) {}

CWndContainer::CWndContainer(std::unique_ptr<CWndFactory> pFactory)
    : m_pFactory(pFactory ? std::move(pFactory) : std::make_unique<CWndFactory>()) {}

CWndContainer::~CWndContainer() {
    // The tables point into the list; clear them before anything they name goes.
    m_byId.clear();
    m_byName.clear();
    for (Entry& entry : m_controls) {
        // The control lets go of its window pointer before the window is deleted, so it never
        // holds a dangling one while it is destroyed.
        entry.pControl->SetWindow(nullptr);
        entry.pWindow.reset();
        entry.pControl.reset();
    }
    m_controls.clear();
    m_pFactory.reset();
}

// The two kinds of owner exclude each other: setting one clears the other, even when the new one
// is null.
void CWndContainer::SetOwner(IWndOwner* pOwner) {
    m_pOwner = pOwner;
    m_pOwnerWidget = nullptr;
}

void CWndContainer::SetOwnerWidget(QWidget* pWidget) {
    m_pOwner = nullptr;
    m_pOwnerWidget = pWidget;
}

QWidget* CWndContainer::OwnerWidget() {
    return m_pOwner ? m_pOwner->OwnerWidget() : m_pOwnerWidget;
}

bool CWndContainer::RouteCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) {
    // The owner is asked first and may pass the command back through OnCmdMsg, which looks only in
    // the id table and so does not come back here.
    if (m_pOwner)
        return m_pOwner->RouteCommand(nId, nCode, pExtra, pHandlerInfo);
    if (m_pOwnerWidget)
        return OnCmdMsg(nId, nCode, pExtra, pHandlerInfo);
    // Taken away from its owner (the bar is going): no more commands.
    return false;
}

CWndControl* CWndContainer::AddControl(std::unique_ptr<CWndControl> pControl) {
    if (!pControl || pControl->GetTypeName().empty())
        return nullptr;
    // A control never lives here without a window object.
    std::unique_ptr<IWndObject> pWindow = m_pFactory->CreateWindowObject(pControl->GetTypeName());
    // A refused control is deleted on return, as pControl still owns it.
    if (!pWindow)
        return nullptr;

    // Taken before the move below empties pControl. The tables can keep this pointer, because a
    // growing m_controls moves the unique_ptrs and not the controls they own.
    CWndControl* pAdded = pControl.get();
    pAdded->SetWindow(pWindow.get());
    m_controls.push_back(Entry{std::move(pWindow), std::move(pControl)});
    if (!pAdded->GetName().empty())
        m_byName[pAdded->GetName()] = pAdded;
    // The window objects are handed this container as parent, so their commands pass through it
    // even after the bar has taken itself away.
    if (!pAdded->GetWindow()->HasWindow())
        pAdded->CreateWindowFor(this);
    // Id 0 means no entry, so such a control gets neither commands nor updates. The key is the id
    // at this moment; a later SetID does not move the entry. A control whose window could not be
    // created is entered too, but a button without a live window declines commands.
    if (pAdded->GetID() != 0)
        m_byId[pAdded->GetID()] = pAdded;
    // Create makes a visible window, so a control that was hidden or disabled beforehand gets that
    // state applied here.
    pAdded->Refresh();
    if (pAdded->GetWindow()->HasWindow())
        pAdded->GetWindow()->SendToBottom();
    return pAdded;
}

std::vector<CWndControl*> CWndContainer::GetControls() const {
    std::vector<CWndControl*> controls;
    controls.reserve(m_controls.size());
    for (const Entry& entry : m_controls)
        controls.push_back(entry.pControl.get());
    return controls;
}

CWndControl* CWndContainer::GetControl(std::uint32_t nId) const {
    auto it = m_byId.find(nId);
    return it == m_byId.end() ? nullptr : it->second;
}

CWndControl* CWndContainer::GetControlByName(const std::string& strName) const {
    auto it = m_byName.find(strName);
    return it == m_byName.end() ? nullptr : it->second;
}

bool CWndContainer::OnCmdMsg(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) {
    CWndControl* pControl = GetControl(nId);
    return pControl ? pControl->OnCommand(nId, nCode, pExtra, pHandlerInfo) : false;
}

void CWndContainer::UpdateAll() {
    // Handlers only change states here, never the table; still, walk a snapshot.
    std::vector<std::pair<std::uint32_t, CWndControl*>> entries(m_byId.begin(), m_byId.end());
    // The table key is passed on, and a button reacts only while it equals its own id.
    for (auto& [nId, pControl] : entries)
        pControl->OnUpdate(nId);
}
