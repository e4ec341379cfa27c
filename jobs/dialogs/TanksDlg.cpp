#include "TanksDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>

#include "LocalTime.h"
#include "StringIds.h"
#include "StringTable.h"
#include "StringTableQt.h"
#include "WindowThread.h"

namespace {

// A field left empty gives nothing; a number with either decimal mark counts.
std::optional<double> FieldMl(const QLineEdit* pEdit, bool& bBad) {
    QString strText = pEdit->text().trimmed();
    if (strText.isEmpty())
        return std::nullopt;
    strText.replace(',', '.');
    bool bOk = false;
    const double d = strText.toDouble(&bOk);
    if (!bOk)
        bBad = true;
    return bOk ? std::optional<double>(d) : std::nullopt;
}

} // namespace

CInkTanksDlg::CInkTanksDlg(const std::string& strHome, const CIniFile& profile, QWidget* pParent)
    : QDialog(pParent), m_tanks(strHome), m_settings(LoadTanksSettings(profile)) {
    setObjectName("inkTanksDialog");
    setWindowTitle(Res(kStrInkTanks));

    m_pList = new QTreeWidget(this);
    m_pList->setColumnCount(5);
    m_pList->setHeaderLabels(
        {Res(kStrTankInk), Res(kStrTankLevel), Res(kStrTankWarn), Res(kStrTankRatio), Res(kStrTankNote)});
    m_pList->setRootIsDecorated(false);
    m_pList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_pInk = new QComboBox(this);
    for (const std::string& strInk : m_settings.inks)
        m_pInk->addItem(QString::fromStdString(strInk));
    m_pAdded = new QLineEdit(this);
    m_pAdded->setObjectName("tankAdded");
    m_pFilledTo = new QLineEdit(this);
    m_pFilledTo->setObjectName("tankFilledTo");
    for (QLineEdit* pEdit : {m_pAdded, m_pFilledTo}) {
        auto* pValidator = new QDoubleValidator(0, 1e6, 3, pEdit);
        pValidator->setLocale(QLocale::c());
        pEdit->setValidator(pValidator);
    }
    auto* pRecord = new QPushButton(Res(kStrTankRecord), this);
    auto* pRow = new QHBoxLayout;
    pRow->addWidget(m_pInk);
    pRow->addWidget(new QLabel(Res(kStrTankAdded), this));
    pRow->addWidget(m_pAdded);
    pRow->addWidget(new QLabel(Res(kStrTankFilledTo), this));
    pRow->addWidget(m_pFilledTo);
    pRow->addWidget(pRecord);
    auto* pHint = new QLabel(Res(kStrTankRefillHint), this);
    pHint->setWordWrap(true);

    auto* pButtons = new QDialogButtonBox(this);
    pButtons->addButton(Res(kStrTankClose), QDialogButtonBox::RejectRole);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pList, 1);
    pLayout->addLayout(pRow);
    pLayout->addWidget(pHint);
    pLayout->addWidget(pButtons);
    resize(620, 360);

    connect(pRecord, &QPushButton::clicked, this, &CInkTanksDlg::OnRecord);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    Reload();
}

void CInkTanksDlg::Reload() {
    m_tanks.Refresh();
    m_pList->clear();
    const STanksState& state = m_tanks.State();
    for (const std::string& strInk : m_settings.inks) {
        const SInkTank* pTank = state.Find(strInk);
        const std::optional<double> warn = m_settings.WarnMl(strInk);
        QString strRatio;
        if (const std::optional<double> ratio = pTank ? pTank->Ratio() : std::nullopt) {
            char sz[32];
            std::snprintf(sz, sizeof sz, "%.3f", *ratio);
            strRatio = QString::asprintf(LoadResString(kStrTankRatioFormat), sz, pTank->nMeasurements);
        }
        QStringList notes;
        if (!pTank)
            notes << Res(kStrTankNotRecorded);
        else if (warn && pTank->dLevelMl < *warn)
            notes << Res(kStrTankLow);
        if (pTank && pTank->nNotCountedSinceMs > 0)
            notes << QString::asprintf(LoadResString(kStrTankNotCountedFormat),
                                       LocalIsoTime(pTank->nNotCountedSinceMs).c_str());
        new QTreeWidgetItem(m_pList,
                            {QString::fromStdString(strInk),
                             pTank ? QString::fromStdString(TankMlText(pTank->dLevelMl)) : QString("-"),
                             warn ? QString::fromStdString(TankMlText(*warn)) : QString("-"), strRatio,
                             notes.join(", ")});
    }
}

void CInkTanksDlg::OnRecord() {
    bool bBad = false;
    const SRefill refill{m_pInk->currentText().toStdString(), FieldMl(m_pAdded, bBad),
                         FieldMl(m_pFilledTo, bBad)};
    Result<std::vector<SRefillRecord>> records =
        bBad ? Result<std::vector<SRefillRecord>>::Fail("the ml must be numbers")
             : m_tanks.Refill(m_settings, {refill}, "console");
    if (!records) {
        ShowError(Res(kStrTankNotSaved) + QString::fromStdString(records.Error()), Res(kStrInkTanks));
        return;
    }
    m_pAdded->clear();
    m_pFilledTo->clear();
    Reload();
}

void CInkTanksDlg::ShowError(const QString& strText, const QString& strCaption) {
    ShowMessageBox(this, strText, strCaption);
}
