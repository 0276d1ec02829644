// The About box.
#include "tools/aboutbox.h"

#include "platform/screenplace.h"
#include "platform/shell.h"
#include "tools/toolpanel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Builds three centred labels above a centred Close button in a fixed-size box. Only the pointer
// webPage is stored, and openWebPage reads it on each click, so the text it points to must stay
// valid for as long as the box exists.
TAboutBox::TAboutBox(const char *webPage, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_webPage(webPage)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About Tovarel"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 14, 12, 10);
    layout->setSpacing(6);

    versionLabel = new QLabel(this);
    versionLabel->setObjectName(QStringLiteral("Label1"));
    versionLabel->setAlignment(Qt::AlignCenter);
    // The version line is bold and 15 percent larger than the label's default font: a 9 point font
    // becomes 10.35 points.
    QFont bold = versionLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    versionLabel->setFont(bold);
    versionLabel->setText(QStringLiteral("Tovarel Version 5.10"));

    descriptionLabel = new QLabel(QStringLiteral("An IRC chat client for the Linux desktop"), this);
    descriptionLabel->setObjectName(QStringLiteral("Label2"));
    descriptionLabel->setAlignment(Qt::AlignCenter);
    descriptionLabel->setWordWrap(true);

    // The address as a link: blue and underlined, and a click runs openWebPage.
    const QString address = QString::fromLatin1(m_webPage).toHtmlEscaped();
    // The escaped address fills both the href and the visible text, so a "&" or "<" in it cannot
    // break the markup.
    webPageLink = new QLabel(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline;\">%1</a>").arg(address), this);
    webPageLink->setObjectName(QStringLiteral("Label3"));
    webPageLink->setAlignment(Qt::AlignCenter);
    webPageLink->setTextFormat(Qt::RichText);
    // Qt does not follow the link itself; linkActivated runs openWebPage, which opens m_webPage
    // rather than the href text.
    webPageLink->setOpenExternalLinks(false);
    webPageLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(webPageLink, &QLabel::linkActivated, this, [this] { Guarded("about link", [this] { openWebPage(); }); });

    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName(QStringLiteral("RxSpeedButton1"));
    closeButton->setDefault(true);
    connect(closeButton, &QPushButton::clicked, this, [this] { Guarded("about close", [this] { closeBox(); }); });

    layout->addWidget(versionLabel);
    layout->addWidget(descriptionLabel);
    layout->addWidget(webPageLink);
    // The stretch keeps the labels at the top and the button at the bottom of the fixed height.
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    setFixedSize(255, 145);
    // PlaceOnScreen runs last, once the size is final.
    PlaceOnScreen(this);
}

void TAboutBox::openWebPage()
{
    OpenWithDefaultAction(m_webPage);
}

void TAboutBox::closeBox()
{
    accept();
}
