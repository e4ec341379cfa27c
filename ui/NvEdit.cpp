#include "NvEdit.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include "CountText.h"

CNvEdit::CNvEdit(QWidget* pParent) : QLineEdit(pParent) {}

void CNvEdit::Normalize() {
    const QString strNormal = QString::fromStdString(NormalizeCountText(text().toStdString()));
    if (strNormal != text())
        setText(strNormal);
}

void CNvEdit::keyPressEvent(QKeyEvent* pEvent) {
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter) {
        Normalize();
        emit EditAccepted();
        // The receiver usually hides the editor; the key is then of no further use.
        pEvent->accept();
        return;
    }
    QLineEdit::keyPressEvent(pEvent);
}

void CNvEdit::focusOutEvent(QFocusEvent* pEvent) {
    QLineEdit::focusOutEvent(pEvent);
    // The edit's own context menu takes the focus only for a moment: editing goes on.
    if (pEvent->reason() == Qt::PopupFocusReason)
        return;
    Normalize();
    emit EditLeft();
}
