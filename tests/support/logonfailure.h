#pragma once
// Shows what a real server (NgircdServer, TinyproxyServer, DanteServer: anything with log()) wrote
// when the test around it failed. Put one on the stack at the start of a test:
//
//     LogOnFailure log(server);
#include <QTest>
#include <QDebug>

template <typename Server>
class LogOnFailure
{
public:
    explicit LogOnFailure(const Server &server) : m_server(server) {}
    ~LogOnFailure()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << m_server.log();
    }
    LogOnFailure(const LogOnFailure &) = delete;
    LogOnFailure &operator=(const LogOnFailure &) = delete;

private:
    const Server &m_server;
};
