#pragma once
// Paths too long for their cell, shortened in the middle: the end (the file name, and as many of
// the folders before it as fit) and the start stay readable, "…" stands for what is left out.
// Two spool jobs differ only at the end of their paths, so the end is what must show.
#include <QLabel>
#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

// strPath whole when it fits in nWidth pixels; else the start, "…" and the end, fitting.
QString ElidePathMiddle(const QString& strPath, const QFontMetrics& fm, int nWidth);

// An item delegate that draws its cells' text as ElidePathMiddle shortens it; the whole text
// stays the model's (and its tooltip).
class CPathElideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* pPainter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The text a cell shows, drawn with option's rectangle.
    QString ShownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};

// A label that shows a path shortened to its width, the whole path in its tooltip. It takes
// the width its layout gives it: a long path never widens the window.
class CPathLabel : public QLabel {
public:
    explicit CPathLabel(QWidget* pParent = nullptr);
    void SetPath(const QString& strPath);
    const QString& Path() const { return m_strPath; }

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void ShowFitting();

    QString m_strPath;
};
