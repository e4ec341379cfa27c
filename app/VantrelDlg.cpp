#include "VantrelDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <optional>

#include "AdjustSetDlg.h"
#include "AppIcon.h"
#include "AppPaths.h"
#include "ButtonFaces.h"
#include "CaptionWnd.h"
#include "CommandIds.h"
#include "ControlWnd.h"
#include "CoolTabCtrl.h"
#include "CountersDlg.h"
#include "HeadParamDlg.h"
#include "HeadParamLogic.h"
#include "JobDetailWnd.h"
#include "JobPreviewWnd.h"
#include "MachineState.h"
#include "MachineTestDlg.h"
#include "MaintenanceBeforeJob.h"
#include "NvControls.h"
#include "PreviewBuilder.h"
#include "PrintJobWnd.h"
#include "PrintedJobWnd.h"
#include "PrnHeader.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "TextColours.h"
#include "UIInterface.h"
#include "UVLampDlg.h"
#include "WindowThread.h"
#include "ZentrixModel.h"
#include "palvo.h"
#include "zentrix.h"

namespace {

// The text as a C library reads a number from it: leading blanks, an optional sign, then as
// much of a number as there is; no number reads as 0.
double TextToDouble(const QString& strText) {
    std::string str = strText.left(1000).toStdString();
    std::size_t nPos = str.find_first_not_of(" \t\r\n");
    if (nPos == std::string::npos)
        return 0.0;
    if (str[nPos] == '+')
        ++nPos;
    double dValue = 0.0;
    const auto result = std::from_chars(str.data() + nPos, str.data() + str.size(), dValue);
    return result.ec == std::errc() ? dValue : 0.0;
}

// The print start position the library may take from the field: not negative, and a number a
// float can hold ("nan", "inf" or 1e40 would reach the machine as a position otherwise).
std::optional<float> PrintDistanceFromText(const QString& strText) {
    const double dValue = TextToDouble(strText);
    if (!(dValue >= 0) || !std::isfinite(float(dValue)))
        return std::nullopt;
    return float(dValue);
}

// Whole millimetres for the field; a stored value beyond an int must not wrap to a negative.
int WholeMillimetres(float fValue) {
    if (!std::isfinite(fValue))
        return 0;
    return int(std::clamp(double(fValue), double(INT_MIN), double(INT_MAX)));
}

} // namespace

CVantrelDlg::CVantrelDlg(CPrintService& service, QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::FramelessWindowHint), m_service(service),
      m_cleaner([] { PrintHeadClearBeginOrReturn(); }) {
    setObjectName("CVantrelDlg");
    setWindowTitle(Res(kStrAppTitle));
    SetUp();
}

CVantrelDlg::~CVantrelDlg() {
    // The registry goes first, then the timers and the bars; the queue (with its receiver and
    // print threads) after them, as its own destruction needs the machine only.
    CUIInterface::Destroy();
    m_tick.stop();
    m_idlePace.stop();
    delete m_pMainBar;
    delete m_pStatusBar;
    delete m_pLeftBar;
    delete m_pLowerBar;
    m_cleaner.Wait();
    // The service outlives the window: nothing of it may call into the panels that go now.
    m_service.SetPreviewBuilder(nullptr);
    m_service.SetHistory(nullptr);
    if (m_pPreviewBuilder)
        m_pPreviewBuilder->Shutdown();
    delete m_pQueue;
    delete m_pHistory; // the tab control hands its pages back instead of deleting them
}

void CVantrelDlg::SetUp() {
    InitPropertyPage(this);
    setWindowIcon(MakeLetterIcon('V', QColor(0x3a, 0xa8, 0xe0))); // task bar and minimised window
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QRect screen = pScreen ? pScreen->geometry() : QRect(0, 0, 1280, 1024);
    m_nScreenWidth = screen.width();
    m_nScreenHeight = screen.height();

    // Only the window's own labels are light; dialogs it opens keep their usual colours.
    setStyleSheet("CVantrelDlg { background: #1b2129; } CVantrelDlg > QLabel { color: #dfe6ee; } "
                  "CVantrelDlg > QLabel:disabled { color: #6b7684; }");
    // A greyed field, list or label (the printer away, a dialog's locked block) still shows
    // values the operator reads; the rules reach the dialogs the window opens as well.
    textcolours::UseReadableDisabledText(this);
    CreateTemplateControls();
    if (!CreateChildren())
        return; // the window stays as far as it was built
    CreateButtons();
    setGeometry(screen);
    ApplyLayout(width(), height());
    FillTemplateControls();

    CUIInterface* pRegistry = CUIInterface::Create();
    pRegistry->SetPrintJobHandle(m_pQueue);
    pRegistry->SetDrawJobHandle(m_pPreview);
    pRegistry->SetPrintedJobHandle(m_pHistory);
    pRegistry->SetDetailJobHandle(m_pDetails);

    connect(&m_tick, &QTimer::timeout, this, &CVantrelDlg::OnStatusTick);
    m_tick.setSingleShot(true);
    m_tick.start(500);
    // The idle pass follows the machine within a tick without keeping a core busy.
    connect(&m_idlePace, &QTimer::timeout, this, [this] {
        if (IsIdlePassAllowed())
            RunIdlePass();
    });
    m_idlePace.start(50);

    m_pLeftBar->DisableAllButtons();
    m_pTab->setFocus();
}

void CVantrelDlg::Register(int nId, QWidget* pWidget) {
    pWidget->setProperty("ctrlId", nId);
    m_controls[nId] = pWidget;
}

QWidget* CVantrelDlg::Control(int nId) const {
    const auto it = m_controls.find(nId);
    if (it != m_controls.end())
        return it->second.data();
    if (CWndControl* pControl = BarControl(nId))
        return pControl->GetWindow() ? pControl->GetWindow()->GetWidget() : nullptr;
    return nullptr;
}

CWndControl* CVantrelDlg::BarControl(int nId) const {
    for (CControlWnd* pBar :
         {static_cast<CControlWnd*>(m_pMainBar), static_cast<CControlWnd*>(m_pLeftBar),
          static_cast<CControlWnd*>(m_pLowerBar), static_cast<CControlWnd*>(m_pStatusBar)})
        if (pBar && pBar->GetContainer())
            if (CWndControl* pControl = pBar->GetContainer()->GetControl(std::uint32_t(nId)))
                return pControl;
    return nullptr;
}

bool CVantrelDlg::CreateChildren() {
    const std::string strHome = GetAppPaths().strHome;
    const WndRect none{0, 0, 0, 0};

    InitControlsLib();
    m_pDetails = new CJobDetailWnd(this);
    if (!m_pDetails->Grid())
        return false;
    m_pDetails->Grid()->setObjectName("Grid_Param");
    Register(30002, m_pDetails);

    m_pCaption = new CCaptionWnd(strHome, this);
    m_pCaption->Create(none, this, 30000);
    Register(30000, m_pCaption);
    m_pMidBand = new CMidInfoWnd(this);
    m_pMidBand->Create(none, this, 30003);
    Register(30003, m_pMidBand);
    m_pStatusBar = new CStatusBarWnd(this);
    if (!m_pStatusBar->Create(none, this, 30004))
        return false;
    Register(30004, m_pStatusBar);
    m_pPreview = new CJobPreviewWnd(this);
    m_pPreview->setObjectName("preview");
    Register(30005, m_pPreview);
    m_pMainBar = new CToolBarWnd(this);
    m_pLeftBar = new CLeftToolBarWnd(this);
    m_pLowerBar = new CToolBarWnd(this);
    if (!m_pMainBar->Create(none, this, 30006) || !m_pLeftBar->Create(none, this, 30007) ||
        !m_pLowerBar->Create(none, this, 30008))
        return false;
    Register(30006, m_pMainBar);
    Register(30007, m_pLeftBar);
    Register(30008, m_pLowerBar);
    m_pLogo = new CLogoWnd(strHome, this);
    m_pLogo->Create(none, this, 30009);
    Register(30009, m_pLogo);
    m_pTab = new CCoolTabCtrl(this);
    if (!m_pTab->Create(1, QRect(), this, kWndTab))
        return false;
    Register(kWndTab, m_pTab);

    m_pQueue = new CPrintJobWnd(m_service, m_pTab);
    // The receiver listens, then the recent jobs come back, as the queue's creation always did.
    m_service.Start();
    m_pBeforeJob = new CMaintenanceBeforeJob(*this, m_service);
    m_pQueue->SetMainWndFlags({[this] { return IsCleaningBusy(); }, [this] { return m_nManualMotion; },
                               [this] { return !IsPowered(); }});
    m_pPreviewBuilder = std::make_unique<CPreviewBuilder>(
        m_pQueue, strHome,
        [this] {
            const std::vector<int> rows = m_pQueue->SelectedRows();
            return rows.empty() ? std::string() : m_pQueue->RowPath(rows.front());
        },
        [this] { m_pQueue->OnListClick(); });
    m_service.SetPreviewBuilder(
        [pBuilder = m_pPreviewBuilder.get()](const std::string& strJob) { pBuilder->Start(strJob); });
    Register(kWndQueue, m_pQueue);
    m_pHistory = new CPrintedJobWnd(strHome, m_pTab);
    m_pHistory->SetConnectionCheck([this] { return IsConnected(); });
    m_service.SetHistory(m_pHistory);
    Register(kWndHistory, m_pHistory);

    m_pTab->AddTab(m_pQueue, Res(kStrTabJobs), 154);
    m_pTab->AddTab(m_pHistory, Res(kStrTabHistory), 155);
    m_pTab->SetCurSel(0);
    return true;
}

void CVantrelDlg::CreateButtons() {
    CWndFactory factory;
    const auto addButtons = [&](CControlWnd* pBar, std::span<const ButtonFaceSet> table,
                                IWndEventHandler* pFirst, IWndEventHandler* pSecond) {
        for (const ButtonFaceSet& set : table) {
            std::unique_ptr<CWndControl> pControl = factory.CreateControl(CWndButton::kTypeName);
            auto* pButton = static_cast<CWndButton*>(pControl.get());
            pButton->SetID(set.nId);
            pButton->SetBitmapIds(set.nNormal, set.nHover, set.nPressed, set.nDisabled);
            pButton->AddHandler(pFirst);
            pButton->AddHandler(pSecond);
            pBar->AddControl(std::move(pControl));
        }
    };
    addButtons(m_pMainBar, MainBarButtons(), this, m_pQueue);
    addButtons(m_pLeftBar, LeftBarButtons(), m_pQueue, this);
    addButtons(m_pLowerBar, LowerBarButtons(), this, m_pQueue);
    AddNamesAndShortcuts();
    m_pMainBar->SetBackground(LoadResBitmap(IDB_MAINBAR_BACK));
    m_pLowerBar->SetBackground(LoadResBitmap(IDB_PANEL_TEXTURE));
    for (int nId : {kFieldMachineState, kFieldPulseCounts, kFieldServerAddress, kFieldSpoolFree}) {
        std::unique_ptr<CWndControl> pControl = factory.CreateControl(CWndTextBox::kTypeName);
        pControl->SetID(std::uint32_t(nId));
        pControl->Enable(false);
        pControl->AddHandler(this);
        m_pStatusBar->AddControl(std::move(pControl));
    }
}

void CVantrelDlg::AddNamesAndShortcuts() {
    // Only these commands have keys; a single letter or Space never starts a print.
    static constexpr struct {
        int nId;
        QKeyCombination key;
    } kShortcuts[] = {{kCmdOpenFile, Qt::CTRL | Qt::Key_O},
                      {kCmdStartPrint, QKeyCombination(Qt::Key_F5)},
                      {kCmdDeleteJobs, QKeyCombination(Qt::Key_Delete)}};
    for (auto table : {MainBarButtons(), LeftBarButtons(), LowerBarButtons()})
        for (const ButtonFaceSet& set : table) {
            QWidget* pButton = Control(int(set.nId));
            if (!pButton)
                continue;
            QString strName = ButtonLabel(set);
            if (set.nId == kCmdExit)
                strName = Res(kStrExitButton);
            else if (set.nId == kCmdMinimise)
                strName = Res(kStrMinimiseButton);
            QString strTip = strName;
            for (const auto& shortcut : kShortcuts)
                if (shortcut.nId == int(set.nId))
                    strTip += " (" + QKeySequence(shortcut.key).toString(QKeySequence::NativeText) + ")";
            pButton->setAccessibleName(strName);
            pButton->setToolTip(strTip);
        }
    for (const auto& shortcut : kShortcuts) {
        auto* pShortcut = new QShortcut(QKeySequence(shortcut.key), this);
        // As a click would, and only when the button could be clicked.
        connect(pShortcut, &QShortcut::activated, this, [this, nId = shortcut.nId] {
            CWndControl* pControl = BarControl(nId);
            if (auto* pButton = qobject_cast<QAbstractButton*>(Control(nId));
                pButton && pControl && pControl->IsEnabled())
                pButton->click();
        });
    }
}

void CVantrelDlg::CreateTemplateControls() {
    m_pStartLabel = new QLabel(tr("打印起始位置"), this);
    Register(1012, m_pStartLabel);
    m_pDistance = new QLineEdit(this);
    m_pDistance->setMaxLength(1000);
    Register(1013, m_pDistance);
    m_pDistance->installEventFilter(this);
    m_pMmLabel = new QLabel("mm", this);
    Register(1016, m_pMmLabel);
    m_pSpeedLabel = new QLabel(tr("打印速度"), this);
    Register(1015, m_pSpeedLabel);
    m_pSpeed = new QComboBox(this);
    m_pSpeed->addItems({Res(kStrSpeedSlow), Res(kStrSpeedMedium), Res(kStrSpeedFast)});
    Register(1014, m_pSpeed);
}

void CVantrelDlg::FillTemplateControls() {
    m_pDistance->setText(QString::asprintf("%d", WholeMillimetres(GetPrintDistance())));
    const QSignalBlocker block(m_pSpeed);
    m_pSpeed->setCurrentIndex(GetPrintSpeed());
    connect(m_pSpeed, &QComboBox::currentIndexChanged, this, &CVantrelDlg::OnPrintSpeedChanged);
}

void CVantrelDlg::SetTemplateControlsEnabled(bool bEnabled) {
    for (QWidget* p : {static_cast<QWidget*>(m_pStartLabel), static_cast<QWidget*>(m_pDistance),
                       static_cast<QWidget*>(m_pMmLabel), static_cast<QWidget*>(m_pSpeedLabel),
                       static_cast<QWidget*>(m_pSpeed)})
        if (p->isEnabled() != bEnabled)
            p->setEnabled(bEnabled);
}

void CVantrelDlg::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    ApplyLayout(width(), height());
}

void CVantrelDlg::ApplyLayout(int nWidth, int nHeight) {
    const MainLayout l = ComputeMainLayout(nWidth, nHeight);
    const auto place = [this](int nId, const LayoutRect& r) {
        if (QWidget* p = Control(nId))
            p->setGeometry(r.nLeft, r.nTop, std::max(0, r.Width()), std::max(0, r.Height()));
    };
    place(30000, l.caption);
    place(30006, l.mainToolBar);
    place(kWndTab, l.tab);
    place(30003, l.midBand);
    place(30007, l.leftToolBar);
    place(30005, l.preview);
    place(30002, l.details);
    place(30008, l.lowerToolBar);
    place(30009, l.logo);
    place(30004, l.statusBar);

    // The template controls in their band, left to right.
    if (!m_pStartLabel)
        return;
    const int nTop = l.templateBand.nTop + (l.templateBand.Height() - 24) / 2;
    int x = 12;
    for (auto [pWidget, nW] : {std::pair<QWidget*, int>{m_pStartLabel, 96},
                               {m_pDistance, 80},
                               {m_pMmLabel, 40},
                               {m_pSpeedLabel, 72},
                               {m_pSpeed, 96}}) {
        pWidget->setGeometry(x, nTop, nW, 24);
        x += nW + 6;
    }
}

bool CVantrelDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // Checked once the focus change is complete, so that putting the focus back sticks.
    if (pWatched == m_pDistance && pEvent->type() == QEvent::FocusOut && !m_bDistanceCheckPending) {
        m_bDistanceCheckPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_bDistanceCheckPending)
                    OnPrintDistanceFocusLost();
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

bool CVantrelDlg::OnPrintDistanceFocusLost() {
    m_bDistanceCheckPending = false;
    if (m_bInDistanceCheck)
        return false; // the message box itself takes the focus
    const std::optional<float> fValue = PrintDistanceFromText(m_pDistance->text());
    if (!m_pDistance->isEnabled()) {
        // Disabled under the operator's hands (a print started): no message nobody asked for;
        // a refused value gives way to the one the library keeps.
        if (fValue)
            SetPrintDistance(*fValue);
        else
            m_pDistance->setText(QString::asprintf("%d", WholeMillimetres(GetPrintDistance())));
        return bool(fValue);
    }
    if (!fValue) {
        m_bInDistanceCheck = true;
        ShowMessageBox(this, Res(kStrNegativeValue), Res(kStrHintPrintDistance));
        activateWindow();
        m_pDistance->setFocus();
        m_pDistance->selectAll();
        m_bInDistanceCheck = false;
        return false;
    }
    SetPrintDistance(*fValue);
    return true;
}

void CVantrelDlg::OnPrintSpeedChanged(int nIndex) {
    SetPrintSpeed(nIndex);
}

bool CVantrelDlg::IsJobInProgress() const {
    return m_pQueue && m_pQueue->IsPrinting();
}

bool CVantrelDlg::IsQueuePaused() const {
    return m_pQueue && m_pQueue->IsPaused();
}

bool CVantrelDlg::IsIdle() const {
    return IsPowered() && !IsCleaningBusy() && m_nManualMotion == 0 && !IsJobInProgress();
}

void CVantrelDlg::OnOpenButton() {
    const QString strPath = QFileDialog::getOpenFileName(this, QString(), QString(), "prnfiles(*.prn *.prt)");
    if (!strPath.isEmpty())
        OpenJobFile(strPath);
}

void CVantrelDlg::OpenJobFile(const QString& strPath) {
    auto header = ReadPrnHeader(strPath.toStdString());
    if (!header || !HasPrnMark(*header) || !m_pQueue)
        return; // not a job file: nothing happens
    m_pQueue->AddJob(strPath.toStdString(), true, true, 1, 0, 100, 1);
    m_pQueue->SaveRecentJobs();
    // The operator opened it to look at it or print it: it is the selected job at once.
    m_pQueue->SelectJob(strPath.toStdString());
}

void CVantrelDlg::OnControlEvent(const WndEvent& event) {
    if (!event.pSender)
        return;
    // A start position being typed, or whose check is still queued behind this click, reaches
    // the library before the command runs: a print started or the console ended now would
    // otherwise go without it. A refused one stops the command, whoever would have run it.
    if (m_pDistance && (m_pDistance->hasFocus() || m_bDistanceCheckPending) && !OnPrintDistanceFocusLost()) {
        event.bRefused = true;
        return;
    }
    switch (event.pSender->GetID()) {
    case kCmdOpenFile:
        OnOpenButton();
        break;
    case kCmdCarriageHome:
        CarriageHome();
        break;
    case kCmdCleanHeads:
        StartHeadCleaning();
        break;
    case kCmdMinimise:
        showMinimized();
        break;
    case kCmdExit:
        OnExit();
        break;
    case kCmdMoveLeft:
        ToggleMove(kMotionLeft);
        break;
    case kCmdMoveRight:
        ToggleMove(kMotionRight);
        break;
    case kCmdMoveUp:
        ToggleMove(kMotionUp);
        break;
    case kCmdMoveDown:
        ToggleMove(kMotionDown);
        break;
    case kCmdHorzTrimPlus:
        SetPrintHorzAddParam(1);
        break;
    case kCmdHorzTrimMinus:
        SetPrintHorzAddParam(-1);
        break;
    case kCmdFeedTrimPlus:
        SetPrintVertAddParam(1);
        break;
    case kCmdFeedTrimMinus:
        SetPrintVertAddParam(-1);
        break;
    case kCmdCalibration: {
        // From its first pattern on, the carriage is the dialog's until it closes.
        CAdjustSetDlg dlg(this);
        dlg.SetPatternPrintRules([this] { return IsConnected() && !IsJobInProgress() && !IsQueuePaused(); },
                                 [this] { HoldQueue(true); });
        dlg.exec();
        HoldQueue(false);
        break;
    }
    case kCmdHeadParams:
        OpenHeadParameters();
        break;
    case kCmdUVLamps: {
        CUVSettingDlg dlg(this);
        dlg.exec();
        break;
    }
    case kCmdCounters: {
        CCountersDlg dlg(m_service.Counters(), m_service.Maintenance(), this);
        dlg.exec();
        break;
    }
    case kCmdMachineTest: {
        CMachineTestDlg dlg(this);
        if (dlg.exec() == QDialog::Accepted) {
            HoldQueue(true);
            RunMachineTest(this, dlg.GetTestIndex(), [this] { OnExit(); });
            HoldQueue(false);
        }
        break;
    }
    default:
        break;
    }
}

void CVantrelDlg::HoldQueue(bool bHold) {
    // A console that has ended keeps its waiting jobs for the next start instead of printing.
    if (m_pQueue && (bHold || result() != QDialog::Accepted))
        m_pQueue->SetHold(bHold);
}

void CVantrelDlg::OpenHeadParameters() {
    const std::string strHome = GetAppPaths().strHome;
    if (zentrix::Is32HeadModel(GetPrinterType())) {
        CSparyBaseSetup32Dlg dlg(strHome, this);
        dlg.exec();
    } else {
        CSparyBaseSetupDlg dlg(strHome, this);
        dlg.exec();
    }
}

void CVantrelDlg::OnControlUpdate(const WndEvent& event) {
    CWndControl* pControl = event.pSender;
    if (!pControl)
        return;
    const int nId = int(pControl->GetID());
    // The commands below need a machine that is switched on as well.
    const bool bConnected = IsPowered();
    const bool bCleaning = IsCleaningBusy();
    const bool bInProgress = IsJobInProgress();
    const bool bIdle = IsIdle();
    const auto set = [&](bool bEnabled) {
        if (pControl->IsEnabled() != bEnabled)
            pControl->Enable(bEnabled);
    };
    switch (nId) {
    case kCmdOpenFile:
        set(bIdle);
        SetTemplateControlsEnabled(bIdle);
        break;
    case kCmdCarriageHome:
    case kCmdMachineTest:
        // The carriage moved under a paused print spoils it on resume.
        set(bIdle && !IsQueuePaused());
        break;
    case kCmdNetSettings:
    case kCmdCalibration:
        set(bIdle);
        break;
    case kCmdCleanHeads:
        set(bConnected && (IsQueuePaused() || (!bCleaning && m_nManualMotion == 0 && !bInProgress)));
        break;
    case kCmdMinimise:
    case kCmdExit:
        set(true);
        break;
    case kCmdMoveLeft:
    case kCmdMoveRight:
    case kCmdMoveUp:
    case kCmdMoveDown: {
        static const int codes[] = {kMotionLeft, kMotionRight, kMotionUp, kMotionDown};
        const int nCode = codes[nId - kCmdMoveLeft];
        const bool bFree =
            m_nManualMotion == 0 ? (!bInProgress && !IsQueuePaused()) : m_nManualMotion == nCode;
        set(bConnected && !bCleaning && bFree);
        break;
    }
    case kCmdHorzTrimPlus:
    case kCmdHorzTrimMinus:
    case kCmdFeedTrimPlus:
    case kCmdFeedTrimMinus:
        set(bConnected && bInProgress && !bCleaning);
        break;
    case kCmdHeadParams:
        set(bConnected && !bCleaning && m_nManualMotion == 0);
        break;
    case kCmdUVLamps:
        set(bConnected && !bInProgress);
        break;
    case kCmdCounters:
        set(true); // reading the counters and saying what was done moves nothing
        break;
    default:
        break;
    }
}

void CVantrelDlg::OnExit() {
    // A paused job is still on the machine: ending now would cancel it unrecorded.
    if (IsCleaningBusy() || m_nManualMotion != 0 || IsJobInProgress() || IsQueuePaused()) {
        ShowMessageBox(this, Res(kStrPrinterBusy), QStringLiteral("Vantrel"));
        return;
    }
    std::error_code ec;
    std::filesystem::remove(HomePath("Preview/temp.bmp"), ec);
    done(QDialog::Accepted);
}

void CVantrelDlg::OnTerminateRequest() {
    if (m_bTerminating)
        return;
    m_bTerminating = true;
    // A start position still being typed is kept as leaving the field would keep it; a refused
    // one is dropped without a message, which nobody would be there to answer.
    if (m_pDistance && (m_pDistance->hasFocus() || m_bDistanceCheckPending)) {
        m_bDistanceCheckPending = false;
        if (const std::optional<float> fValue = PrintDistanceFromText(m_pDistance->text()))
            SetPrintDistance(*fValue);
    }
    if (m_nManualMotion != 0)
        ToggleMove(m_nManualMotion);
    if (m_pQueue)
        m_pQueue->CancelRunningJob();
    // A dialog or message box left open would keep its own loop, and so the console, running
    // after the window has ended.
    const bool bModalsClosed = CloseOtherModalWindows();
    m_bTerminating = false;
    // The cancelled print's thread still records the job in the history through this window;
    // it is given a while to do so, but never keeps the console from ending.
    const bool bPrintEnding = m_pQueue && m_pQueue->PrintThreadsRunning() && ++m_nTerminateWaits <= 100;
    if (IsCleaningBusy() || !bModalsClosed || bPrintEnding) {
        // A cleaning cycle cannot be interrupted, nor a dialog whose work is running: look
        // again shortly, the window stays live.
        QTimer::singleShot(100, this, &CVantrelDlg::OnTerminateRequest);
        return;
    }
    OnExit();
}

bool CVantrelDlg::CloseOtherModalWindows() {
    bool bAllClosed = true;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (pWidget == this || !pWidget->isVisible() || !pWidget->isModal())
            continue;
        if (auto* pDialog = qobject_cast<QDialog*>(pWidget))
            pDialog->reject();
        else
            pWidget->close();
        bAllClosed = bAllClosed && !pWidget->isVisible();
    }
    return bAllClosed;
}

void CVantrelDlg::closeEvent(QCloseEvent* pEvent) {
    pEvent->ignore();
}
