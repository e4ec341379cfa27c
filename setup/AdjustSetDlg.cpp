#include "AdjustSetDlg.h"

#include <algorithm>
#include <iterator>

#include <QAbstractButton>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "palvo.h"
#include "zentrix.h"

namespace {

struct SPattern {
    int nStringId;
    int (*pfnPrint)();
    int nPage; // the page where its corrections are entered
};

// The list box is filled in this order and OnPrint uses its index directly as an index here, so a
// new pattern needs just a new row. Two patterns may share a page, as the first two do.
constexpr SPattern kPatterns[] = {
    {kStrPatternNozzleState, ParamStateAdjustPicture, 0},
    {kStrPatternVertical, ParamPrintPrintHeaderVertAdjustPicture, 0},
    {kStrPatternSameColour, ParamPrintTongHeadAdjustPicture, 1},
    {kStrPatternEachColour, ParamPrintGeHeadAdjustPicture, 2},
    {kStrPatternBidirectional, ParamHorzAdjustPicture, 3},
    {kStrPatternStep, ParamVertAdjustPicture, 4},
};

} // namespace

CAdjustTabCtrl::CAdjustTabCtrl(QWidget* pParent) : QWidget(pParent), m_pTabBar(new QTabBar(this)) {
    m_pTabBar->setDrawBase(true);
    m_pTabBar->setExpanding(false);
    m_pTabBar->setUsesScrollButtons(true);
}

QRect CAdjustTabCtrl::PageArea() const {
    return rect().adjusted(5, 30, -10, -20);
}

void CAdjustTabCtrl::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    // The row is at most 28 px high, which keeps it inside the 30 px that PageArea leaves free at
    // the top.
    m_pTabBar->setGeometry(0, 0, width(), std::min(m_pTabBar->sizeHint().height(), 28));
    emit Resized();
}

CAdjustSetDlg::CAdjustSetDlg(QWidget* pParent)
    : QDialog(pParent), m_pPatternList(new QComboBox(this)), m_pTabCtrl(new CAdjustTabCtrl(this)),
      m_pPrintButton(new QPushButton(tr("打印..."), this)) {
    setWindowTitle(tr("校准设定"));
    resize(450, 740);
    m_pPatternList->setObjectName("1019");
    m_pTabCtrl->setObjectName("1011");
    m_pPrintButton->setObjectName("1018");
    // Enter closes the dialog, as it has no OK button; it must not print a pattern.
    m_pPrintButton->setAutoDefault(false);

    auto* pTop = new QHBoxLayout;
    pTop->addWidget(new QLabel(tr("校准图打印"), this));
    pTop->addWidget(m_pPatternList, 1);
    pTop->addWidget(m_pPrintButton);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pTop);
    pLayout->addWidget(m_pTabCtrl, 1);
    // PageArea is worked out from the current size, and the layout has not run yet, so a size is
    // set by hand. 430 x 680 gives pages of 415 x 630 at (5, 30); LayoutPages corrects them after
    // the real resize.
    m_pTabCtrl->resize(430, 680);

    InitPropertyPage(static_cast<QWidget*>(m_pTabCtrl));
    const QRect rcPages = m_pTabCtrl->PageArea();
    const int nPages = GetPropertyPageCount();
    for (int i = 0; i < nPages; ++i) {
        auto* pPage = static_cast<QWidget*>(GetPropertyPage(i));
        if (!pPage)
            continue;
        m_vecPages.push_back(pPage);
        pPage->hide();
        pPage->setGeometry(rcPages);
    }
    for (int i = 0; i < nPages; ++i)
        m_pTabCtrl->TabBar()->addTab(QString::fromUtf8(GetPropertyCaption(i)));
    // The tab bar's signal is connected further down, so adding the tabs has not called
    // OnSelectPage, and the first page must be shown here.
    m_nCurrentPage = 0;
    if (!m_vecPages.empty())
        m_vecPages[0]->show();

    for (const SPattern& pattern : kPatterns)
        m_pPatternList->addItem(Res(pattern.nStringId));
    m_pPatternList->setCurrentIndex(0);

    connect(m_pPrintButton, &QPushButton::clicked, this, &CAdjustSetDlg::OnPrint);
    connect(m_pTabCtrl->TabBar(), &QTabBar::currentChanged, this, &CAdjustSetDlg::OnSelectPage);
    connect(m_pTabCtrl, &CAdjustTabCtrl::Resized, this, &CAdjustSetDlg::LayoutPages);
}

CAdjustSetDlg::~CAdjustSetDlg() {
    ReleasePages();
}

void CAdjustSetDlg::OnSelectPage() {
    const int nSel = m_pTabCtrl->TabBar()->currentIndex();
    if (nSel < 0 || nSel >= static_cast<int>(m_vecPages.size()))
        return;
    if (nSel != m_nCurrentPage && m_nCurrentPage >= 0 && m_nCurrentPage < static_cast<int>(m_vecPages.size()))
        m_vecPages[static_cast<size_t>(m_nCurrentPage)]->hide();
    m_vecPages[static_cast<size_t>(nSel)]->show();
    m_nCurrentPage = nSel;
}

void CAdjustSetDlg::SetPatternPrintRules(std::function<bool()> fnMayPrint, std::function<void()> fnStarting) {
    m_fnMayPrint = std::move(fnMayPrint);
    m_fnPrintStarting = std::move(fnStarting);
    // With no rule set the button stays enabled. The lambda reads the member at each tick, not a
    // copy of the function.
    const auto refresh = [this] { m_pPrintButton->setEnabled(!m_fnMayPrint || m_fnMayPrint()); };
    refresh();
    // The machine's state may change while the dialog is open (a paused print resumed).
    disconnect(&m_ruleTimer, nullptr, this, nullptr);
    connect(&m_ruleTimer, &QTimer::timeout, this, refresh);
    m_ruleTimer.start(250);
}

void CAdjustSetDlg::OnPrint() {
    // Asked again at the click, because the button's state can be up to 250 ms old.
    if (m_fnMayPrint && !m_fnMayPrint()) {
        m_pPrintButton->setEnabled(false);
        return;
    }
    const int nSel = m_pPatternList->currentIndex();
    int nTab = 0;
    if (nSel >= 0 && nSel < static_cast<int>(std::size(kPatterns))) {
        // The console is told before the pattern function runs, so it can prepare for the print.
        if (m_fnPrintStarting)
            m_fnPrintStarting();
        kPatterns[nSel].pfnPrint();
        nTab = kPatterns[nSel].nPage;
    }
    // A tab the library does not offer is not selected; the page shown stays.
    m_pTabCtrl->TabBar()->setCurrentIndex(nTab);
    // The tab bar signals only a real change. This call covers the case where the tab was already
    // the current one; after a change it does no harm, as showing the same page twice has no
    // effect.
    OnSelectPage();
}

void CAdjustSetDlg::LayoutPages() {
    const QRect rcPages = m_pTabCtrl->PageArea();
    for (QWidget* pPage : m_vecPages)
        pPage->setGeometry(rcPages);
}

void CAdjustSetDlg::ReleasePages() {
    // Closing runs this from done and the destructor runs it again; the flag keeps
    // DestroyPropertyPage to one call. The pointers are dropped first, so a late resize or tab
    // change finds no pages.
    if (m_bPagesReleased)
        return;
    m_bPagesReleased = true;
    m_vecPages.clear();
    DestroyPropertyPage();
}

void CAdjustSetDlg::done(int nResult) {
    ReleasePages();
    QDialog::done(nResult);
}

void CAdjustSetDlg::keyPressEvent(QKeyEvent* pEvent) {
    // Enter presses the button that has the focus, if there is one, and otherwise closes the
    // dialog. Other keys, Esc among them, keep QDialog's handling.
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        if (auto* pButton = qobject_cast<QAbstractButton*>(focusWidget())) {
            pButton->click();
            return;
        }
        accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}
