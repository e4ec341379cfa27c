#pragma once
// The confirmation before ready jobs leave the queue, with the choice to delete their files too.
#include <QDialog>

class QCheckBox;

class CDelFileDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDelFileDlg(QWidget* pParent = nullptr);

    enum { IDC_DELETE_RIP_FILE = 1080 };

    int m_bDeleteRipFile = 0; // the check box's state on OK, else 0
    QCheckBox* DeleteRipFileBox() const { return m_pDeleteRipFile; }

    void accept() override;

private:
    QCheckBox* m_pDeleteRipFile = nullptr;
};
