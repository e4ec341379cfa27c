#pragma once
// The questions the Orbisk window asks (file dialogs, message boxes, the description dialog),
// behind one interface so that tests can answer them without modal windows.
#include <QString>

class QWidget;

class IOrbiskPrompts {
public:
    virtual ~IOrbiskPrompts() = default;
    // An empty result means cancelled. Filters are Qt filters ("Ini File(*.ini);;All File(*)").
    virtual QString ChooseOpenFile(QWidget* pParent, const QString& strFilter) = 0;
    // Does not ask before overwriting an existing file.
    virtual QString ChooseSaveFile(QWidget* pParent, const QString& strFilter,
                                   const QString& strDefaultSuffix) = 0;
    virtual void ShowMessage(QWidget* pParent, const QString& strText) = 0;
    // OK / Cancel; true for OK.
    virtual bool Confirm(QWidget* pParent, const QString& strText) = 0;
    // Runs the description dialog CConfigText on the file, modal.
    virtual void EditDescription(QWidget* pParent, const QString& strTextFile) = 0;
};

// The real dialogs.
class COrbiskQtPrompts : public IOrbiskPrompts {
public:
    QString ChooseOpenFile(QWidget* pParent, const QString& strFilter) override;
    QString ChooseSaveFile(QWidget* pParent, const QString& strFilter,
                           const QString& strDefaultSuffix) override;
    void ShowMessage(QWidget* pParent, const QString& strText) override;
    bool Confirm(QWidget* pParent, const QString& strText) override;
    void EditDescription(QWidget* pParent, const QString& strTextFile) override;
};
