// Receiving and dispatching server lines: the receive buffer on the server socket's data event,
// the dispatcher with its table of commands and numerics, and the handlers that keep no state
// (PING, ERROR, 421, the error numerics, the default display).
#include "app/mainform.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "net/wsocket.h"
#include "shared/language.h"

#include <exception>

namespace {

bool StartsWith(const std::string &text, const char *prefix)
{
    return text.rfind(prefix, 0) == 0;
}

bool IsOneOf(const std::string &word, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (word == w)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- receiving

void TMainForm::OnSockDataAvailable(int errorCode)
{
    if (errorCode != 0) {
        ShowStatus(Lang(93, ServerHost, WSocketErrorDesc(errorCode)), NamedColor("Error"));
        ResetToDisconnected();
        return;
    }
    // Every byte there is now is read: no complete line waits for the next data event.
    const unsigned long long serial = ConnectionSerial;
    BeginReceiveBatch();
    struct BatchEnd
    {
        TMainForm *form;
        ~BatchEnd() { form->EndReceiveBatch(); }
    } batchEnd{this};
    for (;;) {
        const int count = Sock1->Receive(RecvBuffer.Space(), RecvBuffer.Room());
        if (count <= 0)
            break;
        RecvBuffer.Commit(count);
        std::string line;
        while (RecvBuffer.TakeLine(line)) {
            RecvLen = RecvBuffer.Length();
            // The line has left the buffer before its handler runs: a handler that fails has
            // still consumed it, and one that opens a dialog finds the buffer consistent.
            try {
                if (ProfileBool("Debugging", false))
                    ShowStatusEscaped(line, NamedColor("Debug"));
                DispatchServerLine(line);
            } catch (const std::exception &e) {
                ShowStatus(Lang(260, e.what()), NamedColor("Error"));
            } catch (...) {
                ShowStatus(Lang(260, "unknown error"), NamedColor("Error"));
            }
            // A handler ended this connection (or started another): its remaining lines go.
            if (serial != ConnectionSerial) {
                RecvBuffer.Clear();
                RecvLen = 0;
                return;
            }
        }
        RecvLen = RecvBuffer.Length();
    }
}

void TMainForm::BeginReceiveBatch()
{
    if (ReceiveBatchDepth++ > 0)
        return;
    ReceiveBatchWindows.clear();
    for (TMDIChild *window : ChatWindows()) {
        window->BeginUpdate();
        ReceiveBatchWindows.emplace_back(window);
    }
}

void TMainForm::EndReceiveBatch(bool all)
{
    if (ReceiveBatchDepth <= 0)
        return;
    if (all) {
        // The batch ends now (a dialog opens); the calls that began it end nothing more.
        for (const QPointer<TMDIChild> &window : ReceiveBatchWindows)
            if (window)
                window->EndUpdate();
        ReceiveBatchWindows.clear();
        return;
    }
    if (--ReceiveBatchDepth > 0)
        return;
    const std::vector<QPointer<TMDIChild>> windows = std::move(ReceiveBatchWindows);
    ReceiveBatchWindows.clear();
    for (const QPointer<TMDIChild> &window : windows)
        if (window)
            window->EndUpdate();
}

// ---------------------------------------------------------------- dispatching

void TMainForm::DispatchServerLine(const std::string &line)
{
    if (IsBlankServerLine(line))
        return;
    const ServerLine parsed = ParseServerLine(line);
    const std::string &nick = parsed.Sender.Nick;
    const std::string &user = parsed.Sender.User;
    const std::string &host = parsed.Sender.Host;
    if (!nick.empty() && !user.empty() && !host.empty())
        UpdateAddress(nick, user, host);
    const std::string &word = parsed.Command;
    const std::string &params = parsed.Params;

    // The rows in their order; the first that matches handles the line. Rows whose handlers are
    // not built yet show the line by the default display.
    if (Tunnelling && StartsWith(word, "HTTP/1.")) {
        // The proxy's status line.
        std::string rest = params;
        if (CutServerParam(rest) == "200")
            SendRegistration();
        else
            ShowStatus("PROXY: " + params, NamedColor("Error"));
        return;
    }
    if (!word.empty() && word.back() == ':')
        return; // a header line of the proxy's reply
    if (word == "005")
        return OnISupport(params);
    if (word == "TOPIC")
        return OnTopic(nick, params);
    if (word == "PART")
        return OnPart(nick, user, host, params);
    if (word == "JOIN")
        return OnJoin(nick, user, host, params);
    if (word == "QUIT")
        return OnQuit(nick, params);
    if (word == "NICK")
        return OnNick(nick, params);
    if (word == "KICK")
        return OnKick(nick, params);
    if (word == "372")
        return OnMotdLine(params);
    if (word == "375")
        return OnMotdStart(params);
    if (word == "INVITE")
        return OnInvite(line, nick, user, host, params);
    if (word == "341")
        return OnInviting(params);
    if (IsOneOf(word, {"305", "306"}))
        return ShowUnhandled(params);
    // No message of the day: before registration that ends the login as 376 does; afterwards it
    // is an error reply like any other.
    if (word == "422" && !Registered)
        return AfterMotd();
    if (IsOneOf(word, {"431", "432", "433", "436"}) && !Registered)
        return OnNickRejectedDuringLogin();
    if (IsOneOf(word, {"401", "402"}))
        return ShowUnhandled(params);
    if (word == "421")
        return OnUnknownCommand(params);
    if (StartsWith(word, "4") || word == "501" || word == "502") {
        OnListModeError(word, params); // an error may answer a list-mode request of a fetch
        return OnErrorNumeric(params);
    }
    if (word == "366")
        return OnEndOfNames(params);
    if (word == "324")
        return OnChannelModeIs(params);
    if (word == "331")
        return OnNoTopic(params);
    if (word == "353")
        return OnNamesReply(params);
    if (word == "332")
        return OnTopicReply(params);
    if (word == "MODE")
        return OnMode(nick, params);
    if (IsOneOf(word, {"369", "312", "318", "313", "303", "317", "319", "323", "311", "605", "601", "604", "600",
                       "602", "314", "322", "352", "315", "301", "302"}))
        return ShowUnhandled(params);
    if (word == "376")
        return AfterMotd();
    if (word == "221")
        return OnUserModeIs(params);
    if (word == "PRIVMSG")
        return OnMessage(line, nick, user, host, params);
    if (word == "NOTICE")
        return OnNotice(nick, user, host, params);
    if (word == "PING")
        return OnPing(params);
    if (word == "ERROR")
        return OnServerError(params);
    // The list modes of the network: "letter=entry numeric,end numeric".
    for (const std::string &entry : ListModes) {
        std::string rest = entry;
        const std::string letter = CutToken(rest, '=');
        const std::string entryNumeric = CutToken(rest, ',');
        if (word == entryNumeric)
            return OnListModeEntry(params, letter);
        if (word == rest)
            return OnListModeEnd(params, letter);
    }
    ShowUnhandled(params);
}

// ---------------------------------------------------------------- handlers

void TMainForm::OnPing(const std::string &params)
{
    std::string rest = params;
    const std::string token = CutServerParam(rest);
    // A token with a blank (or a leading colon) must stay one parameter.
    if (token.find(' ') != std::string::npos || (!token.empty() && token[0] == ':'))
        SendLine("PONG :" + token);
    else
        SendLine("PONG " + token);
}

void TMainForm::OnServerError(const std::string &params)
{
    std::string rest = params;
    ShowStatus(CutServerParam(rest), NamedColor("Error"));
}

void TMainForm::OnUnknownCommand(const std::string &params)
{
    std::string rest = params;
    CutServerParam(rest); // the own nick
    const std::string command = CutServerParam(rest);
    // Servers without WATCH answer the notify list's WATCH lines this way.
    if (UpperCase(command) == "WATCH")
        return;
    ShowStatus(Lang(155, command), NamedColor("Error"));
}

void TMainForm::OnErrorNumeric(const std::string &params)
{
    std::string rest = params;
    CutServerParam(rest); // the own nick, or "*" before registration
    ShowStatus(Lang(68, rest), NamedColor("Error"));
}

void TMainForm::ShowUnhandled(const std::string &params)
{
    std::string rest = params;
    CutServerParam(rest); // the own nick
    std::string text = CutServerParam(rest);
    for (int i = 0; i < 3; ++i)
        text += " " + CutServerParam(rest);
    ShowStatus(text, NamedColor("Text"));
}
