// Routing of the logical controls: ids, handlers, update order, and the window side through fakes
// and through real Qt windows.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "NvBitmapButton.h"
#include "UIInterface.h"
#include "WndControl.h"

namespace {

// A window that only remembers what was done to it.
struct FakeWindowState {
    bool bCreated = false;
    WndRect rc;
    bool bEnabled = true;
    bool bVisible = true;
    bool bReadOnly = false;
    std::string strText;
    // Counted so that a test can tell a skipped move from a repeated move to the same place.
    int nMoves = 0;
    int nSentToBottom = 0;
    std::vector<int> bitmaps;
};

// The window belongs to its control once it is made, so everything it records goes into a state
// object outside it, which the test can still read.
class CFakeWindow : public IWndObject {
public:
    CFakeWindow(FakeWindowState* pState, bool bFailCreate) : m_pState(pState), m_bFailCreate(bFailCreate) {}
    bool HasWindow() const override { return m_pState->bCreated; }
    // A failed creation leaves bCreated false, so HasWindow() goes on saying no, as for a real
    // window that could not be made.
    bool Create(IWndOwner*, const WndRect& rc, std::uint32_t) override {
        if (m_bFailCreate)
            return false;
        m_pState->bCreated = true;
        m_pState->rc = rc;
        return true;
    }
    WndRect GetWindowRect() const override { return m_pState->rc; }
    void MoveWindow(const WndRect& rc) override {
        m_pState->rc = rc;
        ++m_pState->nMoves;
    }
    WndSize GetClientSize() const override { return {m_pState->rc.Width(), m_pState->rc.Height()}; }
    bool IsEnabled() const override { return m_pState->bEnabled; }
    void SetEnabled(bool b) override { m_pState->bEnabled = b; }
    bool IsVisible() const override { return m_pState->bVisible; }
    void SetVisible(bool b) override { m_pState->bVisible = b; }
    void SendToBottom() override { ++m_pState->nSentToBottom; }
    // The four ids are kept in the order given: normal, hover, pressed, disabled.
    void SetBitmaps(int a, int b, int c, int d) override { m_pState->bitmaps = {a, b, c, d}; }
    // As the picture of the button table would: 60 x 57.
    void SizeToBitmap() override {
        // The top left corner stays and only the right and bottom edges change. This does not
        // count as a move.
        m_pState->rc = {m_pState->rc.left, m_pState->rc.top, m_pState->rc.left + 60, m_pState->rc.top + 57};
    }
    std::string GetText() const override { return m_pState->strText; }
    void SetText(const std::string& s) override { m_pState->strText = s; }
    bool IsReadOnly() const override { return m_pState->bReadOnly; }
    void SetReadOnly(bool b) override { m_pState->bReadOnly = b; }

private:
    FakeWindowState* m_pState;
    bool m_bFailCreate;
};

// Several recorders share one log, each with its own name, so the order of calls across handlers
// can be compared as one list, such as "A click 8003".
class CRecorder : public IWndEventHandler {
public:
    CRecorder(std::string strName, std::vector<std::string>* pLog)
        : m_strName(std::move(strName)), m_pLog(pLog) {}
    void OnControlEvent(const WndEvent& e) override { Log("click", e); }
    void OnControlUpdate(const WndEvent& e) override { Log("update", e); }

private:
    void Log(const char* pszWhat, const WndEvent& e) {
        m_pLog->push_back(m_strName + " " + pszWhat + " " + std::to_string(e.pSender->GetID()));
    }
    std::string m_strName;
    std::vector<std::string>* m_pLog;
};

// A container whose "NvBitmapButton" and "TextBox" windows are fakes; the states are kept in
// creation order so a test can look at each window.
class WndContainerTest : public ::testing::Test {
protected:
    WndContainerTest() {
        // The factory starts empty because it refuses a type name that is already registered; with
        // the defaults in place the fakes could not take over these two names.
        auto pFactory = std::make_unique<CWndFactory>(CWndFactory::NoDefaults{});
        // The failure flag is read each time a window is made, and it stays set until the test
        // clears it. The states are held through unique_ptr so that their addresses stay valid
        // while the vector grows.
        auto makeWindow = [this] {
            m_states.push_back(std::make_unique<FakeWindowState>());
            return std::make_unique<CFakeWindow>(m_states.back().get(), m_bFailNextCreate);
        };
        pFactory->Register(CWndButton::kTypeName, makeWindow, [] { return std::make_unique<CWndButton>(); });
        pFactory->Register(CWndTextBox::kTypeName, makeWindow,
                           [] { return std::make_unique<CWndTextBox>(); });
        m_pContainer = std::make_unique<CWndContainer>(std::move(pFactory));
    }

    // The container owns the button; the returned pointer is only for looking at it and changing
    // it.
    CWndControl* AddButton(std::uint32_t nId, std::vector<IWndEventHandler*> handlers = {}) {
        auto pButton = std::make_unique<CWndButton>();
        pButton->SetID(nId);
        pButton->SetBitmapIds(132, 134, 131, 133);
        for (IWndEventHandler* p : handlers)
            pButton->AddHandler(p);
        return m_pContainer->AddControl(std::move(pButton));
    }

    std::vector<std::string> m_log;
    CRecorder m_a{"A", &m_log};
    CRecorder m_b{"B", &m_log};
    std::vector<std::unique_ptr<FakeWindowState>> m_states;
    bool m_bFailNextCreate = false;
    // Declared last and so destroyed first: the controls and their windows go while the states and
    // recorders they point to still exist.
    std::unique_ptr<CWndContainer> m_pContainer;
};

using Log = std::vector<std::string>;

// B is registered before A, so the expected order cannot come from sorting by name. The second
// argument of OnCmdMsg is the notification code, and 0 is the click.
TEST_F(WndContainerTest, ClickReachesHandlersInRegisteredOrder) {
    AddButton(8003, {&m_b, &m_a});
    EXPECT_TRUE(m_pContainer->OnCmdMsg(8003, 0, nullptr, nullptr));
    EXPECT_EQ(m_log, (Log{"B click 8003", "A click 8003"}));
}

// The lookup by id holds one control, and the later one displaces the earlier. The list of
// controls keeps both, so the first button still has its place and window but no longer gets
// commands or updates.
TEST_F(WndContainerTest, SecondControlWithSameIdTakesCommandsAndUpdatesBothAreListed) {
    CWndControl* pFirst = AddButton(8003, {&m_a});
    CWndControl* pSecond = AddButton(8003, {&m_b});
    EXPECT_TRUE(m_pContainer->OnCmdMsg(8003, 0, nullptr, nullptr));
    m_pContainer->UpdateAll();
    EXPECT_EQ(m_log, (Log{"B click 8003", "B update 8003"}));
    EXPECT_EQ(m_pContainer->GetControls(), (std::vector<CWndControl*>{pFirst, pSecond}));
    EXPECT_EQ(m_pContainer->GetControl(8003), pSecond);
    // Both have windows, so a bar lays both out.
    EXPECT_TRUE(pFirst->GetWindow()->HasWindow());
    EXPECT_TRUE(pSecond->GetWindow()->HasWindow());
}

// The handlers come in as A, B, A, then B again and null. What remains is A, B: a repeat keeps the
// first position and null is dropped.
TEST_F(WndContainerTest, HandlerRegisteredTwiceIsCalledOnce) {
    CWndControl* pButton = AddButton(8000, {&m_a, &m_b, &m_a});
    pButton->AddHandler(&m_b);
    pButton->AddHandler(nullptr);
    m_pContainer->OnCmdMsg(8000, 0, nullptr, nullptr);
    m_pContainer->UpdateAll();
    EXPECT_EQ(m_log, (Log{"A click 8000", "B click 8000", "A update 8000", "B update 8000"}));
}

// Id 0 means a control without an id. It is listed, so a bar can place it, but it is left out of
// the lookup, and neither commands nor updates find it.
TEST_F(WndContainerTest, IdZeroIsNeverRoutedNorUpdated) {
    CWndControl* pButton = AddButton(0, {&m_a});
    EXPECT_FALSE(m_pContainer->OnCmdMsg(0, 0, nullptr, nullptr));
    m_pContainer->UpdateAll();
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(m_pContainer->GetControls(), (std::vector<CWndControl*>{pButton}));
    EXPECT_EQ(m_pContainer->GetControl(0), nullptr);
}

TEST_F(WndContainerTest, UpdateAllRunsInAscendingIdOrder) {
    for (std::uint32_t nId : {8009u, 8000u, 8036u, 8003u, 8001u})
        AddButton(nId, {&m_a});
    m_pContainer->UpdateAll();
    EXPECT_EQ(m_log,
              (Log{"A update 8000", "A update 8001", "A update 8003", "A update 8009", "A update 8036"}));
}

TEST_F(WndContainerTest, CommandsThatAreNotAClickOfAKnownButtonAreDeclined) {
    AddButton(8003, {&m_a});
    auto pText = std::make_unique<CWndTextBox>();
    pText->SetID(8027);
    pText->AddHandler(&m_a);
    m_pContainer->AddControl(std::move(pText));
    // The flag is set only now, so the two controls added before it have their windows.
    m_bFailNextCreate = true;
    AddButton(8004, {&m_a}); // its window could not be made

    EXPECT_FALSE(m_pContainer->OnCmdMsg(8003, 1, nullptr, nullptr)); // not the click notification
    EXPECT_FALSE(m_pContainer->OnCmdMsg(8999, 0, nullptr, nullptr)); // nobody has the id
    EXPECT_FALSE(m_pContainer->OnCmdMsg(8027, 0, nullptr, nullptr)); // text boxes take no commands
    // The button is known and has a handler, but without a window it must not act on a command.
    EXPECT_FALSE(m_pContainer->OnCmdMsg(8004, 0, nullptr, nullptr));
    m_pContainer->UpdateAll();
    // Only the working button is asked for an update: the text box passes none on to its handler,
    // and the button without a window is left out.
    EXPECT_EQ(m_log, (Log{"A update 8003"}));
}

TEST_F(WndContainerTest, RefusesControlsWithoutAWindowType) {
    // A control class whose type name is missing or not in the factory.
    struct CNamed : CWndButton {};
    // This class agrees to everything it is asked, so a refusal can only come from the container's
    // check of the type name.
    class CUntyped : public CWndControl {
    public:
        explicit CUntyped(std::string s) : CWndControl(std::move(s)) {}
        bool CreateWindowFor(IWndOwner*) override { return true; }
        void Refresh() override {}
        bool OnCommand(std::uint32_t, int, void*, void*) override { return true; }
        void OnUpdate(std::uint32_t) override {}
    };
    EXPECT_EQ(m_pContainer->AddControl(std::make_unique<CUntyped>("")), nullptr);
    EXPECT_EQ(m_pContainer->AddControl(std::make_unique<CUntyped>("Slider")), nullptr);
    EXPECT_EQ(m_pContainer->AddControl(nullptr), nullptr);
    EXPECT_TRUE(m_pContainer->GetControls().empty());
    // A derived class inherits the type name of the button and is accepted like one.
    EXPECT_NE(m_pContainer->AddControl(std::make_unique<CNamed>()), nullptr);
}

TEST_F(WndContainerTest, ButtonWindowIsMadeFromItsPicturesAndFollowsTheControl) {
    CWndControl* pButton = AddButton(8000);
    // The reference stays valid because the state is a separate object on the heap.
    const FakeWindowState& win = *m_states.back();
    EXPECT_EQ(win.bitmaps, (std::vector<int>{132, 134, 131, 133}));
    // The control was never given a size. It takes the 60 x 57 that SizeToBitmap() set on the
    // window.
    EXPECT_EQ(pButton->GetSize(), (WndSize{60, 57}));
    EXPECT_EQ(win.nSentToBottom, 1);

    // Creating the window may already have moved it, so the count is compared with its value from
    // here on and not with 0.
    const int nMoves = win.nMoves;
    pButton->SetPosition({63, 3});
    // The control keeps its size when it is moved: 63 + 60 = 123 and 3 + 57 = 60.
    EXPECT_EQ(win.rc, (WndRect{63, 3, 123, 60}));
    pButton->SetPosition({63, 3});
    EXPECT_EQ(win.nMoves, nMoves + 1); // an unchanged rectangle is not moved again

    pButton->Enable(false);
    pButton->SetVisible(false);
    EXPECT_FALSE(win.bEnabled);
    EXPECT_FALSE(win.bVisible);
}

// The text and the read-only state are set before there is a window. The control has to keep them
// and hand them over when the window is made; later changes go straight through.
TEST_F(WndContainerTest, TextBoxWindowTakesTextAndReadOnlyState) {
    auto pText = std::make_unique<CWndTextBox>();
    pText->SetID(8029);
    pText->SetReadOnly(true);
    pText->SetText("192.168.1.20:9100");
    auto* pBox = static_cast<CWndTextBox*>(m_pContainer->AddControl(std::move(pText)));
    const FakeWindowState& win = *m_states.back();
    EXPECT_TRUE(win.bReadOnly);
    EXPECT_EQ(win.strText, "192.168.1.20:9100");
    pBox->SetText("剩余空间 12.5G");
    EXPECT_EQ(win.strText, "剩余空间 12.5G");
}

// Type names are compared with their case, so "textbox" is unknown. A name already taken is
// refused, and an unknown name gives null for both the control and the window.
TEST(WndFactory, RegistersTheTwoWindowTypesAndRefusesDuplicates) {
    CWndFactory factory;
    EXPECT_TRUE(factory.IsRegistered("NvBitmapButton"));
    EXPECT_TRUE(factory.IsRegistered("TextBox"));
    EXPECT_FALSE(factory.IsRegistered("textbox"));
    EXPECT_FALSE(factory.Register(
        "TextBox", [] { return std::unique_ptr<IWndObject>(); },
        [] { return std::make_unique<CWndTextBox>(); }));
    EXPECT_EQ(factory.CreateControl("Nothing"), nullptr);
    EXPECT_EQ(factory.CreateWindowObject("Nothing"), nullptr);
    EXPECT_EQ(factory.CreateControl("NvBitmapButton")->GetTypeName(), "NvBitmapButton");
}

// ---- real windows ----

QPixmap TestFace(int nId) {
    // Stands in for the real button pictures, in the same size. The red value comes from the id,
    // so the four faces of a button differ.
    QPixmap pix(60, 57);
    pix.fill(QColor::fromRgb(nId % 256, 80, 160));
    return pix;
}

// A bar-like owner: its own routing asks the container first and counts what falls through.
class CTestBar : public QWidget, public IWndOwner {
public:
    CTestBar() { m_container.SetOwner(this); }
    // The tie to the owner is cut while the bar is still whole. The container is a member, so it
    // is destroyed after this body but before the QWidget base deletes its remaining children.
    ~CTestBar() override { m_container.SetOwner(nullptr); }
    QWidget* OwnerWidget() override { return this; }
    // Returning true ends the routing. A command the container declines is counted, so a test can
    // see whether a click was handled by a button or fell through.
    bool RouteCommand(std::uint32_t nId, int nCode, void* pExtra, void* pInfo) override {
        if (m_container.OnCmdMsg(nId, nCode, pExtra, pInfo))
            return true;
        ++m_nFallThrough;
        return false;
    }
    CWndContainer m_container;
    int m_nFallThrough = 0;
};

class RealWindows : public ::testing::Test {
protected:
    // The loader is shared by all buttons, so TearDown resets it and later tests do not get the
    // plain test faces.
    void SetUp() override { CNvBitmapButton::SetFaceLoader(&TestFace); }
    void TearDown() override { CNvBitmapButton::SetFaceLoader(nullptr); }

    // Makes the button through the container's own factory, as a caller that knows only the type
    // name would. The cast relies on that name giving a CWndButton.
    static CWndControl* AddButton(CWndContainer& container, std::uint32_t nId,
                                  std::vector<IWndEventHandler*> handlers) {
        std::unique_ptr<CWndControl> p = container.GetFactory().CreateControl("NvBitmapButton");
        p->SetID(nId);
        static_cast<CWndButton*>(p.get())->SetBitmapIds(164, 166, 167, 165);
        for (IWndEventHandler* h : handlers)
            p->AddHandler(h);
        return container.AddControl(std::move(p));
    }

    std::vector<std::string> m_log;
    CRecorder m_a{"A", &m_log};
    CRecorder m_b{"B", &m_log};
};

TEST_F(RealWindows, MouseClickOnAButtonReachesBothHandlersInOrder) {
    QWidget owner;
    owner.resize(400, 64);
    CWndContainer container;
    // The owner is set before the button is added, because the window is made during AddControl
    // and needs a parent by then.
    container.SetOwnerWidget(&owner);
    CWndControl* pButton = AddButton(container, 8003, {&m_a, &m_b});
    owner.show();
    QWidget* pWidget = pButton->GetWindow()->GetWidget();
    ASSERT_NE(pWidget, nullptr);
    EXPECT_EQ(pWidget->parentWidget(), &owner);
    EXPECT_EQ(pButton->GetSize(), (WndSize{60, 57}));

    QTest::mouseClick(pWidget, Qt::LeftButton);
    EXPECT_EQ(m_log, (Log{"A click 8003", "B click 8003"}));

    // A disabled button takes no clicks.
    pButton->Enable(false);
    QTest::mouseClick(pWidget, Qt::LeftButton);
    // The log still has the two entries of the first click, so neither handler was called again.
    EXPECT_EQ(m_log.size(), 2u);
}

TEST_F(RealWindows, BarOwnerRoutesClicksThroughItsOwnRouting) {
    // The bar is on the heap so that the test can destroy it before its own end.
    auto pBar = std::make_unique<CTestBar>();
    pBar->resize(400, 64);
    CWndControl* pButton = AddButton(pBar->m_container, 8009, {&m_b, &m_a});
    pBar->show();
    QTest::mouseClick(pButton->GetWindow()->GetWidget(), Qt::LeftButton);
    EXPECT_EQ(m_log, (Log{"B click 8009", "A click 8009"}));
    // The handlers could also have been reached past the bar's own routing, but 0 shows that no
    // command was declined on the way.
    EXPECT_EQ(pBar->m_nFallThrough, 0);
    pBar.reset(); // the container goes with the windows it made; sanitizer builds check it
}

TEST_F(RealWindows, OwnerWidgetDestroyedBeforeTheContainerLeavesNoDanglingWindow) {
    CWndContainer container;
    CWndControl* pButton = nullptr;
    {
        QWidget owner;
        container.SetOwnerWidget(&owner);
        pButton = AddButton(container, 8000, {&m_a});
        ASSERT_TRUE(pButton->GetWindow()->HasWindow());
        // The container lets go of the owner before the owner leaves its scope. The control itself
        // survives this, only without a window.
        container.SetOwnerWidget(nullptr);
    }
    EXPECT_FALSE(pButton->GetWindow()->HasWindow());
    // The id is still registered, but a command is declined and an update skipped when the control
    // has no window.
    EXPECT_FALSE(container.OnCmdMsg(8000, 0, nullptr, nullptr));
    pButton->SetPosition({3, 3}); // no window to move: nothing happens
    container.UpdateAll();
    EXPECT_TRUE(m_log.empty());
}

// A missing owner is no reason to refuse the control: it is added and has its window object, but
// no real window behind it, so it takes no commands.
TEST_F(RealWindows, WithoutAnOwnerWidgetNoWindowIsMade) {
    CWndContainer container;
    CWndControl* pButton = AddButton(container, 8000, {&m_a});
    ASSERT_NE(pButton, nullptr);
    EXPECT_FALSE(pButton->GetWindow()->HasWindow());
    EXPECT_FALSE(container.OnCmdMsg(8000, 0, nullptr, nullptr));
}

TEST(UIInterface, ExistsOnlyBetweenCreateAndDestroy) {
    // The free functions have to work without an interface and then give null, so callers can ask
    // at any time.
    EXPECT_EQ(GetUIInterface(), nullptr);
    EXPECT_EQ(GetPrintJobHandle(), nullptr);

    // The address is made up and serves only for comparison; nothing may read through this
    // pointer.
    auto* pQueue = reinterpret_cast<IPrintJobHandle*>(0x1000);
    CUIInterface* pFirst = CUIInterface::Create();
    EXPECT_EQ(GetUIInterface(), pFirst);
    EXPECT_EQ(pFirst->GetPrintJobHandle(), nullptr);
    EXPECT_EQ(pFirst->GetDetailJobHandle(), nullptr);
    pFirst->SetPrintJobHandle(pQueue);
    EXPECT_EQ(GetPrintJobHandle(), pQueue);

    // A second creation replaces the first with an empty registry.
    CUIInterface* pSecond = CUIInterface::Create();
    EXPECT_EQ(GetUIInterface(), pSecond);
    // The handle set on the first interface is not carried over. After the second Create the test
    // no longer touches pFirst.
    EXPECT_EQ(pSecond->GetPrintJobHandle(), nullptr);

    CUIInterface::Destroy();
    EXPECT_EQ(GetUIInterface(), nullptr);
    EXPECT_EQ(GetDrawJobHandle(), nullptr);
    CUIInterface::Destroy(); // twice is harmless
}

} // namespace
