#pragma once
// The in-place editor of the queue's passes: Enter puts its text into canonical form (a whole
// number of at least 1) and tells the parent; losing the focus tells the parent as it stands.
#include <QComboBox>

class CMyComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CMyComboBox(QWidget* pParent = nullptr);

    // Rewrites the text in canonical form: the edit text of an editable combo box, or the
    // selection of a drop-down list (the entry with that text, when there is one).
    void Normalize();
    // Closes the drop-down, then opens it again as a click on the control would.
    void OpenList();
    // Deletes the items from the last to the first.
    void EmptyList();

signals:
    void ComboAccepted();
    void ComboLeft();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void Accept();
};
