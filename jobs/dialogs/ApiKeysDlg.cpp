/*
 * Builds a dialog that lists the stored API keys, makes new ones and revokes the selected one. The
 * list is a copy of what m_store holds: OnCreate and OnRevoke change the store and then call
 * Reload, which reads it again and refills the rows. The text of a new key comes back from the
 * store's Add and goes into a read-only field, from which OnCopy takes it. Questions and errors
 * pass through two virtual methods, so a subclass can answer them without a message box.
 */
#include "ApiKeysDlg.h"

#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "StringIds.h"
#include "StringTableQt.h"
#include "WindowThread.h"

namespace {

// A role other than Operator reads as viewer, the lesser of the two.
QString RoleText(EApiRole eRole) {
    return Res(eRole == EApiRole::Operator ? kStrApiRoleOperator : kStrApiRoleViewer);
}

// The stored time, read in the console's own zone to the minute.
QString CreatedText(const std::string& strCreated) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(strCreated), Qt::ISODate);
    // A stored text that is no ISO date is shown as it stands, so the row still says something.
    return time.isValid() ? time.toLocalTime().toString("yyyy-MM-dd HH:mm")
                          : QString::fromStdString(strCreated);
}

} // namespace

CApiKeysDlg::CApiKeysDlg(const std::string& strHome, QWidget* pParent)
    : QDialog(pParent), m_store(CApiKeyStore::PathInHome(strHome)) {
    setWindowTitle(Res(kStrApiKeys));

    m_pList = new QTreeWidget(this);
    m_pList->setColumnCount(3);
    m_pList->setHeaderLabels({Res(kStrApiKeyName), Res(kStrApiKeyRole), Res(kStrApiKeyCreated)});
    m_pList->setRootIsDecorated(false);
    m_pList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_pName = new QLineEdit(this);
    m_pName->setMaxLength(64);
    m_pRole = new QComboBox(this);
    // The role travels as the item's data, so OnCreate gets the enum value back whatever language
    // the label is in.
    m_pRole->addItem(Res(kStrApiRoleViewer), int(EApiRole::Viewer));
    m_pRole->addItem(Res(kStrApiRoleOperator), int(EApiRole::Operator));
    auto* pCreate = new QPushButton(Res(kStrApiKeyCreate), this);
    auto* pCreateRow = new QHBoxLayout;
    pCreateRow->addWidget(new QLabel(Res(kStrApiKeyName), this));
    pCreateRow->addWidget(m_pName, 1);
    pCreateRow->addWidget(new QLabel(Res(kStrApiKeyRole), this));
    pCreateRow->addWidget(m_pRole);
    pCreateRow->addWidget(pCreate);

    m_pShownOnce = new QLabel(Res(kStrApiKeyShownOnce), this);
    m_pShownOnce->setWordWrap(true);
    m_pNewKey = new QLineEdit(this);
    m_pNewKey->setReadOnly(true);
    m_pCopy = new QPushButton(Res(kStrApiKeyCopy), this);
    auto* pKeyRow = new QHBoxLayout;
    pKeyRow->addWidget(m_pNewKey, 1);
    pKeyRow->addWidget(m_pCopy);
    // Hidden until OnCreate has a key to show. From then on the three stay visible while the
    // dialog is open, and a further key replaces the text of the one before.
    m_pShownOnce->hide();
    m_pNewKey->hide();
    m_pCopy->hide();

    auto* pButtons = new QDialogButtonBox(this);
    m_pRevoke = pButtons->addButton(Res(kStrApiKeyRevoke), QDialogButtonBox::ActionRole);
    pButtons->addButton(Res(kStrApiKeyClose), QDialogButtonBox::RejectRole);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pList, 1);
    pLayout->addLayout(pCreateRow);
    auto* pHint = new QLabel(Res(kStrApiRolesHint), this);
    pHint->setWordWrap(true);
    pLayout->addWidget(pHint);
    pLayout->addWidget(m_pShownOnce);
    pLayout->addLayout(pKeyRow);
    pLayout->addWidget(pButtons);
    resize(560, 380);

    connect(pCreate, &QPushButton::clicked, this, &CApiKeysDlg::OnCreate);
    connect(m_pName, &QLineEdit::returnPressed, this, &CApiKeysDlg::OnCreate);
    connect(m_pCopy, &QPushButton::clicked, this, &CApiKeysDlg::OnCopy);
    connect(m_pRevoke, &QPushButton::clicked, this, &CApiKeysDlg::OnRevoke);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Revoking needs a selected row, so the button follows the selection; Reload turns it off
    // itself after a refill.
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_pRevoke->setEnabled(!m_pList->selectedItems().isEmpty()); });
    Reload();
}

// Reads the store before filling, so keys changed elsewhere in the same file show up too. Each
// item adds itself to the list it is given as parent, which owns it from then on and deletes it at
// the next clear().
void CApiKeysDlg::Reload() {
    m_store.Refresh();
    m_pList->clear();
    for (const SApiKey& key : m_store.Keys())
        new QTreeWidgetItem(
            m_pList, {QString::fromStdString(key.strName), RoleText(key.eRole), CreatedText(key.strCreated)});
    m_pRevoke->setEnabled(false);
}

void CApiKeysDlg::OnCreate() {
    // Spaces around the name are cut before the store sees it; whether the name will do is left to
    // Add, whose error is shown.
    const std::string strName = m_pName->text().trimmed().toStdString();
    const auto eRole = EApiRole(m_pRole->currentData().toInt());
    const Result<std::string> key = m_store.Add(strName, eRole);
    // On failure the typed name stays in the field with the focus on it, ready to be corrected,
    // and a key shown earlier is left alone.
    if (!key) {
        ShowError(Res(kStrApiKeyNotSaved) + QString::fromStdString(key.Error()), Res(kStrApiKeys));
        m_pName->setFocus();
        return;
    }
    // The one time the key's text exists outside the program that uses it.
    m_pNewKey->setText(QString::fromStdString(*key));
    m_pShownOnce->show();
    m_pNewKey->show();
    m_pCopy->show();
    // Selected and focused, so the keyboard's copy shortcut works at once as well as the button.
    m_pNewKey->selectAll();
    m_pNewKey->setFocus();
    m_pName->clear();
    Reload();
}

void CApiKeysDlg::OnCopy() {
    QGuiApplication::clipboard()->setText(m_pNewKey->text());
}

void CApiKeysDlg::OnRevoke() {
    // Tests can call this without the button, so an empty selection has to be caught here too.
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty())
        return;
    // The name in the first column is what the store revokes by, so that column must hold it
    // unaltered. It is copied out before the question and does not depend on the row afterwards.
    const QString strName = selected.first()->text(0);
    if (!AskYesNo(QString::asprintf(LoadResString(kStrApiKeyRevokeFormat), strName.toUtf8().constData()),
                  Res(kStrApiKeys)))
        return;
    if (Status st = m_store.Revoke(strName.toStdString()); !st)
        ShowError(Res(kStrApiKeyNotSaved) + QString::fromStdString(st.Error()), Res(kStrApiKeys));
    // Runs after a failure as well, so the list shows what the store really holds.
    Reload();
}

bool CApiKeysDlg::AskYesNo(const QString& strText, const QString& strCaption) {
    return QMessageBox::question(this, strCaption, strText, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void CApiKeysDlg::ShowError(const QString& strText, const QString& strCaption) {
    ShowMessageBox(this, strText, strCaption);
}
