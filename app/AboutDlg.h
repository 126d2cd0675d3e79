#pragma once

#include <QDialog>

#include <array>

class QLabel;

// The about box: the program's version, from the one place that holds it, and a
// credits line.
class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget *pParent = nullptr);

    // The four numbers of the program's version, most significant first.
    static std::array<int, 4> GetFileVersion();

    QString m_strVersion;

private:
    void OnInitDialog();

    QLabel *m_pVersion;
};
