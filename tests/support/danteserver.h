#pragma once
// Starts the SOCKS 4/5 server dante (/usr/sbin/danted) for end-to-end tests: a generated
// configuration on a free 127.0.0.1 port, internal and external address 127.0.0.1, connections
// allowed only to 127.0.0.0/8, run in the foreground as a child process and stopped with the
// object. Dante's "username" method checks the user code and password against this machine's
// users; SocksTestUser makes a throw-away one for that (only possible as root).
#include "support/loopbackprocess.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

class DanteServer
{
public:
    enum Method { NoAuthentication, UsernamePassword };

    DanteServer();
    ~DanteServer();
    DanteServer(const DanteServer &) = delete;
    DanteServer &operator=(const DanteServer &) = delete;

    static QString binary();   // where danted is expected
    static bool available();   // it is installed

    // Starts danted and waits until it accepts connections. On failure, *error says why.
    bool start(Method method, QString *error = nullptr);
    void stop();
    bool running() const;
    quint16 port() const { return m_port; }
    std::string portText() const { return std::to_string(m_port); }
    QString log() const; // what danted wrote so far

private:
    bool startOnce(Method method, QString *error);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    ProcessWatchdog m_watchdog; // declared after the process: released before it goes
    quint16 m_port = 0;
    mutable QByteArray m_log;
};

// A system user with a password, made for one test and removed again; the name is unique to the
// process, so tests running side by side do not share one.
class SocksTestUser
{
public:
    SocksTestUser() = default;
    ~SocksTestUser();
    SocksTestUser(const SocksTestUser &) = delete;
    SocksTestUser &operator=(const SocksTestUser &) = delete;

    static bool possible(); // running as root with useradd, chpasswd and userdel at hand
    bool create(QString *error = nullptr);
    std::string name() const { return m_name; }
    std::string password() const { return m_password; }

private:
    std::string m_name;
    std::string m_password;
    bool m_created = false;
};
