// Receiving and dispatching server lines: the receive buffer on the server socket's data event,
// the dispatcher with its table of commands and numerics, and the handlers that keep no state
// (PING, ERROR, 421, the error numerics, the default display).
#include "server/serverconnection.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "net/wsocket.h"
#include "shared/language.h"
#include "shared/texts.h"

#include <QThread>
#include <cstring>
#include <exception>
#include <type_traits>
#include <unordered_set>

// ---------------------------------------------------------------- receiving

void TServerConnection::OnSockDataAvailable(int errorCode)
{
    if (errorCode != 0) {
        Ui.ShowStatus(Lang(Text::CannotReachServer, ServerHost, WSocketErrorDesc(errorCode)), NamedColor("Error"));
        Ui.ResetToDisconnected();
        return;
    }
    // Every byte there is now is read: no complete line waits for the next data event. Only a
    // batch that has made or freed many windows hands its remaining lines to the next turn of the
    // event loop (WindowsMadeOrFreed); until then the socket's data events read nothing, so they
    // do not go on with them in this turn.
    if (ReceiveResumePosted)
        return;
    const unsigned long long serial = ConnectionSerial;
    const unsigned long long windowsBefore = WindowsMadeOrFreed;
    BeginReceiveBatch();
    struct BatchEnd
    {
        TServerConnection *form;
        ~BatchEnd() { form->EndReceiveBatch(); }
    } batchEnd{this};
    for (;;) {
        std::string line;
        while (RecvBuffer.TakeLine(line)) {
            RecvLen = RecvBuffer.Length();
            // The line has left the buffer before its handler runs: a handler that fails has
            // still consumed it, and one that opens a dialog finds the buffer consistent.
            try {
                if (ProfileBool("Debugging", false))
                    Ui.ShowStatusEscaped(line, NamedColor("Debug"));
                DispatchServerLine(line);
            } catch (const std::exception &e) {
                Ui.ShowStatus(Lang(Text::ServerLineFailed, e.what()), NamedColor("Error"));
            } catch (...) {
                Ui.ShowStatus(Lang(Text::ServerLineFailed, "unknown error"), NamedColor("Error"));
            }
            // A handler ended this connection (or started another): its remaining lines go.
            if (serial != ConnectionSerial) {
                RecvBuffer.Clear();
                RecvLen = 0;
                return;
            }
            if (WindowsMadeOrFreed - windowsBefore >= MaxBatchWindowChanges) {
                if (!ReceiveResumePosted) {
                    ReceiveResumePosted = true;
                    // A connection that ends meanwhile clears the buffer; a new one's bytes that
                    // came meanwhile are read then.
                    QMetaObject::invokeMethod(
                        ServerSocket,
                        [this] {
                            ReceiveResumePosted = false;
                            OnSockDataAvailable(0);
                        },
                        Qt::QueuedConnection);
                }
                return;
            }
        }
        RecvLen = RecvBuffer.Length();
        const int count = ServerSocket->Receive(RecvBuffer.Space(), RecvBuffer.Room());
        if (count <= 0)
            break;
        RecvBuffer.Commit(count);
    }
}

void TServerConnection::BeginReceiveBatch()
{
    if (ReceiveBatchDepth++ > 0)
        return;
    ReceiveBatchWindows.clear();
    for (TMDIChild *window : Ui.ChatWindows()) {
        window->BeginUpdate();
        ReceiveBatchWindows.emplace_back(window);
    }
}

void TServerConnection::EndReceiveBatch()
{
    if (ReceiveBatchDepth <= 0)
        return;
    if (--ReceiveBatchDepth > 0)
        return;
    const std::vector<QPointer<TMDIChild>> windows = std::move(ReceiveBatchWindows);
    ReceiveBatchWindows.clear();
    for (const QPointer<TMDIChild> &window : windows)
        if (window)
            window->EndUpdate();
}

// ---------------------------------------------------------------- dispatching

namespace {

// One row of the dispatcher: the command words it takes, the condition under which it takes them,
// and its handler.
struct DispatchRow
{
    enum Match {
        Words,    // Text is a blank-separated list of command words or numerics
        Starts,   // the command word begins with Text
        Ends,     // the command word ends with Text
        ListMode, // an entry or end numeric of one of the network's list modes (ListModes)
        Any,      // every command word
    };
    Match How;
    const char *Text;
    bool (*When)(const TServerConnection &form); // nullptr: always
    void (*Run)(TServerConnection &form, const ServerLine &line);
};

// A handler of the table: a member that takes the parsed line, or one that takes nothing.
template <auto Handler> void Call(TServerConnection &form, const ServerLine &line)
{
    if constexpr (std::is_invocable_v<decltype(Handler), TServerConnection &, const ServerLine &>)
        (form.*Handler)(line);
    else
        (form.*Handler)();
}

void Ignore(TServerConnection &, const ServerLine &) {}
bool Tunnelling(const TServerConnection &form) { return form.Tunnelling; }
bool LoggingIn(const TServerConnection &form) { return !form.Registered; }

// The rows in their order: the first row that takes the command word, and whose condition holds,
// handles the line. To add a handler, put a row where the protocol's order wants it (or replace
// the ShowUnhandled of a row still to be built) with the wire line it handles as its comment; the
// handler takes the parsed line (const ServerLine &) and starts with its guards.
const DispatchRow kRows[] = {
    // HTTP/1.0 200 Connection established
    {DispatchRow::Starts, "HTTP/1.", Tunnelling, Call<&TServerConnection::OnProxyReply>},
    // Proxy-agent: x          (the header lines of a proxy's reply)
    {DispatchRow::Ends, ":", nullptr, Ignore},
    // :srv 005 me NICKLEN=16 PREFIX=(ov)@+ :are supported by this server
    {DispatchRow::Words, "005", nullptr, Call<&TServerConnection::OnISupport>},
    // :nick!user@host TOPIC #channel :new topic
    {DispatchRow::Words, "TOPIC", nullptr, Call<&TServerConnection::OnTopic>},
    // :nick!user@host PART #channel :message
    {DispatchRow::Words, "PART", nullptr, Call<&TServerConnection::OnPart>},
    // :nick!user@host JOIN #channel
    {DispatchRow::Words, "JOIN", nullptr, Call<&TServerConnection::OnJoin>},
    // :nick!user@host QUIT :message
    {DispatchRow::Words, "QUIT", nullptr, Call<&TServerConnection::OnQuit>},
    // :old!user@host NICK new
    {DispatchRow::Words, "NICK", nullptr, Call<&TServerConnection::OnNick>},
    // :nick!user@host KICK #channel kicked :reason
    {DispatchRow::Words, "KICK", nullptr, Call<&TServerConnection::OnKick>},
    // :srv 372 me :- a line of the message of the day
    {DispatchRow::Words, "372", nullptr, Call<&TServerConnection::OnMotdLine>},
    // :srv 375 me :- srv Message of the Day -
    {DispatchRow::Words, "375", nullptr, Call<&TServerConnection::OnMotdStart>},
    // :nick!user@host INVITE me #channel
    {DispatchRow::Words, "INVITE", nullptr, Call<&TServerConnection::OnInvite>},
    // :srv 341 me nick #channel
    {DispatchRow::Words, "341", nullptr, Call<&TServerConnection::OnInviting>},
    // :srv 305 me :You are no longer marked as being away
    {DispatchRow::Words, "305", nullptr, Call<&TServerConnection::OnUnaway>},
    // :srv 306 me :You have been marked as being away
    {DispatchRow::Words, "306", nullptr, Call<&TServerConnection::OnNowAway>},
    // :srv 422 * :MOTD File is missing          (before the login: ends it as 376 does)
    {DispatchRow::Words, "422", LoggingIn, Call<&TServerConnection::AfterMotd>},
    // :srv 433 * nick :Nickname is already in use          (before the login)
    {DispatchRow::Words, "431 432 433 436", LoggingIn, Call<&TServerConnection::OnNickRejectedDuringLogin>},
    // :srv 401 me nick :No such nick/channel
    {DispatchRow::Words, "401", nullptr, Call<&TServerConnection::OnNoSuchNick>},
    // :srv 402 me server :No such server
    {DispatchRow::Words, "402", nullptr, Call<&TServerConnection::OnNoSuchServer>},
    // :srv 421 me FOO :Unknown command
    {DispatchRow::Words, "421", nullptr, Call<&TServerConnection::OnUnknownCommand>},
    // :srv 482 me #channel :You're not channel operator       (every numeric from 400 on)
    {DispatchRow::Starts, "4", nullptr, Call<&TServerConnection::OnErrorNumeric>},
    // :srv 501 me :Unknown MODE flag
    {DispatchRow::Words, "501 502", nullptr, Call<&TServerConnection::OnErrorNumeric>},
    // :srv 366 me #channel :End of /NAMES list.
    {DispatchRow::Words, "366", nullptr, Call<&TServerConnection::OnEndOfNames>},
    // :srv 369 me nick :End of WHOWAS
    {DispatchRow::Words, "369", nullptr, Call<&TServerConnection::OnEndOfWhowas>},
    // :srv 324 me #channel +ntl 50
    {DispatchRow::Words, "324", nullptr, Call<&TServerConnection::OnChannelModeIs>},
    // :srv 331 me #channel :No topic is set
    {DispatchRow::Words, "331", nullptr, Call<&TServerConnection::OnNoTopic>},
    // :srv 312 me nick server :description
    {DispatchRow::Words, "312", nullptr, Call<&TServerConnection::OnWhoisServer>},
    // :srv 318 me nick :End of WHOIS list
    {DispatchRow::Words, "318", nullptr, Call<&TServerConnection::OnEndOfWhois>},
    // :srv 313 me nick :is an IRC operator
    {DispatchRow::Words, "313", nullptr, Call<&TServerConnection::OnWhoisOperator>},
    // :srv 303 me :alice bob
    {DispatchRow::Words, "303", nullptr, Call<&TServerConnection::OnIsonReply>},
    // :srv 317 me nick 42 1700000000 :seconds idle, signon time
    {DispatchRow::Words, "317", nullptr, Call<&TServerConnection::OnWhoisIdle>},
    // :srv 319 me nick :@#a +#b
    {DispatchRow::Words, "319", nullptr, Call<&TServerConnection::OnWhoisChannels>},
    // :srv 323 me :End of LIST
    {DispatchRow::Words, "323", nullptr, Call<&TServerConnection::OnListEnd>},
    // :srv 311 me nick user host * :real name
    {DispatchRow::Words, "311", nullptr, Call<&TServerConnection::OnWhoisUser>},
    // :srv 605 me nick user host 0 :is offline
    {DispatchRow::Words, "605 601", nullptr, Call<&TServerConnection::OnWatchOffline>},
    // :srv 604 me nick user host 1700000000 :is online
    {DispatchRow::Words, "604 600", nullptr, Call<&TServerConnection::OnWatchOnline>},
    // :srv 602 me nick user host 0 :stopped watching
    {DispatchRow::Words, "602", nullptr, Call<&TServerConnection::OnWatchStopped>},
    // :srv 314 me nick user host * :real name
    {DispatchRow::Words, "314", nullptr, Call<&TServerConnection::OnWhowasUser>},
    // :srv 322 me #channel 12 :topic
    {DispatchRow::Words, "322", nullptr, Call<&TServerConnection::OnListEntry>},
    // :srv 352 me #channel user host server nick H@ :0 real name
    {DispatchRow::Words, "352", nullptr, Call<&TServerConnection::OnWhoReply>},
    // :srv 315 me #channel :End of WHO list
    {DispatchRow::Words, "315", nullptr, Call<&TServerConnection::OnEndOfWho>},
    // :srv 301 me nick :away message
    {DispatchRow::Words, "301", nullptr, Call<&TServerConnection::OnAwayReply>},
    // :srv 302 me :nick=+user@host
    {DispatchRow::Words, "302", nullptr, Call<&TServerConnection::OnUserhostReply>},
    // :srv 353 me = #channel :@op +voice member
    {DispatchRow::Words, "353", nullptr, Call<&TServerConnection::OnNamesReply>},
    // :srv 332 me #channel :the topic
    {DispatchRow::Words, "332", nullptr, Call<&TServerConnection::OnTopicReply>},
    // :nick!user@host MODE #channel +o-v bob amy
    {DispatchRow::Words, "MODE", nullptr, Call<&TServerConnection::OnMode>},
    // :srv 376 me :End of MOTD command
    {DispatchRow::Words, "376", nullptr, Call<&TServerConnection::AfterMotd>},
    // :srv 221 me +iw
    {DispatchRow::Words, "221", nullptr, Call<&TServerConnection::OnUserModeIs>},
    // :nick!user@host PRIVMSG #channel :text
    {DispatchRow::Words, "PRIVMSG", nullptr, Call<&TServerConnection::OnMessage>},
    // :nick!user@host NOTICE me :text
    {DispatchRow::Words, "NOTICE", nullptr, Call<&TServerConnection::OnNotice>},
    // PING :token
    {DispatchRow::Words, "PING", nullptr, Call<&TServerConnection::OnPing>},
    // ERROR :Closing link
    {DispatchRow::Words, "ERROR", nullptr, Call<&TServerConnection::OnServerError>},
    // :srv 367 me #channel mask setter 1700000000       (the [Lists] lines of the network file)
    {DispatchRow::ListMode, "", nullptr, Call<&TServerConnection::OnListModeReply>},
    // :srv 001 me :Welcome to the network
    {DispatchRow::Any, "", nullptr, Call<&TServerConnection::ShowUnhandled>},
};

// Whether word is one of the blank-separated words of list.
bool InWordList(const char *list, const std::string &word)
{
    const size_t length = word.size();
    for (const char *p = list; *p;) {
        const char *end = std::strchr(p, ' ');
        const size_t size = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (size == length && std::memcmp(p, word.data(), length) == 0)
            return true;
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

} // namespace

void TServerConnection::DispatchServerLine(const std::string &line)
{
    if (IsBlankServerLine(line))
        return;
    ++LinesDispatched;
    // While the line is handled, the command text its handler runs asks nothing (a question would
    // stop the reading of the socket): a missing parameter is an error line instead.
    LineHandlerLevels.push_back(QThread::currentThread()->loopLevel());
    struct LevelEnd
    {
        std::vector<int> &levels;
        ~LevelEnd() { levels.pop_back(); }
    } levelEnd{LineHandlerLevels};
    const ServerLine parsed = ParseServerLine(line);
    // The answer to a query out lets the next waiting one leave.
    if (!QueriesOut.empty() && QueriesOut.Answer(parsed) && SendQueue.QueryCount() > 0)
        SendLine(std::string());
    const ServerPrefix &sender = parsed.Sender;
    if (!sender.Nick.empty() && !sender.User.empty() && !sender.Host.empty())
        UpdateAddress(sender.Nick, sender.User, sender.Host);
    const std::string &word = parsed.Command;

    for (const DispatchRow &row : kRows) {
        bool takes = false;
        switch (row.How) {
        case DispatchRow::Words:
            takes = InWordList(row.Text, word);
            break;
        case DispatchRow::Starts:
            takes = word.starts_with(row.Text);
            break;
        case DispatchRow::Ends:
            takes = word.ends_with(row.Text);
            break;
        case DispatchRow::ListMode:
            takes = FindListMode(word);
            break;
        case DispatchRow::Any:
            takes = true;
            break;
        }
        if (takes && (!row.When || row.When(*this))) {
            row.Run(*this, parsed);
            return;
        }
    }
}

bool TServerConnection::InsideLineHandler() const
{
    return !LineHandlerLevels.empty() && LineHandlerLevels.back() == QThread::currentThread()->loopLevel();
}

bool TServerConnection::FindListMode(const std::string &numeric, std::string *letter, bool *isEnd) const
{
    // "letter=entry numeric,end numeric", tried in the order of the network file.
    for (const std::string &entry : ListModes) {
        std::string rest = entry;
        const std::string mode = CutToken(rest, '=');
        const std::string entryNumeric = CutToken(rest, ',');
        if (numeric == entryNumeric || numeric == rest) {
            if (letter)
                *letter = mode;
            if (isEnd)
                *isEnd = numeric != entryNumeric;
            return true;
        }
    }
    return false;
}

void TServerConnection::OnListModeReply(const ServerLine &line)
{
    std::string letter;
    bool isEnd = false;
    FindListMode(line.Command, &letter, &isEnd);
    if (isEnd)
        OnListModeEnd(line, letter);
    else
        OnListModeEntry(line, letter);
}

// ---------------------------------------------------------------- handlers

void TServerConnection::OnProxyReply(const ServerLine &line)
{
    if (line.Arg(0) == "200")
        SendRegistration();
    else
        Ui.ShowStatus("PROXY: " + line.Params, NamedColor("Error"));
}

void TServerConnection::OnPing(const ServerLine &line)
{
    const std::string &token = line.Arg(0);
    // A token with a blank (or a leading colon) must stay one parameter.
    if (token.find(' ') != std::string::npos || (!token.empty() && token[0] == ':'))
        SendLine("PONG :" + token);
    else
        SendLine("PONG " + token);
}

void TServerConnection::OnServerError(const ServerLine &line)
{
    Ui.ShowStatus(line.Arg(0), NamedColor("Error"));
}

void TServerConnection::OnUnknownCommand(const ServerLine &line)
{
    const std::string &command = line.Arg(1); // after the own nick
    // Servers without WATCH answer the notify list's WATCH lines this way.
    if (UpperCase(command) == "WATCH")
        return;
    Ui.ShowStatus(Lang(Text::ServerUnknownCommand, command), NamedColor("Error"));
}

void TServerConnection::OnErrorNumeric(const ServerLine &line)
{
    OnListModeError(line); // an error may answer a list-mode request of a fetch
    if (line.Command == "470")
        OnJoinForwarded(line);
    // The server refused a join (no such channel, too many, full, invite only, banned, key,
    // registered nicks only...): answered, it is not made again after a reconnect.
    static const std::unordered_set<std::string> joinRefusals{"403", "405", "471", "473", "474",
                                                              "475", "476", "477", "479", "489"};
    if (joinRefusals.count(line.Command))
        JoinsAsked.erase(line.Arg(1));
    // A nick change refused: the nick in use stays what it was. Not every refusal names the nick
    // (438 and 447 of some servers, 484 "restricted"); 437 and 484 about a channel answer other
    // lines (a join, a kick).
    static const std::unordered_set<std::string> nickRefusals{"431", "432", "433", "435", "436",
                                                              "437", "438", "447", "484"};
    const bool aboutChannel = (line.Command == "437" && IsChannelName(line.Arg(1)))
                              || (line.Command == "484" && IsChannelName(line.Arg(2)));
    if (nickRefusals.count(line.Command) && !aboutChannel)
        NickChangeRefused();
    // After the own nick (or "*" before registration), as received.
    Ui.ShowStatus(Lang(Text::ServerError, line.ArgsFrom(1)), NamedColor("Error"));
}

void TServerConnection::ShowUnhandled(const ServerLine &line)
{
    // The second to fifth parameters (the first is the own nick), empty ones included.
    Ui.ShowStatus(line.Arg(1) + " " + line.Arg(2) + " " + line.Arg(3) + " " + line.Arg(4), NamedColor("Text"));
}
