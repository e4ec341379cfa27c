#pragma once
// Reads every text a window shows the way an operator sees it, and notes what is wrong with it:
// Chinese left in a run that must show none (a text without its translation), and a text wider
// or taller than the widget that shows it, which the operator sees cut off. Also notes text
// widgets lying over one another and a window larger than the smallest screen.
#include <QFontMetrics>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <string>
#include <vector>

class QMenu;
class QWidget;

class CTextAudit {
public:
    struct Finding {
        QString strScene;
        QString strWhere;
        QString strText;
        QString strProblem;
    };

    // bNoChinese: any CJK character outside allowed (text -> why it rightly stays) is a finding.
    CTextAudit(bool bNoChinese, std::map<QString, QString> allowed, QSize smallestScreen);

    // Every visible widget of pTop (itself included): its texts, tool tips, items and headers.
    void Check(const QString& strScene, QWidget* pTop);
    void CheckMenu(const QString& strScene, QMenu* pMenu);
    // A text drawn by a widget of the program's own; nWidth 0: no room to check.
    void CheckDrawn(const QString& strScene, const QString& strWhere, const QString& strText,
                    const QFontMetrics& fm, int nWidth);

    const std::vector<Finding>& Findings() const { return m_findings; }
    const QStringList& Scenes() const { return m_scenes; }
    int TextsSeen() const { return m_nTexts; }
    // The allowed Chinese texts that were shown; one never shown has no place in the list.
    const std::set<QString>& AllowedSeen() const { return m_allowedSeen; }
    std::string Report() const;

private:
    void CheckWidget(const QString& strScene, QWidget* pWidget);
    void CheckOverlaps(const QString& strScene, QWidget* pParent);
    void Language(const QString& strScene, const QString& strWhere, const QString& strText);
    void Fits(const QString& strScene, const QString& strWhere, const QString& strText, int nNeeded,
              int nRoom);
    void Add(const QString& strScene, const QString& strWhere, const QString& strText,
             const QString& strProblem);

    bool m_bNoChinese;
    std::map<QString, QString> m_allowed;
    QSize m_smallestScreen;
    QRegularExpression m_cjk;
    std::vector<Finding> m_findings;
    QStringList m_scenes;
    int m_nTexts = 0;
    std::set<QString> m_allowedSeen;
};

// The widest line of a text, mnemonics ("&") taken out.
int TextWidth(const QFontMetrics& fm, const QString& strText);
