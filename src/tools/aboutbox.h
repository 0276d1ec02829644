#pragma once
// The About box: the program's name and version, a line on what it is, and the address of its
// web page, which opens in the desktop's browser when clicked.
#include <QDialog>

class QLabel;
class QPushButton;

class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    // webPage is the address shown and opened.
    explicit TAboutBox(const char *webPage, QWidget *parent = nullptr);

    QLabel *versionLabel = nullptr;     // name and version
    QLabel *descriptionLabel = nullptr; // what the program is
    QLabel *webPageLink = nullptr;
    QPushButton *closeButton = nullptr;

    void openWebPage();
    void closeBox(); // closes with OK

private:
    const char *m_webPage;
};
