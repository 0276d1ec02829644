#pragma once
// The connection of one DCC chat: its socket, the bytes received after the last line end, the
// idle count that ends a chat nobody answers, and the protocol. Lines end with LF both ways; a
// received line loses CR bytes at its ends, and a line that starts with the CTCP byte is passed on
// only when it is an ACTION. The chat window holds its session and shows what the signals bring.
#include "shared/palette.h"

#include <QObject>
#include <string>
#include <vector>

class DccService;
class QTimer;
class TWSocket;

// One received line: plain text, or the text of a CTCP ACTION.
struct DccChatLine
{
    std::string Text;
    bool Action = false;
};

class DccChatSession : public QObject
{
    Q_OBJECT

public:
    DccChatSession(DccService &dcc, QObject *parent);

    // The longest line the chat holds back while waiting for its LF; a longer one is passed on in
    // pieces of this size, cut between characters, so the chat never stalls.
    static constexpr size_t LineLimit = 2047;

    TWSocket *Socket = nullptr;
    QTimer *TimeoutTimer = nullptr; // one tick a second: the idle count
    std::string RecvBuf;            // received bytes after the last LF
    int IdleTicks = 0;              // ticks since the chat began
    bool Automatic = false;         // the chat was taken without asking (DCCAutoChat)

    // A new chat begins: an earlier connection ends without a word, the count starts again.
    void Restart();
    // Listens in the profile's port range and sends the offer to nick; a listen that fails (or no
    // address to offer) sends no offer and says why, to the window and the status window.
    void Offer(const std::string &nick);
    // Connects to the address (dotted) and port a peer offered; host is the sender's host.
    void Connect(const std::string &host, const std::string &address, const std::string &port);
    // Sends one line to the partner while connected and returns true; otherwise nothing happens
    // and it returns false. A line break inside becomes a blank.
    bool Send(const std::string &text);
    // The connection is open, connecting or connected.
    bool Connected() const;
    // The window closes: an open connection is closed, without a line about it.
    void Close();

Q_SIGNALS:
    // A line about the connection for the window, in its colour.
    void Message(const std::string &text, TColor colour);
    // The lines of one read, in order.
    void LinesReceived(const std::vector<DccChatLine> &lines);
    void ConnectedChanged(bool connected);
    // Idle beyond "DCCChatTimeOut" seconds (the status window has said so): the chat ends.
    void TimedOut();

private:
    void SessionAvailable(int error);
    void SessionConnected(int error);
    void DataAvailable(int error);
    void SessionClosed(int error);
    void TimeoutTick();
    // A failure: the line for the window and the same in the status window.
    void Failure(const std::string &text);

    DccService &m_dcc;
    bool m_closingOwn = false; // Close is closing the connection
};
