#pragma once
// A small IRC client of the tests' own, on a plain QTcpSocket and independent of the program's
// code: the other party in end-to-end tests against a real server. It registers with NICK/USER
// (and PASS), answers PING by itself, joins channels, sends raw lines, can answer CTCP requests,
// and records every line it receives (bytes as they came, without CR LF).
//
// Waiting spins the event loop, so the program under test keeps running meanwhile. waitForLine()
// looks at the lines after a read position and, on a match, moves that position past the matched
// line: waiting for A and then for B therefore finds a B that came after A. mark() moves the
// position to the end, to ignore what came before an action.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QTcpSocket;

class IrcTestClient : public QObject
{
    Q_OBJECT

public:
    using LinePredicate = std::function<bool(const std::string &line)>;

    explicit IrcTestClient(std::string nick, QObject *parent = nullptr);
    ~IrcTestClient() override;

    std::string nick() const { return m_nick; }
    void setUserName(std::string user) { m_user = std::move(user); }   // default: the nick
    void setRealName(std::string name) { m_realName = std::move(name); } // default: "Tova test"

    // Opens a TCP connection and waits until it stands.
    bool connectTo(quint16 port, const QString &host = QStringLiteral("127.0.0.1"),
                   int timeoutMs = 5000);
    // Through an HTTP proxy already connected to with connectTo(): sends "CONNECT host:port
    // HTTP/1.0" and an empty line and waits for the status line. True when the status is 200;
    // *statusLine receives the status line (or stays empty when none came).
    bool tunnel(const std::string &host, quint16 port, std::string *statusLine = nullptr,
                int timeoutMs = 5000);
    // Sends PASS (when not empty), NICK and USER.
    void sendRegistration(const std::string &password = {});
    // Sends the registration and waits for the numeric (001 by default: registered).
    bool registerUser(const std::string &password = {}, int timeoutMs = 5000,
                      const std::string &untilNumeric = "001");
    // connectTo() and registerUser() in one.
    bool login(quint16 port, const std::string &password = {}, int timeoutMs = 5000);

    // JOIN, waiting for the end of the channel's NAMES list (366).
    bool join(const std::string &channel, int timeoutMs = 5000);
    void sendLine(const std::string &line); // CR LF is appended
    void sendRaw(const QByteArray &bytes);  // sent as they are
    void privmsg(const std::string &target, const std::string &text);
    void notice(const std::string &target, const std::string &text);
    // CTCP: the request travels in a PRIVMSG, the reply in a NOTICE, each framed by \x01.
    void sendCtcp(const std::string &target, const std::string &command,
                  const std::string &arguments = {});
    // Waits for a CTCP reply to the command from the nick; true when one came, its arguments
    // (the text after the command word) in *arguments.
    bool waitForCtcpReply(const std::string &fromNick, const std::string &command,
                          std::string *arguments = nullptr, int timeoutMs = 5000);
    // Answers every CTCP request with this command (ASCII, any case) by a NOTICE carrying the
    // reply; an empty reply repeats the request's arguments (as PING wants).
    void setCtcpReply(const std::string &command, const std::string &reply);
    void quit(const std::string &message = "bye");
    void abort(); // drops the connection at once

    bool isConnected() const;
    // Every line received, in order.
    const std::vector<std::string> &lines() const { return m_lines; }
    std::string lastMatch() const { return m_lastMatch; } // the line the last wait matched
    void mark();                                        // read position to the end

    // Each returns false on time-out.
    bool waitForLine(const LinePredicate &match, int timeoutMs = 5000);
    bool waitForLine(const std::string &substring, int timeoutMs = 5000);
    bool waitForDisconnected(int timeoutMs = 5000);
    // Whether any line received so far matches, without waiting or moving the read position.
    bool hasLine(const LinePredicate &match) const;

Q_SIGNALS:
    void lineReceived(const std::string &line);

private:
    void onReadyRead();
    void handleLine(const std::string &line);

    QTcpSocket *m_socket;
    std::string m_nick;
    std::string m_user;
    std::string m_realName = "Tova test";
    QByteArray m_buffer;
    std::vector<std::string> m_lines;
    std::size_t m_readPos = 0;
    std::string m_lastMatch;
    std::map<std::string, std::string> m_ctcpReplies; // upper-case command -> reply
};

// Line predicates for waitForLine().
IrcTestClient::LinePredicate contains(const std::string &substring);
IrcTestClient::LinePredicate startsWith(const std::string &prefix);
// A server reply with this three-digit code (":server 001 nick ...").
IrcTestClient::LinePredicate numeric(const std::string &code);
// A message with this command ("PRIVMSG", "JOIN", ...), after an optional ":prefix".
IrcTestClient::LinePredicate hasCommand(const std::string &cmd);
IrcTestClient::LinePredicate allOf(std::vector<IrcTestClient::LinePredicate> parts);
IrcTestClient::LinePredicate anyOf(std::vector<IrcTestClient::LinePredicate> parts);
