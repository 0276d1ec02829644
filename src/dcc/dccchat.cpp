// DCC chat: the chat window's side. The window of the DCC kind holds its session
// (dcc/dccchatsession.h) and shows what it brings: the lines of the partner, the lines about the
// connection, and whether it is connected (the window-bar button is struck out while it is not).
#include "chat/childwin.h"
#include "dcc/dccchatsession.h"
#include "dcc/dccservice.h"
#include "shared/profilesettings.h"

#include <QPointer>
#include <QToolButton>

DccChatSession &TMDIChild::BeginDccChat(DccService &dcc, const std::string &nick)
{
    if (Kind() == wkDccChat) {
        // The window of an earlier chat with nick carries the new one, its lines kept; the old
        // connection, if any, ends without a word.
        SetDccConnected(false);
    } else {
        InitDccChat("!" + nick);
    }
    if (!DccChat)
        DccChat = new DccChatSession(dcc, this);
    if (!m_dccWired) {
        m_dccWired = true;
        m_dccProfile = &dcc.Profile;
        connect(DccChat, &DccChatSession::Message, this,
                [this](const std::string &text, TColor colour) { AddLine(text, colour, true, true); });
        connect(DccChat, &DccChatSession::ConnectedChanged, this, &TMDIChild::SetDccConnected);
        connect(DccChat, &DccChatSession::LinesReceived, this, [this](const std::vector<DccChatLine> &lines) {
            QPointer<TMDIChild> self(this);
            UpdateGuard batch(this);
            // The view keeps as many lines as any other window's, its preloaded log with them,
            // and its bounds stop a peer that floods the chat.
            for (const DccChatLine &line : lines) {
                if (!self)
                    return;
                ShowDccChatLine(line);
            }
        });
        connect(DccChat, &DccChatSession::TimedOut, this, [this] { CloseWindow(); });
    }
    DccChat->Restart();
    return *DccChat;
}

bool TMDIChild::DccChatSend(const std::string &text)
{
    return DccChat && DccChat->Send(text);
}

void TMDIChild::SetDccConnected(bool connected)
{
    if (!SwitchButton)
        return;
    QFont font = SwitchButton->font();
    font.setStrikeOut(!connected);
    SwitchButton->setFont(font);
}

void TMDIChild::ShowDccChatLine(const DccChatLine &line)
{
    if (line.Action)
        AddLine("* " + TargetNick + " " + line.Text, m_dccProfile->NamedColor("Actions"), false, false);
    else
        AddLine("<" + TargetNick + "> " + line.Text, m_dccProfile->NamedColor("Text"), false, false);
}
