// The main window's side of DCC: it makes the DCC service at start-up (so it is there for the
// whole life of the window), gives it the frame's parts and passes the connection's DCC calls on
// to it.
#include "app/mainform.h"

#include "chat/childwin.h"
#include "dcc/dccservice.h"
#include "shared/textcodec.h"

#include <QAction>
#include <QToolButton>

void TMainForm::SetUpDcc()
{
    if (!Dcc) {
        Dcc = std::make_unique<DccService>(Connection, this);
        Dcc->NewChatWindow = [this] { return new TMDIChild(Connection, *this); };
        Dcc->ShowTransferCount = [this](const std::string &caption) {
            for (QToolButton *button : {files_none, files_in, files_out})
                if (button)
                    button->setText(toQ(caption));
        };
        // The "File transfers" item and the transfer buttons show the transfers window.
        if (FileTransfersItem)
            connect(FileTransfersItem, &QAction::triggered, this, [this] { Dcc->tlClick(); });
        for (QToolButton *button : {files_none, files_in, files_out})
            if (button)
                connect(button, &QToolButton::clicked, this, [this] { Dcc->tlClick(); });
    }
    Dcc->SetUp();
}

void TMainForm::OnDccRequest(const std::string &line, const std::string &host, const std::string &nick,
                             const std::string &args)
{
    Dcc->OnDccRequest(line, host, nick, args);
}

void TMainForm::UpdateTransfers()
{
    Dcc->UpdateTransfers();
}

void TMainForm::AbortDccSendsTo(const std::string &nick)
{
    Dcc->AbortDccSendsTo(nick);
}

void TMainForm::RenameDccPeer(const std::string &nick, const std::string &newNick)
{
    Dcc->RenameDccPeer(nick, newNick);
}

void TMainForm::StartIdentServer()
{
    Dcc->StartIdentServer();
}

void TMainForm::StopIdentServer()
{
    Dcc->StopIdentServer();
}

void TMainForm::IdentLoginComplete()
{
    Dcc->IdentLoginComplete();
}
