#include "app/VantrelDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "app/AppPaths.h"
#include "app/WindowThread.h"
#include "machine/palvo.h"
#include "machine/zentrix.h"
#include "resources/StringTable.h"

namespace {

QString Res(int nId) {
    return QString::fromUtf8(LoadResString(nId));
}

// The text as a C library would read a number from it: leading blanks, an optional sign,
// then as much of a number as there is; no number reads as 0.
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

constexpr int kExitId = 8009;
constexpr int kMinimiseId = 8036;

} // namespace

CVantrelDlg::CVantrelDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::FramelessWindowHint),
      m_cleaner([] { PrintHeadClearBeginOrReturn(); }) {
    setObjectName("CVantrelDlg");
    setWindowTitle(Res(6));
    SetUp();
}

CVantrelDlg::~CVantrelDlg() = default;

void CVantrelDlg::SetUp() {
    InitPropertyPage(this);

    const QScreen* pScreen = QGuiApplication::primaryScreen();
    const QRect screen = pScreen ? pScreen->geometry() : QRect(0, 0, 1280, 1024);
    m_nScreenWidth = screen.width();
    m_nScreenHeight = screen.height();

    CreateChildren();
    CreateTemplateControls();
    setGeometry(screen);
    FillTemplateControls();
    if (m_pTab)
        m_pTab->setFocus();
}

QWidget* CVantrelDlg::AddPanel(int nId, const char* pszName) {
    auto* pPanel = new QWidget(this);
    pPanel->setObjectName(pszName);
    pPanel->setAutoFillBackground(true);
    Register(nId, pPanel);
    return pPanel;
}

void CVantrelDlg::Register(int nId, QWidget* pWidget) {
    pWidget->setProperty("ctrlId", nId);
    m_controls[nId] = pWidget;
}

QWidget* CVantrelDlg::Control(int nId) const {
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? nullptr : it->second.data();
}

void CVantrelDlg::CreateChildren() {
    setStyleSheet("CVantrelDlg { background: #1b2129; }"
                  "QLabel { color: #dfe6ee; }"
                  "QWidget#caption, QWidget#statusBar { background: #10151b; }"
                  "QWidget#mainToolBar, QWidget#lowerToolBar, QWidget#leftToolBar { background: #2a323d; }"
                  "QWidget#midBand { background: #232a33; }"
                  "QWidget#preview, QWidget#details, QWidget#logo { background: #151a20; }");
    AddPanel(30002, "details");
    AddPanel(30000, "caption");
    AddPanel(30003, "midBand");
    AddPanel(30004, "statusBar");
    AddPanel(30005, "preview");
    QWidget* pMainBar = AddPanel(30006, "mainToolBar");
    AddPanel(30007, "leftToolBar");
    AddPanel(30008, "lowerToolBar");
    AddPanel(30009, "logo");

    m_pTab = new QTabWidget(this);
    m_pTab->setObjectName("tab");
    Register(8032, m_pTab);
    auto* pQueue = new QWidget(m_pTab);
    Register(8033, pQueue);
    auto* pHistory = new QWidget(m_pTab);
    Register(8034, pHistory);
    m_pTab->addTab(pQueue, Res(21));
    m_pTab->addTab(pHistory, Res(22));
    m_pTab->setCurrentIndex(0);

    // Exit and minimise sit at the right end of the main tool bar.
    auto* pExit = new QToolButton(pMainBar);
    pExit->setText(QString::fromUtf8("✕"));
    pExit->setFixedSize(55, 53);
    Register(kExitId, pExit);
    connect(pExit, &QToolButton::clicked, this, &CVantrelDlg::OnExit);
    auto* pMinimise = new QToolButton(pMainBar);
    pMinimise->setText(QString::fromUtf8("—"));
    pMinimise->setFixedSize(55, 53);
    Register(kMinimiseId, pMinimise);
    connect(pMinimise, &QToolButton::clicked, this, &QWidget::showMinimized);
}

void CVantrelDlg::CreateTemplateControls() {
    m_pStartLabel = new QLabel(QString::fromUtf8("打印起始位置"), this);
    Register(1012, m_pStartLabel);
    m_pDistance = new QLineEdit(this);
    m_pDistance->setMaxLength(1000);
    Register(1013, m_pDistance);
    m_pDistance->installEventFilter(this);
    m_pMmLabel = new QLabel("mm", this);
    Register(1016, m_pMmLabel);
    m_pSpeedLabel = new QLabel(QString::fromUtf8("打印速度"), this);
    Register(1015, m_pSpeedLabel);
    m_pSpeed = new QComboBox(this);
    m_pSpeed->addItems({Res(18), Res(19), Res(20)});
    Register(1014, m_pSpeed);
}

void CVantrelDlg::FillTemplateControls() {
    m_pDistance->setText(QString::asprintf("%d", int(GetPrintDistance())));
    const QSignalBlocker block(m_pSpeed);
    m_pSpeed->setCurrentIndex(GetPrintSpeed());
    connect(m_pSpeed, &QComboBox::currentIndexChanged, this, &CVantrelDlg::OnPrintSpeedChanged);
}

void CVantrelDlg::SetTemplateControlsEnabled(bool bEnabled) {
    for (QWidget* p : {static_cast<QWidget*>(m_pStartLabel), static_cast<QWidget*>(m_pDistance),
                       static_cast<QWidget*>(m_pMmLabel), static_cast<QWidget*>(m_pSpeedLabel),
                       static_cast<QWidget*>(m_pSpeed)})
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
            p->setGeometry(r.nLeft, r.nTop, r.Width(), r.Height());
    };
    place(30000, l.caption);
    place(30006, l.mainToolBar);
    place(8032, l.tab);
    place(30003, l.midBand);
    place(30007, l.leftToolBar);
    place(30005, l.preview);
    place(30002, l.details);
    place(30008, l.lowerToolBar);
    place(30009, l.logo);
    place(30004, l.statusBar);

    if (QWidget* pExit = Control(kExitId))
        pExit->move(l.mainToolBar.Width() - 55 - 6, (l.mainToolBar.Height() - 53) / 2);
    if (QWidget* pMinimise = Control(kMinimiseId))
        pMinimise->move(l.mainToolBar.Width() - 2 * 55 - 10, (l.mainToolBar.Height() - 53) / 2);

    // The template controls in their band, left to right.
    const int nTop = l.templateBand.nTop + (l.templateBand.Height() - 24) / 2;
    int x = 12;
    for (auto [pWidget, nWidth] : {std::pair<QWidget*, int>{m_pStartLabel, 96},
                                   {m_pDistance, 80},
                                   {m_pMmLabel, 40},
                                   {m_pSpeedLabel, 72},
                                   {m_pSpeed, 96}}) {
        pWidget->setGeometry(x, nTop, nWidth, 24);
        x += nWidth + 6;
    }
}

bool CVantrelDlg::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // Checked once the focus change is complete, so that putting the focus back sticks.
    if (pWatched == m_pDistance && pEvent->type() == QEvent::FocusOut)
        QMetaObject::invokeMethod(this, &CVantrelDlg::OnPrintDistanceFocusLost, Qt::QueuedConnection);
    return QDialog::eventFilter(pWatched, pEvent);
}

void CVantrelDlg::OnPrintDistanceFocusLost() {
    if (m_bInDistanceCheck)
        return; // the message box itself takes the focus
    const double dValue = TextToDouble(m_pDistance->text());
    if (dValue < 0) {
        m_bInDistanceCheck = true;
        ShowMessageBox(this, Res(90), Res(86));
        activateWindow();
        m_pDistance->setFocus();
        m_pDistance->selectAll();
        m_bInDistanceCheck = false;
        return;
    }
    SetPrintDistance(float(dValue));
}

void CVantrelDlg::OnPrintSpeedChanged(int nIndex) {
    SetPrintSpeed(nIndex);
}

bool CVantrelDlg::IsJobInProgress() const {
    return false;
}

bool CVantrelDlg::IsIdle() const {
    return m_nConnected.load() != 0 && !IsCleaningBusy() && m_nManualMotion == 0 && !IsJobInProgress();
}

bool CVantrelDlg::StartHeadCleaning() {
    return m_cleaner.Start();
}

void CVantrelDlg::OnExit() {
    if (IsCleaningBusy() || m_nManualMotion != 0 || IsJobInProgress()) {
        ShowMessageBox(this, Res(48), QStringLiteral("Vantrel"));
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
    if (m_nManualMotion != 0) {
        m_nManualMotion = 0;
        MotorMoveStop();
    }
    m_bTerminating = false;
    if (IsCleaningBusy()) {
        // A cleaning cycle cannot be interrupted: look again shortly, the window stays live.
        QTimer::singleShot(100, this, &CVantrelDlg::OnTerminateRequest);
        return;
    }
    OnExit();
}

void CVantrelDlg::closeEvent(QCloseEvent* pEvent) {
    pEvent->ignore();
}
