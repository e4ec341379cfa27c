#pragma once
// CConfigText, the description dialog "描述": shows the stamps of one description file and lets
// the technician edit the text. Opening it on a new file already writes a complete description.
#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class IOrbiskPrompts;

class CConfigText : public QDialog {
    Q_OBJECT
public:
    // strTextFile empty: the dialog shows and saves nothing.
    CConfigText(const QString& strTextFile, IOrbiskPrompts* pPrompts, QWidget* pParent = nullptr);

    QString StoredStampText() const;
    QString ModifiedStampText() const;
    QString DescriptionText() const;
    void SetDescriptionText(const QString& strText);

public slots:
    void OnOk();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    std::string m_strTextFile;
    IOrbiskPrompts* m_pPrompts;
    QLabel* m_pStored = nullptr;       // 1016
    QLabel* m_pModified = nullptr;     // 1017
    QPlainTextEdit* m_pEdit = nullptr; // 1012
};
