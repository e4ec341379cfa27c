#pragma once
// Logical controls of the tool bars: each carries an id, its state and an ordered list of event
// handlers, and drives one real child window through the narrow IWndObject interface. The
// container routes commands by id and runs the refresh pass. No Qt here: the Qt window objects
// live in ui/WndWindows.cpp, so the routing rules are tested with fake windows.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWidget;
class CWndControl;

struct WndPoint {
    int x = 0;
    int y = 0;
    bool operator==(const WndPoint&) const = default;
};

struct WndSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const WndSize&) const = default;
};

// Left and top inside, right and bottom one past the edge.
struct WndRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const WndRect&) const = default;
};

// The event record of a click or an update request.
struct WndEvent {
    CWndControl* pSender = nullptr;
    // A click handler that refuses the click sets this; the handlers after it are not called.
    mutable bool bRefused = false;
};

class IWndEventHandler {
public:
    // The sender was clicked.
    virtual void OnControlEvent(const WndEvent& event) = 0;
    // The handler may now set the sender's state (enable or disable it).
    virtual void OnControlUpdate(const WndEvent& event) = 0;

protected:
    virtual ~IWndEventHandler() = default;
};

// The window the controls are children of: where they sit and where their commands go.
class IWndOwner {
public:
    // The widget that parents the control windows; null when there is none.
    virtual QWidget* OwnerWidget() = 0;
    // A command from a child window (notification code 0 is a click).
    virtual bool RouteCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) = 0;

protected:
    virtual ~IWndOwner() = default;
};

// The real child window of a logical control, before and after it is created.
class IWndObject {
public:
    virtual ~IWndObject() = default;

    virtual bool HasWindow() const = 0;
    // Creates the window as a visible child of the owner at rc; its clicks go to the owner's
    // RouteCommand with nId. False when it cannot be created.
    virtual bool Create(IWndOwner* pOwner, const WndRect& rc, std::uint32_t nId) = 0;

    // In the parent's client coordinates.
    virtual WndRect GetWindowRect() const = 0;
    virtual void MoveWindow(const WndRect& rc) = 0;
    virtual WndSize GetClientSize() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual void SetEnabled(bool bEnabled) = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetVisible(bool bVisible) = 0;
    // Bottom of the sibling order, without moving, sizing or activating.
    virtual void SendToBottom() = 0;

    // Bitmap buttons only.
    virtual void SetBitmaps(int /*nNormal*/, int /*nHover*/, int /*nPressed*/, int /*nDisabled*/) {}
    virtual void SizeToBitmap() {}

    // Edit fields only; text is UTF-8.
    virtual std::string GetText() const { return {}; }
    virtual void SetText(const std::string& /*strText*/) {}
    virtual bool IsReadOnly() const { return false; }
    virtual void SetReadOnly(bool /*bReadOnly*/) {}

    // The Qt widget behind it, or null (fakes, not yet created).
    virtual QWidget* GetWidget() const { return nullptr; }
};

class CWndControl {
public:
    virtual ~CWndControl() = default;
    CWndControl(const CWndControl&) = delete;
    CWndControl& operator=(const CWndControl&) = delete;

    virtual bool CreateWindowFor(IWndOwner* pParent) = 0;
    // Brings the window in line with the control's state.
    virtual void Refresh() = 0;
    virtual bool OnCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) = 0;
    virtual void OnUpdate(std::uint32_t nId) = 0;

    void Enable(bool bEnabled);
    void SetPosition(WndPoint pt);
    void SetSize(WndSize size);
    void SetVisible(bool bVisible);
    WndRect GetRect() const;
    // Appends the handler unless it is already in the list; null is ignored.
    void AddHandler(IWndEventHandler* pHandler);
    // Every handler in list order: OnControlUpdate when bUpdate, else OnControlEvent until one
    // refuses the click.
    void FireEvent(const WndEvent& event, bool bUpdate);

    void SetWindow(IWndObject* pWindow) { m_pWindow = pWindow; }
    IWndObject* GetWindow() const { return m_pWindow; }
    std::uint32_t GetID() const { return m_nId; }
    void SetID(std::uint32_t nId) { m_nId = nId; }
    const std::string& GetName() const { return m_strName; }
    void SetName(std::string strName) { m_strName = std::move(strName); }
    const std::string& GetTypeName() const { return m_strTypeName; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsVisible() const { return m_bVisible; }
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetReadOnly(bool bReadOnly);
    WndPoint GetPosition() const { return m_ptPosition; }
    WndSize GetSize() const { return m_size; }
    const std::vector<IWndEventHandler*>& GetHandlers() const { return m_handlers; }

protected:
    explicit CWndControl(std::string strTypeName) : m_strTypeName(std::move(strTypeName)) {}
    bool HasLiveWindow() const { return m_pWindow && m_pWindow->HasWindow(); }
    // Position, size, enabled state and visibility of the window; the text box adds its own.
    void RefreshCommon();

    std::uint32_t m_nId = 0;
    IWndObject* m_pWindow = nullptr; // owned by the container
    bool m_bVisible = true;
    bool m_bEnabled = true;
    bool m_bReadOnly = false;
    std::string m_strName;
    WndPoint m_ptPosition;
    WndSize m_size;
    std::string m_strTypeName;
    std::vector<IWndEventHandler*> m_handlers;

    friend class CWndContainer;
};

class CWndButton : public CWndControl {
public:
    static constexpr const char* kTypeName = "NvBitmapButton";
    CWndButton() : CWndControl(kTypeName) {}

    void SetBitmapIds(int nNormal, int nHover, int nPressed, int nDisabled);
    int GetNormalId() const { return m_nNormalId; }
    int GetHoverId() const { return m_nHoverId; }
    int GetPressedId() const { return m_nPressedId; }
    int GetDisabledId() const { return m_nDisabledId; }

    bool CreateWindowFor(IWndOwner* pParent) override;
    void Refresh() override;
    bool OnCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) override;
    void OnUpdate(std::uint32_t nId) override;

private:
    int m_nNormalId = 0;
    int m_nHoverId = 0;
    int m_nPressedId = 0;
    int m_nDisabledId = 0;
};

class CWndTextBox : public CWndControl {
public:
    static constexpr const char* kTypeName = "TextBox";
    CWndTextBox() : CWndControl(kTypeName) {}

    void SetText(std::string strText);
    const std::string& GetText() const { return m_strText; }

    bool CreateWindowFor(IWndOwner* pParent) override;
    void Refresh() override;
    bool OnCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) override;
    void OnUpdate(std::uint32_t nId) override;

private:
    std::string m_strText;
};

// Type name -> creators of a window object and of a logical control.
class CWndFactory {
public:
    using WindowCreator = std::function<std::unique_ptr<IWndObject>()>;
    using ControlCreator = std::function<std::unique_ptr<CWndControl>()>;
    struct NoDefaults {};

    // Registers "NvBitmapButton" (CNvBitmapButton, CWndButton) and "TextBox" (edit, CWndTextBox).
    CWndFactory();
    // An empty table, for containers whose windows are not Qt widgets.
    explicit CWndFactory(NoDefaults) {}

    // False when the name is empty, already present, or a creator is missing.
    bool Register(const std::string& strTypeName, WindowCreator fnWindow, ControlCreator fnControl);
    bool IsRegistered(const std::string& strTypeName) const;
    std::unique_ptr<CWndControl> CreateControl(const std::string& strTypeName) const;
    std::unique_ptr<IWndObject> CreateWindowObject(const std::string& strTypeName) const;

private:
    std::map<std::string, std::pair<WindowCreator, ControlCreator>> m_creators;
};

// The logical controls of one bar. The bar hands itself in as owner; clicks of the child windows
// come back through the owner's RouteCommand (or straight to OnCmdMsg when the owner is a plain
// widget) and reach the handlers of the control with that id.
class CWndContainer : private IWndOwner {
public:
    CWndContainer();
    explicit CWndContainer(std::unique_ptr<CWndFactory> pFactory);
    ~CWndContainer() override;
    CWndContainer(const CWndContainer&) = delete;
    CWndContainer& operator=(const CWndContainer&) = delete;

    // An owner that routes commands itself (a bar: container first, then its own routing).
    void SetOwner(IWndOwner* pOwner);
    // A plain widget as owner: commands go straight to OnCmdMsg. Null takes the owner away.
    void SetOwnerWidget(QWidget* pWidget);

    // Takes the control over and creates its window under the owner. Returns the control, or
    // null when it was refused (empty or unregistered type name) and has been deleted.
    CWndControl* AddControl(std::unique_ptr<CWndControl> pControl);
    // The controls in the order they were added.
    std::vector<CWndControl*> GetControls() const;
    // The control the id table holds for nId (the last one added with it), or null.
    CWndControl* GetControl(std::uint32_t nId) const;
    CWndControl* GetControlByName(const std::string& strName) const;

    // Routes a command to the control with that id; false when there is none or it declines.
    bool OnCmdMsg(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo);
    // Asks every control of the id table, in ascending id order, to update.
    void UpdateAll();

    CWndFactory& GetFactory() { return *m_pFactory; }

private:
    QWidget* OwnerWidget() override;
    bool RouteCommand(std::uint32_t nId, int nCode, void* pExtra, void* pHandlerInfo) override;

    struct Entry {
        std::unique_ptr<IWndObject> pWindow;
        std::unique_ptr<CWndControl> pControl;
    };

    IWndOwner* m_pOwner = nullptr;
    QWidget* m_pOwnerWidget = nullptr;
    std::vector<Entry> m_controls;
    std::map<std::string, CWndControl*> m_byName;
    std::map<std::uint32_t, CWndControl*> m_byId;
    std::unique_ptr<CWndFactory> m_pFactory;
};
