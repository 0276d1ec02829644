#pragma once
// A scripted TCP server on 127.0.0.1 for tests. It records every byte each connection sends and
// answers from a script:
// - a greeting sent to each new connection;
// - steps: in order, per connection, "when the next bytes are exactly X, send Y" (a mismatch is
//   recorded in scriptError() and the connection is dropped), for binary handshakes;
// - line rules: "when a complete line (CR LF or LF ended) starts with X, send Y", for line
//   protocols such as IRC; and a line handler for anything cleverer.
// Connections are numbered from 0 in the order they arrive; "-1" means the latest one.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;

class FakeServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeServer(QObject *parent = nullptr);
    ~FakeServer() override;

    // Listens on 127.0.0.1 on a free port. Returns false when it cannot.
    bool start();
    // Stops listening; open connections stay.
    void stopListening();
    quint16 port() const;
    std::string portText() const { return std::to_string(port()); }

    // Script. Set before the connection arrives (steps and rules apply to every connection).
    void setGreeting(const QByteArray &bytes) { m_greeting = bytes; }
    struct Step {
        QByteArray expect;        // exactly these bytes next; empty: no wait
        QByteArray reply;         // then send these
        bool closeAfter = false;  // and then close the connection
    };
    void addStep(const QByteArray &expect, const QByteArray &reply, bool closeAfter = false);
    void addLineRule(const QByteArray &linePrefix, const QByteArray &reply);
    // Called for each complete line (without its line end) after the rules.
    void setLineHandler(std::function<void(int connection, const QByteArray &line)> handler)
    {
        m_lineHandler = std::move(handler);
    }

    // What happened.
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    QByteArray received(int connection = -1) const;
    QList<QByteArray> lines(int connection = -1) const; // complete lines received, without ends
    bool isConnected(int connection = -1) const;
    QString scriptError() const { return m_scriptError; }

    // Acting on a connection.
    void send(const QByteArray &bytes, int connection = -1);
    void closeConnection(int connection = -1); // sends what is pending, then closes
    void abortConnection(int connection = -1); // drops at once
    void resetConnection(int connection = -1); // drops with a TCP reset, as a crashed peer does

    // Waiting (the event loop runs meanwhile). Each returns false on time-out.
    bool waitForConnections(int count, int timeoutMs = 5000);
    bool waitForReceived(qsizetype bytes, int connection = -1, int timeoutMs = 5000);
    bool waitForReceivedContains(const QByteArray &needle, int connection = -1,
                                 int timeoutMs = 5000);
    bool waitForLine(const QByteArray &linePrefix, int connection = -1, int timeoutMs = 5000);
    bool waitForDisconnect(int connection = -1, int timeoutMs = 5000);

Q_SIGNALS:
    void connectionArrived(int connection);
    void dataArrived(int connection);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray received;
        qsizetype stepOffset = 0; // bytes of `received` used by steps
        int nextStep = 0;
        qsizetype lineOffset = 0; // bytes of `received` cut into lines
        QList<QByteArray> lines;
        bool open = true;
    };
    int index(int connection) const;
    void onNewConnection();
    void onReadyRead(int connection);
    void runSteps(int connection);
    void runLines(int connection);

    QTcpServer *m_server = nullptr;
    QByteArray m_greeting;
    std::vector<Step> m_steps;
    std::vector<std::pair<QByteArray, QByteArray>> m_lineRules;
    std::function<void(int, const QByteArray &)> m_lineHandler;
    std::vector<Connection> m_connections;
    QString m_scriptError;
};
