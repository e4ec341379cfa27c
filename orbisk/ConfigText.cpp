/*
 * Shows and edits one description file through the functions of the configuration archive. The
 * constructor loads the fields into two labels and an edit control, and OnOk collects them from
 * there and saves them. An empty m_strTextFile is the shared sign that there is nothing to load or
 * save. Line breaks are converted in both directions, since the file holds CR LF and the edit
 * works with LF.
 */
#include "ConfigText.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>

#include "ConfigArchive.h"
#include "OrbiskPrompts.h"
#include "OrbiskStrings.h"

namespace {
QString Text(EOrbiskString nId) {
    return QString::fromUtf8(OrbiskText(nId));
}
} // namespace

// encodeName turns the path into the bytes the file system uses, which the POSIX calls behind the
// description functions expect.
CConfigText::CConfigText(const QString& strTextFile, IOrbiskPrompts* pPrompts, QWidget* pParent)
    : QDialog(pParent), m_strTextFile(QFile::encodeName(strTextFile).toStdString()), m_pPrompts(pPrompts) {
    setWindowTitle(Text(IDS_DESCRIPTION_TITLE));
    m_pStored = new QLabel(this);
    m_pStored->setObjectName("1016");
    m_pModified = new QLabel(this);
    m_pModified->setObjectName("1017");
    auto* pLabel = new QLabel(Text(IDS_DESCRIPTION_LABEL), this);
    m_pEdit = new QPlainTextEdit(this);
    m_pEdit->setObjectName("1012");
    m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pLabel->setBuddy(m_pEdit);
    // Key presses go to the edit, not to the dialog, so the dialog has to watch it to see
    // Ctrl+Enter first.
    m_pEdit->installEventFilter(this);

    // Enter in the edit starts a new line, as in any text editor; it never closes the dialog
    // and throws the typing away. Escape still cancels.
    auto* pOk = new QPushButton(Text(IDS_OK), this);
    pOk->setObjectName("1019");
    auto* pCancel = new QPushButton(Text(IDS_CANCEL), this);
    pCancel->setObjectName("1020");
    pOk->setAutoDefault(false);
    pCancel->setAutoDefault(false);
    connect(pOk, &QPushButton::clicked, this, &CConfigText::OnOk);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pOk);
    pButtons->addWidget(pCancel);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pStored);
    pLayout->addWidget(m_pModified);
    pLayout->addWidget(pLabel);
    // The stretch factor gives the edit the extra height when the dialog grows.
    pLayout->addWidget(m_pEdit, 1);
    pLayout->addLayout(pButtons);
    resize(420, 300);

    if (m_strTextFile.empty())
        return;
    auto fields = OpenDescriptionForEdit(m_strTextFile, std::time(nullptr));
    if (!fields) {
        m_strTextFile.clear(); // cannot be read, so it is not written either
        return;
    }
    m_pStored->setText(QString::fromStdString(fields->strStored));
    m_pModified->setText(QString::fromStdString(fields->strModified));
    m_pEdit->setPlainText(QString::fromStdString(FromFileLineBreaks(fields->strText)));
    m_pEdit->setFocus();
}

QString CConfigText::StoredStampText() const {
    return m_pStored->text();
}
QString CConfigText::ModifiedStampText() const {
    return m_pModified->text();
}
QString CConfigText::DescriptionText() const {
    return m_pEdit->toPlainText();
}
// Changes the edit alone; the file follows when OnOk runs.
void CConfigText::SetDescriptionText(const QString& strText) {
    m_pEdit->setPlainText(strText);
}

bool CConfigText::eventFilter(QObject* pWatched, QEvent* pEvent) {
    // Ctrl+Enter is the line break technicians know from the old tool; the edit would ignore it.
    if (pWatched == m_pEdit && pEvent->type() == QEvent::KeyPress) {
        const auto* pKey = static_cast<QKeyEvent*>(pEvent);
        // Key_Return is the main key and Key_Enter the one on the number pad. Testing the modifier
        // as a bit lets Ctrl+Shift+Enter count too.
        if ((pKey->key() == Qt::Key_Return || pKey->key() == Qt::Key_Enter) &&
            (pKey->modifiers() & Qt::ControlModifier)) {
            m_pEdit->insertPlainText("\n");
            // True ends the handling here, so the edit does not see the key as well.
            return true;
        }
    }
    return QDialog::eventFilter(pWatched, pEvent);
}

void CConfigText::OnOk() {
    // With no file, OK simply closes the dialog as accepted, and typed text is not stored.
    if (m_strTextFile.empty()) {
        accept();
        return;
    }
    // The stored stamp is taken back from its label, unchanged since loading. The modified stamp
    // is made anew from the current time, so it can be later than the one on display.
    const Status saved =
        SaveDescription(m_strTextFile, m_pStored->text().toStdString(),
                        ToFileLineBreaks(m_pEdit->toPlainText().toStdString()), std::time(nullptr));
    if (!saved) {
        // The dialog stays open so the typed text is not lost.
        if (m_pPrompts)
            m_pPrompts->ShowMessage(this, Text(IDS_DESCRIPTION_SAVE_FAILED) +
                                              QString::fromStdString(saved.Error()));
        return;
    }
    accept();
}
