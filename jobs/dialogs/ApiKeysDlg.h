#pragma once
// The API keys of the console's home, at the console: the keys there (name, role, when made;
// never a key itself), a new one made with a name and a role and its text shown this once to
// copy, and one revoked after a question. The page reads the same file, so a change counts
// from its next request.
#include <QDialog>
#include <string>

#include "ApiKeys.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CApiKeysDlg : public QDialog {
    Q_OBJECT
public:
    explicit CApiKeysDlg(const std::string& strHome, QWidget* pParent = nullptr);

    // Button handlers, public so that tests drive them.
    void OnCreate();
    void OnRevoke(); // the selected key
    void OnCopy();

    QTreeWidget* KeyList() const { return m_pList; }
    QLineEdit* NameEdit() const { return m_pName; }
    QComboBox* RoleCombo() const { return m_pRole; }
    QLineEdit* NewKeyEdit() const { return m_pNewKey; }

protected:
    virtual bool AskYesNo(const QString& strText, const QString& strCaption);
    virtual void ShowError(const QString& strText, const QString& strCaption);

private:
    void Reload();

    CApiKeyStore m_store;
    QTreeWidget* m_pList = nullptr;
    QLineEdit* m_pName = nullptr;
    QComboBox* m_pRole = nullptr;
    QLabel* m_pShownOnce = nullptr;
    QLineEdit* m_pNewKey = nullptr;
    QPushButton* m_pCopy = nullptr;
    QPushButton* m_pRevoke = nullptr;
};
