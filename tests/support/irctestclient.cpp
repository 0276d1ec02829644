/*
 * A standalone IRC peer for tests. onReadyRead splits socket bytes into lines and gives each to
 * handleLine, which stores it in m_lines, answers PING and configured CTCP requests, then emits
 * lineReceived. Waits poll m_lines from the read position m_readPos with QTest::qWaitFor and move
 * it past a match. The free predicate builders at the end combine into the LinePredicate these
 * waits take. The helpers in the anonymous namespace split a line into an optional prefix, a
 * command word and the text after it.
 */
#include "support/irctestclient.h"

#include <QTcpSocket>
#include <QTest>

namespace {

// ASCII only: other bytes, UTF-8 included, pass unchanged, so case is ignored for a to z alone
// when commands, nicks and channels are compared.
std::string upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Splits ":prefix COMMAND rest" into its parts; prefix without the colon, rest as it stands.
struct Message {
    std::string prefix;
    std::string command;
    std::string rest;
};

Message parse(const std::string &line)
{
    Message m;
    std::size_t pos = 0;
    if (!line.empty() && line[0] == ':') {
        const std::size_t space = line.find(' ');
        // Without a space, the whole line after the colon becomes the prefix, and command and rest
        // end up empty.
        m.prefix = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        pos = space == std::string::npos ? line.size() : space + 1;
    }
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    const std::size_t end = line.find(' ', pos);
    // For example, ":nick!u@h PRIVMSG #c :hi" gives prefix "nick!u@h", command "PRIVMSG" and rest
    // "#c :hi"; extra spaces before the command are skipped.
    m.command = line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    m.rest = end == std::string::npos ? std::string() : line.substr(end + 1);
    return m;
}

std::string nickOf(const std::string &prefix)
{
    // A prefix without '!', such as a server name, is returned whole.
    return prefix.substr(0, prefix.find('!'));
}

// The text of the trailing parameter: after " :" (or a leading ":"), else the last word.
std::string trailing(const std::string &rest)
{
    if (!rest.empty() && rest[0] == ':')
        return rest.substr(1);
    // For example, "#c :hello there" gives "hello there", while "nick word" with no colon gives
    // "word".
    const std::size_t colon = rest.find(" :");
    if (colon != std::string::npos)
        return rest.substr(colon + 2);
    const std::size_t space = rest.rfind(' ');
    return space == std::string::npos ? rest : rest.substr(space + 1);
}

// "\x01COMMAND args\x01" -> command and args; false when the text is no CTCP message.
bool splitCtcp(const std::string &text, std::string *cmd, std::string *args)
{
    if (text.size() < 2 || text.front() != '\x01')
        return false;
    std::string body = text.substr(1);
    // The closing \x01 is optional. For example, "\x01PING 123\x01" gives cmd "PING" and args
    // "123"; "\x01\x01" fails because its command is empty.
    if (!body.empty() && body.back() == '\x01')
        body.pop_back();
    const std::size_t space = body.find(' ');
    *cmd = body.substr(0, space);
    *args = space == std::string::npos ? std::string() : body.substr(space + 1);
    return !cmd->empty();
}

} // namespace

IrcTestClient::IrcTestClient(std::string nick, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_nick(std::move(nick)), m_user(m_nick)
{
    connect(m_socket, &QTcpSocket::readyRead, this, &IrcTestClient::onReadyRead);
}

IrcTestClient::~IrcTestClient()
{
    // Aborting drops the connection without waiting for pending data, before the socket, a child
    // of this object, is destroyed.
    m_socket->abort();
}

bool IrcTestClient::connectTo(quint16 port, const QString &host, int timeoutMs)
{
    // Any earlier connection is dropped and its half-read line is cleared so it cannot merge into
    // the new stream; m_lines and the read position are kept.
    m_socket->abort();
    m_buffer.clear();
    m_socket->connectToHost(host, port);
    const auto settled = [this] {
        const auto state = m_socket->state();
        return state == QAbstractSocket::ConnectedState
            || state == QAbstractSocket::UnconnectedState;
    };
    // A refused or failed attempt falls back to UnconnectedState, which ends the wait early; only
    // ConnectedState counts as success.
    return QTest::qWaitFor(settled, timeoutMs)
        && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool IrcTestClient::tunnel(const std::string &host, quint16 port, std::string *statusLine,
                           int timeoutMs)
{
    if (statusLine)
        statusLine->clear();
    sendRaw(QByteArray::fromStdString("CONNECT " + host + ":" + std::to_string(port)
                                      + " HTTP/1.0\r\n\r\n"));
    if (!waitForLine(startsWith("HTTP/1."), timeoutMs))
        return false;
    const std::string status = m_lastMatch;
    if (statusLine)
        *statusLine = status;
    // The reply's header lines end with an empty line; after that the tunnel carries IRC.
    if (!waitForLine([](const std::string &l) { return l.empty(); }, timeoutMs))
        return false;
    // For example, in "HTTP/1.0 200 Connection established" characters 8 to 11 are " 200". Any
    // other code, or a line shorter than 12 characters, gives false.
    return status.size() >= 12 && status.compare(8, 4, " 200") == 0;
}

void IrcTestClient::sendRegistration(const std::string &password)
{
    if (!password.empty())
        sendLine("PASS " + password);
    sendLine("NICK " + m_nick);
    sendLine("USER " + m_user + " 0 * :" + m_realName);
}

bool IrcTestClient::registerUser(const std::string &password, int timeoutMs,
                                 const std::string &untilNumeric)
{
    sendRegistration(password);
    // numeric() needs a leading ':', so a reply without a server prefix does not end this wait.
    return waitForLine(numeric(untilNumeric), timeoutMs);
}

bool IrcTestClient::login(quint16 port, const std::string &password, int timeoutMs)
{
    return connectTo(port, QStringLiteral("127.0.0.1"), timeoutMs)
        && registerUser(password, timeoutMs);
}

bool IrcTestClient::join(const std::string &channel, int timeoutMs)
{
    sendLine("JOIN " + channel);
    const std::string wanted = upper(channel);
    return waitForLine(
        [wanted](const std::string &line) {
            const Message m = parse(line);
            if (m.command != "366")
                return false;
            // "366 nick #channel :End of NAMES list"
            const std::size_t a = m.rest.find(' ');
            if (a == std::string::npos)
                return false;
            const std::size_t b = m.rest.find(' ', a + 1);
            // For example, rest "tova #Test :End of /NAMES list." gives "#Test", which is compared
            // without regard to case against the channel joined.
            return upper(m.rest.substr(a + 1, b == std::string::npos ? b : b - a - 1)) == wanted;
        },
        timeoutMs);
}

void IrcTestClient::sendLine(const std::string &line)
{
    sendRaw(QByteArray::fromStdString(line) + "\r\n");
}

void IrcTestClient::sendRaw(const QByteArray &bytes)
{
    m_socket->write(bytes);
    // The flush pushes out as much as it can right away instead of leaving the bytes for the event
    // loop.
    m_socket->flush();
}

void IrcTestClient::privmsg(const std::string &target, const std::string &text)
{
    sendLine("PRIVMSG " + target + " :" + text);
}

void IrcTestClient::notice(const std::string &target, const std::string &text)
{
    sendLine("NOTICE " + target + " :" + text);
}

void IrcTestClient::sendCtcp(const std::string &target, const std::string &cmd,
                             const std::string &arguments)
{
    privmsg(target, "\x01" + cmd + (arguments.empty() ? "" : " " + arguments) + "\x01");
}

bool IrcTestClient::waitForCtcpReply(const std::string &fromNick, const std::string &cmd,
                                     std::string *arguments, int timeoutMs)
{
    const std::string wanted = upper(cmd);
    const std::string from = upper(fromNick);
    std::string found;
    const bool ok = waitForLine(
        [&](const std::string &line) {
            const Message m = parse(line);
            // Only a NOTICE from that nick counts, compared without regard to case; a CTCP request
            // (PRIVMSG) from the same nick is passed over.
            if (upper(m.command) != "NOTICE" || upper(nickOf(m.prefix)) != from)
                return false;
            std::string c, a;
            if (!splitCtcp(trailing(m.rest), &c, &a) || upper(c) != wanted)
                return false;
            found = a;
            return true;
        },
        timeoutMs);
    // found is filled by the predicate and copied out only after a match.
    if (ok && arguments)
        *arguments = found;
    return ok;
}

void IrcTestClient::setCtcpReply(const std::string &cmd, const std::string &reply)
{
    m_ctcpReplies[upper(cmd)] = reply;
}

void IrcTestClient::quit(const std::string &message)
{
    sendLine("QUIT :" + message);
}

void IrcTestClient::abort()
{
    m_socket->abort();
}

bool IrcTestClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void IrcTestClient::mark()
{
    m_readPos = m_lines.size();
}

bool IrcTestClient::waitForLine(const LinePredicate &match, int timeoutMs)
{
    // Lines passed over stay unread should the wait time out.
    std::size_t next = m_readPos;
    // qWaitFor keeps calling the lambda while it processes events. Because next is captured by
    // reference, each call scans only the lines that arrived since the previous call.
    return QTest::qWaitFor(
        [&] {
            for (; next < m_lines.size(); ++next) {
                if (match(m_lines[next])) {
                    m_lastMatch = m_lines[next];
                    m_readPos = next + 1;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

bool IrcTestClient::waitForLine(const std::string &substring, int timeoutMs)
{
    return waitForLine(contains(substring), timeoutMs);
}

bool IrcTestClient::waitForDisconnected(int timeoutMs)
{
    return QTest::qWaitFor(
        [this] { return m_socket->state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

bool IrcTestClient::hasLine(const LinePredicate &match) const
{
    // The scan starts at the first line, whatever the read position.
    for (const std::string &line : m_lines)
        if (match(line))
            return true;
    return false;
}

void IrcTestClient::onReadyRead()
{
    m_buffer += m_socket->readAll();
    qsizetype start = 0;
    for (;;) {
        // For example, buffer "PING :x\r\nPAR" hands on "PING :x" and keeps "PAR" until the rest
        // of its line arrives; a lone LF also ends a line.
        const qsizetype end = m_buffer.indexOf('\n', start);
        if (end < 0)
            break;
        qsizetype stop = end;
        // The guard keeps a bare LF from looking at the previous line's last byte. "\r\n" alone
        // yields an empty line, which tunnel() waits for.
        if (stop > start && m_buffer[stop - 1] == '\r')
            --stop;
        handleLine(m_buffer.mid(start, stop - start).toStdString());
        start = end + 1;
    }
    m_buffer.remove(0, start);
}

void IrcTestClient::handleLine(const std::string &line)
{
    // Each line is stored before any automatic answer, so waits and hasLine() also see PINGs and
    // CTCP requests.
    m_lines.push_back(line);
    const Message m = parse(line);
    const std::string cmd = upper(m.command);
    if (cmd == "PING") {
        // The rest is echoed as it came; for example, "PING :abc" is answered with "PONG :abc".
        sendLine("PONG " + m.rest);
    } else if (cmd == "PRIVMSG" && !m_ctcpReplies.empty()) {
        std::string c, a;
        if (splitCtcp(trailing(m.rest), &c, &a)) {
            const auto it = m_ctcpReplies.find(upper(c));
            if (it != m_ctcpReplies.end()) {
                // An empty configured reply echoes the request's arguments. The reply's command is
                // sent in upper case, whatever case the request used.
                const std::string reply = it->second.empty() ? a : it->second;
                notice(nickOf(m.prefix),
                       "\x01" + upper(c) + (reply.empty() ? "" : " " + reply) + "\x01");
            }
        }
    }
    // The signal is emitted after the automatic answers have been written.
    Q_EMIT lineReceived(line);
}

IrcTestClient::LinePredicate contains(const std::string &substring)
{
    return [substring](const std::string &line) {
        return line.find(substring) != std::string::npos;
    };
}

IrcTestClient::LinePredicate startsWith(const std::string &prefix)
{
    return [prefix](const std::string &line) {
        return line.compare(0, prefix.size(), prefix) == 0;
    };
}

IrcTestClient::LinePredicate numeric(const std::string &code)
{
    return [code](const std::string &line) {
        // Codes compare as text, so "001" matches and "1" does not; lines without a ':' prefix
        // never match.
        return !line.empty() && line[0] == ':' && parse(line).command == code;
    };
}

IrcTestClient::LinePredicate hasCommand(const std::string &cmd)
{
    const std::string wanted = upper(cmd);
    // Case is ignored, and the prefix may be present or absent.
    return [wanted](const std::string &line) { return upper(parse(line).command) == wanted; };
}

IrcTestClient::LinePredicate allOf(std::vector<IrcTestClient::LinePredicate> parts)
{
    // An empty list matches every line.
    return [parts = std::move(parts)](const std::string &line) {
        for (const auto &p : parts)
            if (!p(line))
                return false;
        return true;
    };
}

IrcTestClient::LinePredicate anyOf(std::vector<IrcTestClient::LinePredicate> parts)
{
    // An empty list matches no line.
    return [parts = std::move(parts)](const std::string &line) {
        for (const auto &p : parts)
            if (p(line))
                return true;
        return false;
    };
}
