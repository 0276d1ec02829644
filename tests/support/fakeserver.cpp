/*
 * Drives a scripted loopback TCP server for tests. Each accepted socket gets a Connection record
 * with its received bytes and two separate read positions: one for the ordered steps and one for
 * cutting lines. onNewConnection sends the greeting and runs steps that wait for nothing. After
 * that, each readyRead appends bytes and runs steps, then line rules and the handler, then emits
 * dataArrived. The wait methods let the event loop run until their condition on these records
 * holds.
 */
#include "support/fakeserver.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <sys/socket.h>

FakeServer::FakeServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    // NoProxy keeps an application-wide proxy setting from affecting this loopback listener.
    m_server->setProxy(QNetworkProxy::NoProxy);
    connect(m_server, &QTcpServer::newConnection, this, &FakeServer::onNewConnection);
}

FakeServer::~FakeServer()
{
    for (Connection &c : m_connections) {
        if (c.socket) {
            // Signals are cut before abort, so the disconnected lambda does not run into
            // onReadyRead while the server is being destroyed.
            c.socket->disconnect(this);
            c.socket->abort();
        }
    }
}

bool FakeServer::start()
{
    // Port 0 lets the system pick a free port; port() reports it.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

void FakeServer::stopListening()
{
    m_server->close();
}

quint16 FakeServer::port() const
{
    return m_server->serverPort();
}

void FakeServer::addStep(const QByteArray &expect, const QByteArray &reply, bool closeAfter)
{
    m_steps.push_back(Step{expect, reply, closeAfter});
}

void FakeServer::addLineRule(const QByteArray &linePrefix, const QByteArray &reply)
{
    m_lineRules.emplace_back(linePrefix, reply);
}

int FakeServer::index(int connection) const
{
    // Any negative number means the latest connection, giving -1 when there are none; a number
    // past the end also gives -1, which callers treat as no connection.
    if (connection < 0)
        return static_cast<int>(m_connections.size()) - 1;
    return connection < static_cast<int>(m_connections.size()) ? connection : -1;
}

QByteArray FakeServer::received(int connection) const
{
    const int i = index(connection);
    return i < 0 ? QByteArray() : m_connections[static_cast<size_t>(i)].received;
}

QList<QByteArray> FakeServer::lines(int connection) const
{
    const int i = index(connection);
    return i < 0 ? QList<QByteArray>() : m_connections[static_cast<size_t>(i)].lines;
}

bool FakeServer::isConnected(int connection) const
{
    const int i = index(connection);
    if (i < 0)
        return false;
    const Connection &c = m_connections[static_cast<size_t>(i)];
    // open is false after a drop or disconnect even while the socket object still exists.
    return c.open && c.socket && c.socket->state() == QAbstractSocket::ConnectedState;
}

void FakeServer::send(const QByteArray &bytes, int connection)
{
    const int i = index(connection);
    if (i >= 0 && m_connections[static_cast<size_t>(i)].socket)
        m_connections[static_cast<size_t>(i)].socket->write(bytes);
}

void FakeServer::closeConnection(int connection)
{
    const int i = index(connection);
    if (i >= 0 && m_connections[static_cast<size_t>(i)].socket)
        m_connections[static_cast<size_t>(i)].socket->disconnectFromHost();
}

void FakeServer::abortConnection(int connection)
{
    const int i = index(connection);
    if (i >= 0 && m_connections[static_cast<size_t>(i)].socket) {
        m_connections[static_cast<size_t>(i)].socket->abort();
        m_connections[static_cast<size_t>(i)].open = false;
    }
}

void FakeServer::resetConnection(int connection)
{
    const int i = index(connection);
    if (i < 0 || !m_connections[static_cast<size_t>(i)].socket)
        return;
    QTcpSocket *socket = m_connections[static_cast<size_t>(i)].socket;
    const linger immediate{1, 0}; // closing then sends RST instead of FIN
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &immediate,
                 sizeof immediate);
    socket->abort();
    m_connections[static_cast<size_t>(i)].open = false;
}

void FakeServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Connections are only ever appended, so number stays a valid index; the lambdas capture
        // the number rather than a reference, which a growing vector would invalidate.
        const int number = static_cast<int>(m_connections.size());
        Connection c;
        c.socket = socket;
        m_connections.push_back(c);
        connect(socket, &QTcpSocket::readyRead, this, [this, number] { onReadyRead(number); });
        connect(socket, &QTcpSocket::disconnected, this, [this, number] {
            onReadyRead(number); // bytes that came with the close
            m_connections[static_cast<size_t>(number)].open = false;
        });
        if (!m_greeting.isEmpty())
            socket->write(m_greeting);
        // Steps with an empty expect fire here at once, after the greeting and before
        // connectionArrived.
        runSteps(number); // leading steps that wait for nothing
        Q_EMIT connectionArrived(number);
        // Bytes already buffered are handled now rather than waiting for another readyRead.
        if (socket->bytesAvailable() > 0)
            onReadyRead(number);
    }
}

void FakeServer::onReadyRead(int connection)
{
    Connection &c = m_connections[static_cast<size_t>(connection)];
    if (!c.socket || !c.socket->isReadable())
        return;
    const QByteArray bytes = c.socket->readAll();
    if (bytes.isEmpty())
        return;
    c.received += bytes;
    // Steps and lines read the same received buffer through their own offsets, so bytes matched by
    // a step are still cut into lines.
    runSteps(connection);
    runLines(connection);
    Q_EMIT dataArrived(connection);
}

void FakeServer::runSteps(int connection)
{
    Connection &c = m_connections[static_cast<size_t>(connection)];
    while (c.nextStep < static_cast<int>(m_steps.size()) && c.socket) {
        const Step &step = m_steps[static_cast<size_t>(c.nextStep)];
        // E.g. expect of 3 bytes with 5 received and stepOffset 4 leaves 1 unused byte, so the
        // step waits for more.
        if (c.received.size() - c.stepOffset < step.expect.size())
            return;
        const QByteArray got = c.received.mid(c.stepOffset, step.expect.size());
        // A mismatch stops this connection's script for good: the message names the connection and
        // step with both byte runs in hex.
        if (got != step.expect) {
            m_scriptError = QStringLiteral("connection %1, step %2: expected %3, got %4")
                                .arg(connection)
                                .arg(c.nextStep)
                                .arg(QString::fromLatin1(step.expect.toHex(' ')),
                                     QString::fromLatin1(got.toHex(' ')));
            c.socket->abort();
            c.open = false;
            return;
        }
        c.stepOffset += step.expect.size();
        ++c.nextStep;
        if (!step.reply.isEmpty())
            c.socket->write(step.reply);
        // nextStep has already advanced, so no later step runs on a closing connection.
        if (step.closeAfter) {
            c.socket->disconnectFromHost();
            return;
        }
    }
}

void FakeServer::runLines(int connection)
{
    Connection &c = m_connections[static_cast<size_t>(connection)];
    for (;;) {
        // E.g. NICK a CR LF USER yields the line NICK a and moves lineOffset past the LF, while
        // USER waits for its line end.
        const qsizetype lf = c.received.indexOf('\n', c.lineOffset);
        if (lf < 0)
            return;
        QByteArray line = c.received.mid(c.lineOffset, lf - c.lineOffset);
        c.lineOffset = lf + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        c.lines.append(line);
        // Every rule whose prefix matches sends its reply, in the order the rules were added.
        for (const auto &rule : m_lineRules)
            if (line.startsWith(rule.first) && c.socket)
                c.socket->write(rule.second);
        if (m_lineHandler)
            m_lineHandler(connection, line);
    }
}

bool FakeServer::waitForConnections(int count, int timeoutMs)
{
    // qWaitFor keeps processing events until the condition holds or the time runs out.
    return QTest::qWaitFor([&] { return connectionCount() >= count; }, timeoutMs);
}

bool FakeServer::waitForReceived(qsizetype bytes, int connection, int timeoutMs)
{
    return QTest::qWaitFor([&] { return received(connection).size() >= bytes; }, timeoutMs);
}

bool FakeServer::waitForReceivedContains(const QByteArray &needle, int connection, int timeoutMs)
{
    return QTest::qWaitFor([&] { return received(connection).contains(needle); }, timeoutMs);
}

bool FakeServer::waitForLine(const QByteArray &linePrefix, int connection, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            for (const QByteArray &line : lines(connection))
                if (line.startsWith(linePrefix))
                    return true;
            return false;
        },
        timeoutMs);
}

bool FakeServer::waitForDisconnect(int connection, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            const int i = index(connection);
            // The index is looked up on each check, so waiting on -1 before any connection exists
            // just keeps waiting.
            return i >= 0 && !m_connections[static_cast<size_t>(i)].open;
        },
        timeoutMs);
}
