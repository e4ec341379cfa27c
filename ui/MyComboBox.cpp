#include "MyComboBox.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "CountText.h"

namespace {
bool IsEnterKey(QEvent* pEvent) {
    if (pEvent->type() != QEvent::KeyPress)
        return false;
    const int nKey = static_cast<QKeyEvent*>(pEvent)->key();
    return nKey == Qt::Key_Return || nKey == Qt::Key_Enter;
}
} // namespace

CMyComboBox::CMyComboBox(QWidget* pParent) : QComboBox(pParent) {
    // Enter must not add what was typed to the list.
    setInsertPolicy(QComboBox::NoInsert);
    // While the list is dropped down the keys go to it; Enter there accepts as well.
    view()->installEventFilter(this);
}

void CMyComboBox::Normalize() {
    const QString strNormal = QString::fromStdString(NormalizeCountText(currentText().toStdString()));
    if (isEditable()) {
        if (strNormal != currentText())
            setEditText(strNormal);
        return;
    }
    const int nIndex = findText(strNormal, Qt::MatchExactly);
    if (nIndex >= 0)
        setCurrentIndex(nIndex);
}

void CMyComboBox::OpenList() {
    hidePopup();
    showPopup();
}

void CMyComboBox::EmptyList() {
    for (int i = count() - 1; i >= 0; --i)
        removeItem(i);
}

void CMyComboBox::Accept() {
    Normalize();
    emit ComboAccepted();
}

void CMyComboBox::keyPressEvent(QKeyEvent* pEvent) {
    if (IsEnterKey(pEvent)) {
        Accept();
        pEvent->accept();
        return;
    }
    QComboBox::keyPressEvent(pEvent);
}

bool CMyComboBox::eventFilter(QObject* pWatched, QEvent* pEvent) {
    if (pWatched == view() && IsEnterKey(pEvent)) {
        // Let the list take the highlighted entry and close first, then accept that entry.
        QTimer::singleShot(0, this, [this] { Accept(); });
        return false;
    }
    return QComboBox::eventFilter(pWatched, pEvent);
}

void CMyComboBox::focusOutEvent(QFocusEvent* pEvent) {
    QComboBox::focusOutEvent(pEvent);
    // Dropping the list down is no end of editing.
    if (pEvent->reason() == Qt::PopupFocusReason)
        return;
    emit ComboLeft();
}
