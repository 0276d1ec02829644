#pragma once
// An end-to-end session for tests: a main window with scripted prompts, a profile written into its
// settings, the road of a real connection (ConnectProfile: look-up, connect, registration) and
// waits on what the window shows. The main window's timer is stopped; step its ticks with tick().
//
//     IrcSession session;
//     session.writeProfile("Test", {{"HostName", "127.0.0.1"}, {"PortName", server.portText()},
//                                   {"NickName", "tova"}});
//     QVERIFY(session.login("Test"));
//     QVERIFY(session.waitForStatus("Welcome"));
//
// Settings are written as the options dialog writes them: strings in angle brackets (WriteSetting),
// except the keys given in `plain` (booleans and integers, stored as they are).
#include "app/mainform.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FakeServer;
class ScriptedPrompts;
class TMDIChild;

class IrcSession
{
public:
    using Settings = std::vector<std::pair<std::string, std::string>>;

    // A fresh TMainForm, or the given one (a subclass that records something, say).
    explicit IrcSession(std::unique_ptr<TMainForm> form = nullptr);
    ~IrcSession();
    IrcSession(const IrcSession &) = delete;
    IrcSession &operator=(const IrcSession &) = delete;

    TMainForm &form() { return *m_form; }
    TMainForm *operator->() { return m_form.get(); }
    ScriptedPrompts &prompts() { return *m_prompts; }

    // Writes the profile's settings (the section holds nothing else afterwards) and lists it under
    // [Servers]. Keys named in plain are stored
    // without angle brackets (booleans, integers); all others as strings.
    void writeProfile(const std::string &profile, const Settings &settings,
                      std::initializer_list<const char *> plain = {});
    // The usual keys of a direct connection to 127.0.0.1:port with this nick (user and real name
    // set), plus extra.
    void writeDirectProfile(const std::string &profile, const std::string &port, const std::string &nick,
                            const Settings &extra = {}, std::initializer_list<const char *> plain = {});

    // "/CONNECTPROFILE profile" through the command interpreter, then waits until the login is
    // complete (Registered). False on time-out.
    bool login(const std::string &profile, int timeoutMs = 10000);
    // Only starts the connection (ConnectProfile).
    void connect(const std::string &profile);
    // Against a scripted server: connects profile and waits until the server has the USER line of
    // the new connection (the registration is complete then). False on time-out.
    bool registerWith(FakeServer &server, const std::string &profile);
    // The scripted server ends the login on its connection (the latest by default) with 001 and 376
    // to nick, and the client is waited for until it is logged in. False on time-out.
    bool endLogin(FakeServer &server, int connection = -1, const std::string &nick = "tova");

    // One tick of the 500 ms main timer, or several.
    void tick(int count = 1);

    TMDIChild *window(const std::string &name) const; // nullptr when there is none
    std::string windowText(const std::string &name) const;
    std::string statusText() const { return windowText("Status"); }
    // Waits until the window's text contains needle (the window may appear meanwhile).
    bool waitForText(const std::string &name, const std::string &needle, int timeoutMs = 5000) const;
    bool waitForStatus(const std::string &needle, int timeoutMs = 5000) const
    {
        return waitForText("Status", needle, timeoutMs);
    }
    // Waits until the server socket has closed (state closed).
    bool waitForClosed(int timeoutMs = 5000) const;

private:
    std::unique_ptr<TMainForm> m_form;
    ScriptedPrompts *m_prompts = nullptr;
};
