#pragma once
// The five calibration pages: one per kind of calibration pattern, each a form of labelled
// spin boxes whose values live in the store. A field is saved as soon as it changes.
#include <QWidget>
#include <span>
#include <vector>

class QSpinBox;

struct SPalvoField {
    const char* szKey;   // INI key, also the spin box's object name
    const char* szLabel; // UTF-8 Chinese; shown through PalvoText
    int nMin;
    int nMax;
    const char* szSuffix; // UTF-8 Chinese unit shown after the number
};

struct SPalvoPageDef {
    const char* szCaption; // UTF-8 Chinese tab text
    const char* szSection; // INI section of the page's fields
    const char* szHint;    // UTF-8 Chinese line above the fields
    std::span<const SPalvoField> fields;
};

// In tab order: head state / vertical, same colour, colour to colour, bidirectional, feed step.
std::span<const SPalvoPageDef> PalvoPageDefs();

class CPalvoPage : public QWidget {
    Q_OBJECT
public:
    CPalvoPage(const SPalvoPageDef& def, QWidget* pParent);

    // Takes over text still being typed into a field, which saves it.
    void CommitFields();

private:
    void OnFieldChanged(const SPalvoField& field, int nValue);

    const SPalvoPageDef& m_def;
    std::vector<QSpinBox*> m_vecSpins;
};
