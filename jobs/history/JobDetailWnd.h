#pragma once
// The details panel: a thin owner of an info grid; the text is split into rows by ParseDetailRows.
#include <QWidget>
#include <string>

#include "IDetailJobHandle.h"

class CJobDetailWnd : public QWidget, public IDetailJobHandle {
    Q_OBJECT
public:
    explicit CJobDetailWnd(QWidget* pParent = nullptr);

    // Callable from any thread; the grid is changed on the window thread.
    void ShowDetailText(const char* pszText) override;

    const std::string& DetailText() const { return m_strDetailText; }
    QWidget* Grid() const { return m_pGrid; }

private:
    QWidget* m_pGrid = nullptr;
    std::string m_strDetailText;
};
