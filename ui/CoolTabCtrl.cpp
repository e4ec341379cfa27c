/*
 * Draws a strip of tabs over a framed page area and switches between the page windows. AddTab only
 * collects pages; RecalcLayout has to follow, as it computes the tab rectangles, places the pages
 * and picks the first tab when none is selected. Painting and mouse hits both read the rectangles
 * stored by LayoutTabs, so these must be current after a change. A click goes through SetCurSel,
 * which swaps the pages and emits SelChanged.
 */
#include "CoolTabCtrl.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "WndNotify.h"

namespace {

// Serves as the bottom of the tab strip and as the top of the page area, so the two stay joined
// when it changes.
constexpr int kTabHeight = 23;
constexpr unsigned kStyleVisible = 0x10000000; // the window style bit "visible"

// Shared by all tab controls of the program. It is read only in AddTab, so a new loader does not
// affect tabs already added; null selects LoadProgramIcon.
CCoolTabCtrl::IconLoader g_pfnIconLoader = nullptr;

// Id 5 loads ":/icons/5.png" from the Qt resources. If there is no such picture the pixmap is
// null, which layout and painting treat as a tab without an icon.
QPixmap LoadProgramIcon(int nIconId) {
    return QPixmap(QStringLiteral(":/icons/%1.png").arg(nIconId));
}

// Drops whole characters, never half of a surrogate pair.
void ChopChars(QString& str, int nCount) {
    for (int i = 0; i < nCount && !str.isEmpty(); ++i) {
        const int n = str.size();
        if (n >= 2 && str.at(n - 1).isLowSurrogate() && str.at(n - 2).isHighSurrogate())
            str.chop(2);
        else
            str.chop(1);
    }
}

} // namespace

// With 10 pixels per character, "ABCDEFGHIJ" in a width of 70 is cut to 8 characters (80, too
// wide), then to 6 (60, fits). Two more make room for the dots, giving "ABCD...". The search stops
// after ten cuts, so a very long caption may still be too wide; paintEvent clips the rest.
QString ShortenTabCaption(const QString& strCaption, int nWidth,
                          const std::function<int(const QString&)>& fnTextWidth) {
    QString str = strCaption;
    int nCuts = 0;
    while (nCuts < 10 && fnTextWidth(str) > nWidth) {
        ChopChars(str, 2);
        ++nCuts;
    }
    if (nCuts > 0) {
        ChopChars(str, 2);
        str += QStringLiteral("...");
    }
    return str;
}

CCoolTabCtrl::CCoolTabCtrl(QWidget* pParent) : QWidget(pParent) {
    m_font.setFamilies(
        {QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("Noto Sans CJK SC")});
    m_font.setPixelSize(12);
    m_font.setWeight(QFont::Normal);
    setFont(m_font);
    setFocusPolicy(Qt::ClickFocus);
}

CCoolTabCtrl::~CCoolTabCtrl() {
    // The pages are the caller's: take them out of this window so that they do not die with it.
    for (auto& pItem : m_pages) {
        // Only a page that is still a child here and not marked as owned is released. One that was
        // moved to another parent is left alone, and pages that remain children are deleted by
        // ~QWidget.
        if (pItem->pWnd && !pItem->nOwned && pItem->pWnd->parentWidget() == this) {
            pItem->pWnd->hide();
            pItem->pWnd->setParent(nullptr);
        }
    }
}

void CCoolTabCtrl::SetIconLoader(IconLoader pfnLoader) {
    g_pfnIconLoader = pfnLoader;
}

bool CCoolTabCtrl::Create(unsigned nStyle, const QRect& rc, QWidget* pParent, int nId) {
    // The low four bits carry the tab style, with 1 standing in for 0: 0x10000002 gives style 2,
    // 0x10000000 gives style 1.
    m_nStyle = (nStyle & 0xF) ? static_cast<int>(nStyle & 0xF) : 1;
    if (pParent != parentWidget())
        setParent(pParent);
    setProperty("vantrelControlId", nId);
    setGeometry(rc);
    if (nStyle & kStyleVisible)
        show();
    return true;
}

// A control of 300 x 200 gives left 2, top 23, right 298, bottom 198. The frame is drawn along
// this edge.
TabRect CCoolTabCtrl::AddTabPageRect() const {
    return {2, kTabHeight, width() - 2, height() - 2};
}

TabRect CCoolTabCtrl::PageRect() const {
    TabRect rc = AddTabPageRect();
    // Keeps the pages off the frame: with a frame style of 1 the inset is 2, and the area of 300 x
    // 200 above shrinks to 4, 25, 296, 196.
    const int nInset = m_nFrameStyle + 1;
    return {rc.left + nInset, rc.top + nInset, rc.right - nInset, rc.bottom - nInset};
}

// In a very small control the right edge can fall left of the left edge; such a size becomes 0.
static void MovePage(QWidget* pPage, const TabRect& rc) {
    pPage->setGeometry(rc.left, rc.top, std::max(0, rc.right - rc.left), std::max(0, rc.bottom - rc.top));
}

TabPageItem* CCoolTabCtrl::AddTab(QWidget* pPage, const QString& strCaption, int nIconId) {
    auto pItem = std::make_unique<TabPageItem>();
    pItem->pWnd = pPage;
    pItem->strCaption = strCaption;
    if (nIconId != 0)
        pItem->icon = (g_pfnIconLoader ? g_pfnIconLoader : &LoadProgramIcon)(nIconId);
    m_pages.push_back(std::move(pItem));
    // The item itself lives on the heap, so the pointer returned stays valid when later tabs make
    // the list grow.
    TabPageItem* pAdded = m_pages.back().get();
    if (pPage) {
        // A page shows inside the page area only as a child of this window.
        if (pPage->parentWidget() != this)
            pPage->setParent(this);
        // A provisional place; LayoutTabs later moves the page to the smaller PageRect inside the
        // frame.
        MovePage(pPage, AddTabPageRect());
        if (m_nCurTab != GetTabCount())
            pPage->hide();
    }
    return pAdded;
}

// Any index may be asked for, including -1 for no selection; out of range gives null.
const TabPageItem* CCoolTabCtrl::GetTab(int nIndex) const {
    return nIndex >= 0 && nIndex < GetTabCount() ? m_pages[nIndex].get() : nullptr;
}

void CCoolTabCtrl::SetCurSel(int nIndex) {
    if (nIndex == m_nCurTab)
        return;
    if (const TabPageItem* pCur = GetTab(m_nCurTab); pCur && pCur->pWnd)
        pCur->pWnd->hide();
    if (const TabPageItem* pNew = GetTab(nIndex)) {
        m_nCurTab = nIndex;
        if (pNew->pWnd)
            pNew->pWnd->show();
        // Emitted after the swap, so a directly connected slot already sees the new index and
        // page. Selecting the current tab again emits nothing.
        emit SelChanged(nIndex);
    }
}

// Measures with the same font that paintEvent draws with; otherwise the tab widths would not match
// their captions.
int CCoolTabCtrl::TextWidth(const QString& str) const {
    return QFontMetrics(m_font).horizontalAdvance(str);
}

void CCoolTabCtrl::LayoutTabs() {
    // An empty list must stop here, as the code below takes the last width and divides by the
    // number of tabs.
    if (m_pages.empty())
        return;
    const TabRect rcPage = PageRect();
    const TabRect rcStrip{2, 0, width() - 6, kTabHeight};

    std::vector<int> natural;
    natural.reserve(m_pages.size());
    int nTotal = 0;
    for (const auto& pItem : m_pages) {
        // The icon takes 16 pixels plus a gap of 2, and 9 are for margins. A text of 40 with an
        // icon gives 67, stored as a span of 66; paintEvent takes off 5 + 2 and 18, which leaves
        // 41, enough for the whole caption.
        natural.push_back(TextWidth(pItem->strCaption) + (pItem->icon.isNull() ? 0 : 18) + 9);
        nTotal += natural.back();
    }

    int x = rcStrip.left;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->rcTab = {x, rcStrip.top, x + natural[i] - 1, rcStrip.bottom};
        x = m_pages[i]->rcTab.right + 1;
    }

    if (nTotal > rcStrip.Width()) {
        const int nAverage = rcStrip.Width() / static_cast<int>(m_pages.size());
        int nPrevious = natural.back();
        x = rcStrip.left;
        for (std::size_t i = 0; i < m_pages.size(); ++i) {
            const int nWidth = nPrevious >= natural[i] ? natural[i] : nAverage;
            m_pages[i]->rcTab = {x, rcStrip.top, x + nWidth, rcStrip.bottom};
            x = m_pages[i]->rcTab.right + 1;
            nPrevious = nWidth;
        }
    }

    // Hidden pages are placed as well, so a page already has the right size when its tab is
    // selected.
    for (const auto& pItem : m_pages)
        if (pItem->pWnd)
            MovePage(pItem->pWnd, rcPage);
}

void CCoolTabCtrl::RecalcLayout() {
    // Layout comes before selection, so that a page is in its final place when SetCurSel shows it.
    LayoutTabs();
    SetCurSel(m_nCurTab >= 0 && m_nCurTab < GetTabCount() ? m_nCurTab : 0);
    update();
}

bool CCoolTabCtrl::event(QEvent* pEvent) {
    if (pEvent->type() == CWndNotifyEvent::Type()) {
        // Notifications of the pages go on unchanged to the window that hosts this control.
        if (QWidget* pParent = parentWidget())
            QCoreApplication::sendEvent(pParent, pEvent);
        return true;
    }
    return QWidget::event(pEvent);
}

void CCoolTabCtrl::resizeEvent(QResizeEvent* pEvent) {
    QWidget::resizeEvent(pEvent);
    // The selection is not touched here, so a resize emits no SelChanged.
    LayoutTabs();
    update();
}

void CCoolTabCtrl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor clrFace = palette().color(QPalette::Button);
    const QPen penWhite(Qt::white, 1);
    const QPen penBlack(Qt::black, 1);
    const QPen penShadow(palette().color(QPalette::Dark), 1);

    if (m_nEraseBkgnd)
        painter.fillRect(rect(), clrFace);

    // The 3-D frame around the page area: light at top and left, black at bottom and right.
    const TabRect rcFrame = AddTabPageRect();
    painter.setPen(penWhite);
    painter.drawLine(rcFrame.left, rcFrame.top, rcFrame.right - 1, rcFrame.top);
    painter.drawLine(rcFrame.left, rcFrame.top, rcFrame.left, rcFrame.bottom - 1);
    painter.setPen(penBlack);
    painter.drawLine(rcFrame.right - 1, rcFrame.top, rcFrame.right - 1, rcFrame.bottom - 1);
    painter.drawLine(rcFrame.left, rcFrame.bottom - 1, rcFrame.right - 1, rcFrame.bottom - 1);

    painter.setFont(m_font);
    for (int i = 0; i < GetTabCount(); ++i) {
        const TabPageItem& item = *m_pages[i];
        const bool bCurrent = i == m_nCurTab;
        int l = item.rcTab.left, t = item.rcTab.top, r = item.rcTab.right, b = item.rcTab.bottom;
        // The other tabs start 2 pixels lower, which makes the current one stand out.
        if (!bCurrent)
            t += 2;
        // The current tab's fill runs one pixel further down, into the page area.
        painter.fillRect(QRect(l, t, r - l, b - t + (bCurrent ? 1 : 0)), clrFace);

        painter.setPen(penWhite);
        painter.drawLine(l, b, l, t + 2);
        painter.drawLine(l, t + 2, l + 2, t);
        painter.drawLine(l + 2, t, r, t);
        painter.setPen(penShadow);
        painter.drawLine(r - 1, t, r - 1, b);
        painter.setPen(penBlack);
        painter.drawLine(r, t + 1, r, b);

        l += 5;
        r -= 2;
        // A tab with 16 pixels or less left drops its icon and gives the space to the text.
        if (r - l > 16 && !item.icon.isNull()) {
            painter.drawPixmap(QRect(l, t + 3, 16, 16), item.icon);
            l += 18;
        }
        t += 5;
        // Shortened afresh at each paint while the stored caption stays whole, so the full text
        // returns when the tab gets wider.
        const QString strShown =
            ShortenTabCaption(item.strCaption, r - l, [this](const QString& s) { return TextWidth(s); });
        painter.setPen(palette().color(QPalette::WindowText));
        painter.save();
        // The margins can leave r smaller than l in a narrow tab, hence the lower limit of 0.
        painter.setClipRect(QRect(l, t, std::max(0, r - l), std::max(0, b - t)));
        painter.drawText(QRect(l, t, std::max(0, r - l), std::max(0, b - t)),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, strShown);
        painter.restore();
    }
}

void CCoolTabCtrl::mousePressEvent(QMouseEvent* pEvent) {
    if (isEnabled() && pEvent->button() == Qt::LeftButton) {
        const QPoint pt = pEvent->position().toPoint();
        for (int i = 0; i < GetTabCount(); ++i) {
            if (m_pages[i]->rcTab.Contains(pt.x(), pt.y())) {
                SetCurSel(i);
                // SetCurSel does not repaint the strip, so the new current tab appears only
                // through this call.
                update();
                break;
            }
        }
    }
    // QWidget's own handler ignores the press, so it goes on to the parent widget even after a tab
    // was hit.
    QWidget::mousePressEvent(pEvent);
}
