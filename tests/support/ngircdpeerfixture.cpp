/*
 * Shared setup for live tests against ngircd: start() makes the private HOME and silences sounds
 * before the server comes up, finish() restores the sound player, and loginPeer()/quitPeer() make
 * and end one peer client per case on the server's port.
 */
#include "support/ngircdpeerfixture.h"

#include "platform/sound.h"
#include "support/scriptedprompts.h"

bool NgircdPeerFixture::start(const NgircdConfig &config, QString *error)
{
    if (!NgircdServer::available()) {
        if (error)
            *error = QStringLiteral("ngircd is not installed (Debian package ngircd)");
        return false;
    }
    home = std::make_unique<TestHome>();
    SetSoundPlayer([](const std::string &) { return true; });
    return server.start(config, error);
}

void NgircdPeerFixture::finish()
{
    SetSoundPlayer({});
}

bool NgircdPeerFixture::loginPeer(const std::string &nick)
{
    // Replaces any earlier peer, which is dropped without a QUIT.
    peer = std::make_unique<IrcTestClient>(nick);
    return peer->login(server.port());
}

void NgircdPeerFixture::quitPeer()
{
    // With no peer it only resets, so cleanup may call it after a failed login.
    if (peer)
        peer->quit();
    peer.reset();
}

ScriptedMainForm::ScriptedMainForm()
{
    installScriptedPrompts(*this);
}

void writeLiveProfile(TMainForm &form, const std::string &profile, const NgircdServer &server)
{
    form.Profile.WriteSetting(profile, "HostName", "127.0.0.1");
    form.Profile.WriteSetting(profile, "PortName", server.portText());
    form.Profile.WriteSetting(profile, "NickName", "tova");
    form.Profile.WriteSetting(profile, "UserName", "tova");
    form.Profile.WriteSetting(profile, "RealName", "Tova test");
}
