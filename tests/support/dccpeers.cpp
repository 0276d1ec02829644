/*
 * Lets two in-process windows exchange DCC requests for tests. writeDccProfile writes a profile's
 * settings and reloads them. DccPeerForm starts registered and online on 127.0.0.1. Its SendLine
 * records every line and hands each CTCP DCC addressed to its linked peer to that peer's
 * OnDccRequest on a later turn of the event loop. Link must join both forms before either sends,
 * and DccSent pulls the DCC texts back out of the record.
 */
#include "support/dccpeers.h"

#include "support/scriptedprompts.h"

#include <QPointer>
#include <QTimer>
#include <set>

void writeDccProfile(TMainForm &form, const std::string &profile, const std::map<std::string, std::string> &extra)
{
    std::map<std::string, std::string> values{
        {"NickName", profile},
        {"EnableDCCChat", "1"},
        {"EnableDCCFileTransfer", "1"},
        {"AutoAcceptFileTransfer", "1"},
        {"DCCAutoChat", "1"},
        {"DCCMaxSends", "5"},
        {"DCCMaxSendsPerUser", "5"},
        {"LocalIP", "127.0.0.1"},
        {"GetLocalIP", "0"},
        {"ShowBalloonHints", "0"},
    };
    // Keys in extra replace the defaults above or add new ones.
    for (const auto &[key, value] : extra)
        values[key] = value;
    // Strings as the options dialog writes them (in angle brackets), numbers and switches plain.
    static const std::set<std::string> strings{"NickName", "LocalIP", "IdentReply", "ZipBeforeSend", "ZipAlways"};
    for (const auto &[key, value] : values) {
        // E.g. NickName alice is written as <alice>, while DCCMaxSends stays 5.
        if (strings.count(key))
            form.Settings->WriteString(profile, key, "<" + value + ">");
        else
            form.Settings->WriteString(profile, key, value);
    }
    // Reloading makes the written values take effect before the test goes on.
    form.Settings->ReloadSettings();
}

DccPeerForm::DccPeerForm(const std::string &profile)
{
    Questions = installScriptedPrompts(*this);
    Profile.Name = profile;
    Connection.CurrentNick = profile;
    Connection.Registered = true;
    Connection.Online = true;
    Connection.LocalAddress = "127.0.0.1";
}

void DccPeerForm::Link(DccPeerForm &a, DccPeerForm &b)
{
    a.Peer = &b;
    b.Peer = &a;
}

std::vector<std::string> DccPeerForm::DccSent() const
{
    std::vector<std::string> texts;
    for (const std::string &line : Sent) {
        const size_t start = line.find(":\x01" "DCC ");
        // For a line ending in :\x01DCC SEND f 1 2 3\x01, start+2 skips the colon and the first
        // 0x01, and size-start-3 also leaves out the final 0x01, giving DCC SEND f 1 2 3.
        if (start != std::string::npos && line.size() > start + 2 && line.back() == '\x01')
            texts.push_back(line.substr(start + 2, line.size() - start - 3));
    }
    return texts;
}

void DccPeerForm::SendLine(const std::string &line)
{
    std::vector<std::string> lines;
    if (!line.empty())
        lines.push_back(line);
    // The send queue is drained as well, so queued lines go out after line in the same call; an
    // empty line only flushes the queue.
    while (!Connection.SendQueue.empty()) {
        lines.push_back(Connection.SendQueue.front());
        Connection.SendQueue.pop_front();
    }
    for (const std::string &sent : lines) {
        Sent.push_back(sent);
        if (!Peer)
            continue;
        const std::string prefix = "PRIVMSG " + Peer->Connection.CurrentNick + " :\x01" "DCC ";
        // Only a PRIVMSG to the peer's current nick that both starts with the DCC prefix and ends
        // with 0x01 is forwarded; anything else is only recorded.
        if (sent.compare(0, prefix.size(), prefix) != 0 || sent.back() != '\x01')
            continue;
        const std::string args = sent.substr(prefix.size(), sent.size() - prefix.size() - 1);
        const std::string wire = ":" + Connection.CurrentNick + "!" + Connection.CurrentNick + "@127.0.0.1 " + sent;
        QPointer<TMainForm> peer = Peer;
        const std::string nick = Connection.CurrentNick;
        // Delivery waits for the event loop, so the sender's command finishes first; the QPointer
        // check skips a peer deleted in the meantime.
        QTimer::singleShot(0, Peer, [peer, wire, nick, args] {
            if (peer)
                peer->OnDccRequest(wire, "127.0.0.1", nick, args);
        });
    }
}
