#pragma once
// The in-place editor of the queue's copies: on Enter and when it loses the focus it puts its
// text into canonical form (a whole number of at least 1) and then tells its parent.
#include <QLineEdit>

class CNvEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CNvEdit(QWidget* pParent = nullptr);

    // Rewrites the text in canonical form.
    void Normalize();

signals:
    // Enter was pressed (the text is already canonical).
    void EditAccepted();
    // The focus went elsewhere (the text is already canonical).
    void EditLeft();

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void focusOutEvent(QFocusEvent* pEvent) override;
};
