// The About box.
#include "tools/aboutbox.h"

#include "platform/shell.h"
#include "tools/toolpanel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TAboutBox::TAboutBox(const char *webPage, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_webPage(webPage)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Tovarel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 14, 12, 10);
    layout->setSpacing(6);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont bold = Label1->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    Label1->setFont(bold);
    Label1->setText(QStringLiteral("Tovarel Version 5.10"));

    Label2 = new QLabel(QStringLiteral("An IRC chat client for the Linux desktop"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);

    // The address as a link: blue and underlined, and a click runs Label3Click.
    const QString address = QString::fromLatin1(m_webPage).toHtmlEscaped();
    Label3 = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline;\">%1</a>").arg(address), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignCenter);
    Label3->setTextFormat(Qt::RichText);
    Label3->setOpenExternalLinks(false);
    Label3->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(Label3, &QLabel::linkActivated, this, [this] { Guarded("about link", [this] { Label3Click(); }); });

    RxSpeedButton1 = new QPushButton(QStringLiteral("Close"), this);
    RxSpeedButton1->setObjectName(QStringLiteral("RxSpeedButton1"));
    RxSpeedButton1->setDefault(true);
    connect(RxSpeedButton1, &QPushButton::clicked, this, [this] { Guarded("about close", [this] { RxSpeedButton1Click(); }); });

    layout->addWidget(Label1);
    layout->addWidget(Label2);
    layout->addWidget(Label3);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RxSpeedButton1);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    setFixedSize(255, 145);
    QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TAboutBox::Label3Click()
{
    OpenWithDefaultAction(m_webPage);
}

void TAboutBox::RxSpeedButton1Click()
{
    accept();
}
