#pragma once
// The common ground of end-to-end tests in which the program and a second client of the test's
// own (the peer) meet on ngircd: for the whole test program a private HOME, sounds that play
// nowhere and one running ngircd; for every case the peer, logged in.
//
//     NgircdPeerFixture m_live;
//     void initTestCase() { QString error; QVERIFY2(m_live.start({}, &error), qPrintable(error)); }
//     void cleanupTestCase() { m_live.finish(); }
//     void init() { ...the program logs in...; QVERIFY(m_live.loginPeer()); }
//     void cleanup() { m_live.quitPeer(); ...the program goes...; m_live.home->removeSettingsFile(); }
#include "app/mainform.h"
#include "support/irctestclient.h"
#include "support/ngircdserver.h"
#include "support/testhome.h"

#include <QString>
#include <memory>
#include <string>

class NgircdPeerFixture
{
public:
    // For initTestCase: ngircd must be installed (else *error is "ngircd is not installed (Debian
    // package ngircd)"); then the private HOME, the silent sound player and ngircd started with
    // config (else *error says why).
    bool start(const NgircdConfig &config = {}, QString *error = nullptr);
    // For cleanupTestCase: the sound player back to the default.
    void finish();
    // For init: a new peer under this nick, logged in to the server.
    bool loginPeer(const std::string &nick = "peer");
    // For cleanup: the peer sends QUIT and is gone.
    void quitPeer();

    std::unique_ptr<TestHome> home; // from start() on
    NgircdServer server;
    std::unique_ptr<IrcTestClient> peer; // from loginPeer() to quitPeer()
};

// The program's main window with scripted prompts, so nothing waits on a dialog.
class ScriptedMainForm : public TMainForm
{
public:
    ScriptedMainForm();
};

// Writes the profile of the program's login to the server, as the options dialog writes it
// (WriteSetting): 127.0.0.1 at the server's port, nick and user name "tova", real name "Tova test".
void writeLiveProfile(TMainForm &form, const std::string &profile, const NgircdServer &server);
