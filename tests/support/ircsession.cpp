/*
 * Drives the program's own main window through a real connection for end-to-end tests. The
 * constructor installs scripted prompts and stops the main timer. writeProfile fills a settings
 * section the way the options dialog does. connect, login, registerWith and endLogin then take a
 * profile along the connection path. The waits poll with QTest::qWaitFor, which keeps the event
 * loop running, so sockets and windows update while a test waits.
 */
#include "support/ircsession.h"

#include "chat/childwin.h"
#include "net/wsocket.h"
#include "support/fakeserver.h"
#include "support/scriptedprompts.h"
#include "support/windowtext.h"

#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstring>

IrcSession::IrcSession(std::unique_ptr<TMainForm> form) : m_form(form ? std::move(form) : std::make_unique<TMainForm>())
{
    // The prompts are installed right after the form is made, before any connection can raise a
    // prompt.
    m_prompts = installScriptedPrompts(*m_form);
    // With the timer stopped, its work runs only when tick() calls MaintimerTimer, so the test
    // steps time-based behaviour itself.
    if (m_form->Maintimer)
        m_form->Maintimer->stop();
}

IrcSession::~IrcSession() = default;

void IrcSession::writeProfile(const std::string &profile, const Settings &settings,
                              std::initializer_list<const char *> plain)
{
    SettingsStore &store = *m_form->Settings;
    store.EraseSection(profile); // nothing of an earlier test's profile of that name stays
    store.WriteString("Servers", profile, "<" + profile + ">");
    for (const auto &[key, value] : settings) {
        // Keys are compared by their text. For example, plain {"PortName"} stores 6667 rather than
        // <6667>.
        const bool asIs = std::any_of(plain.begin(), plain.end(), [&](const char *p) { return key == p; });
        if (asIs)
            store.WriteString(profile, key, value);
        else
            store.WriteString(profile, key, "<" + value + ">");
    }
    // The settings are reloaded so that a later connect() sees the profile just written.
    store.ReloadSettings();
}

void IrcSession::writeDirectProfile(const std::string &profile, const std::string &port, const std::string &nick,
                                    const Settings &extra, std::initializer_list<const char *> plain)
{
    Settings settings{{"HostName", "127.0.0.1"}, {"PortName", port},       {"NickName", nick},
                      {"UserName", "tovauser"},  {"RealName", "Tova Test"}};
    for (const auto &entry : extra) {
        // An extra key replaces the default of the same name in place, and a new key is appended.
        // For example, extra {{"NickName","other"},{"Password","x"}} changes the nick and adds
        // Password after RealName.
        auto it = std::find_if(settings.begin(), settings.end(), [&](const auto &s) { return s.first == entry.first; });
        if (it != settings.end())
            it->second = entry.second;
        else
            settings.push_back(entry);
    }
    writeProfile(profile, settings, plain);
}

void IrcSession::connect(const std::string &profile)
{
    m_form->Connection.ConnectProfile(profile);
}

bool IrcSession::login(const std::string &profile, int timeoutMs)
{
    m_form->ProcessCommand("/CONNECTPROFILE " + CommandText::Literal(profile));
    // Unlike connect(), this goes through the command interpreter. Success means Registered became
    // true, not merely that a socket opened.
    return QTest::qWaitFor([this] { return m_form->Connection.Registered; }, timeoutMs);
}

bool IrcSession::registerWith(FakeServer &server, const std::string &profile)
{
    // The count taken before connecting doubles as the new connection's index: with connections 0
    // and 1 already open, the USER line is looked for on connection 2.
    const int before = server.connectionCount();
    connect(profile);
    return server.waitForConnections(before + 1) && server.waitForLine("USER ", before);
}

bool IrcSession::endLogin(FakeServer &server, int connection, const std::string &nick)
{
    const QByteArray to = QByteArray::fromStdString(nick);
    // 001 and 376 go out in a single send, and the wait below always uses 5000 ms.
    server.send(":srv 001 " + to + " :Welcome\r\n:srv 376 " + to + " :End of /MOTD command.\r\n", connection);
    return QTest::qWaitFor([this] { return m_form->Connection.Registered; }, 5000);
}

void IrcSession::tick(int count)
{
    for (int i = 0; i < count; ++i)
        m_form->Connection.MaintimerTimer();
}

TMDIChild *IrcSession::window(const std::string &name) const
{
    return findWindow(*m_form, name);
}

std::string IrcSession::windowText(const std::string &name) const
{
    return ::windowText(*m_form, name);
}

bool IrcSession::waitForText(const std::string &name, const std::string &needle, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return windowText(name).find(needle) != std::string::npos; }, timeoutMs);
}

bool IrcSession::waitForClosed(int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_form->Connection.ServerSocket->State() == wsClosed; }, timeoutMs);
}
