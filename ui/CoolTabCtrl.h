#pragma once
// A drawn tab strip along the top edge that hosts child windows as pages. The pages belong to
// the caller: the control only moves, shows and hides them, and lets go of them when it goes.
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// Left and top inside, right and bottom one past the edge.
struct TabRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const TabRect&) const = default;
};

struct TabPageItem {
    QPointer<QWidget> pWnd;
    int nOwned = 0; // 0: the page belongs to the caller
    QString strCaption;
    QPixmap icon; // null: no icon
    TabRect rcTab;
};

// The caption as a tab of nWidth pixels shows it: while too wide, the last two characters go,
// at most ten times; if any went, two more go and "..." is appended.
QString ShortenTabCaption(const QString& strCaption, int nWidth,
                          const std::function<int(const QString&)>& fnTextWidth);

class CCoolTabCtrl : public QWidget {
    Q_OBJECT
public:
    using IconLoader = QPixmap (*)(int nIconId);

    explicit CCoolTabCtrl(QWidget* pParent = nullptr);
    ~CCoolTabCtrl() override;

    // The low four bits of nStyle are the tab style (0 counts as 1, tabs along the top).
    bool Create(unsigned nStyle, const QRect& rc, QWidget* pParent, int nId);

    // Appends a page shown under the tab; nIconId 0 or unknown gives no icon.
    TabPageItem* AddTab(QWidget* pPage, const QString& strCaption, int nIconId);
    void SetCurSel(int nIndex);
    int GetCurSel() const { return m_nCurTab; }
    // Lays the tabs out, selects the current tab (the first when none is) and repaints.
    void RecalcLayout();

    int GetTabCount() const { return static_cast<int>(m_pages.size()); }
    const TabPageItem* GetTab(int nIndex) const;
    // Where the pages sit after layout.
    TabRect PageRect() const;
    int TabStyle() const { return m_nStyle; }

    // Where AddTab gets its icons; null restores the program's icons (none of 154, 155).
    static void SetIconLoader(IconLoader pfnLoader);

signals:
    void SelChanged(int nIndex);

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;

private:
    TabRect AddTabPageRect() const;
    void LayoutTabs();
    int TextWidth(const QString& str) const;

    std::vector<std::unique_ptr<TabPageItem>> m_pages;
    int m_nEraseBkgnd = 1;
    QFont m_font;
    int m_nCurTab = -1;
    int m_nStyle = 1;
    int m_nFrameStyle = 1;
};
