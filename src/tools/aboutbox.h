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

    QLabel *Label1 = nullptr; // name and version
    QLabel *Label2 = nullptr; // what the program is
    QLabel *Label3 = nullptr; // the web page, a link
    QPushButton *RxSpeedButton1 = nullptr; // Close

    void Label3Click();         // opens the web page
    void RxSpeedButton1Click(); // closes with OK

private:
    const char *m_webPage;
};
