#pragma once
// The fixed panels of the main window: the caption bar with the title and the customer's logo,
// the logo panel beside the lower tool bar, and the middle band over the preview. Each paints
// itself and takes no input. The two logo pictures are read once, when the panel is made.
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <string>

#include "Dib.h"
#include "WndControl.h"

// Places a panel under pParent at rc with child id nId and shows it.
bool CreatePanelWindow(QWidget* pPanel, const WndRect& rc, QWidget* pParent, std::uint32_t nId);

// The logo a panel draws: the picture file when it was read and can be drawn (white becomes
// transparent), else the built-in logo.
class CPanelLogo {
public:
    // Reads strPath once; a missing file is no error, a file that is no usable BMP shows
    // "Read error". An empty path reads nothing.
    explicit CPanelLogo(const std::string& strPath);
    const QPixmap& Picture() const { return m_bFromFile ? m_fromFile : m_builtIn; }
    bool IsFromFile() const { return m_bFromFile; }
    const CDib& Dib() const { return m_dib; }

private:
    CDib m_dib;
    QPixmap m_fromFile;
    QPixmap m_builtIn;
    bool m_bFromFile = false;
};

class CCaptionWnd : public QWidget {
    Q_OBJECT
public:
    // strHomeFolder ends with a separator; "logo.bmp" is read from it.
    explicit CCaptionWnd(const std::string& strHomeFolder, QWidget* pParent = nullptr);
    bool Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId);
    const QString& Title() const { return m_strTitle; }
    const CPanelLogo& Logo() const { return m_logo; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QString m_strTitle;
    CPanelLogo m_logo;
};

class CLogoWnd : public QWidget {
    Q_OBJECT
public:
    // "logo2.bmp" is read from strHomeFolder.
    explicit CLogoWnd(const std::string& strHomeFolder, QWidget* pParent = nullptr);
    bool Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId);
    const CPanelLogo& Logo() const { return m_logo; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QPixmap m_background;
    CPanelLogo m_logo;
};

class CMidInfoWnd : public QWidget {
    Q_OBJECT
public:
    explicit CMidInfoWnd(QWidget* pParent = nullptr);
    bool Create(const WndRect& rc, QWidget* pParent, std::uint32_t nId);
    const QString& Title() const { return m_strTitle; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QString m_strTitle;
};
