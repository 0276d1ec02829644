// The connection's construction and the reads of the profile's settings that every handler uses.
#include "server/serverconnection.h"

#include "shared/ascii.h"
#include "shared/catalogue.h"
#include "shared/settingsstore.h"
#include "shared/texts.h"

// The nick questions' accept step does nothing; both queues report a failed line in the status
// window in the error colour. Invitations are keyed by their connection serial and the upper-cased
// channel, so "#Foo" and "#FOO" from connection 3 both become "3 #FOO" and count as one. At most
// MaxHeldLines invitations wait.
TServerConnection::TServerConnection(TServerWindows &windows, QObject *owner)
    : Ui(windows), Owner(owner), ServerSocket(NewServerSocket(owner)),
      NickQuestions(
          owner, [this](const NickQuestion &question) { return AskLoginNick(question); }, [](const NickQuestion &) {},
          [this](const std::string &error) { Ui.ShowStatus(Lang(Text::ServerLineFailed, error), NamedColor("Error")); }),
      PendingInvites(
          owner, [this](const PendingInvite &invite) { return AskInvite(invite); },
          [this](const PendingInvite &invite) { AcceptInvite(invite); },
          [this](const std::string &error) { Ui.ShowStatus(Lang(Text::ServerLineFailed, error), NamedColor("Error")); },
          [](const PendingInvite &invite) { return std::to_string(invite.Serial) + " " + UpperCase(invite.Channel); },
          MaxHeldLines)
{
}

TServerConnection::~TServerConnection() = default;

const TServerConnection::TickSettings &TServerConnection::CurrentTickSettings() const
{
    const SettingsStore *settings = Profile.Store();
    const unsigned long long version = settings ? settings->Version() : 0;
    // The five values are read again only when the store pointer, its version or the profile name
    // has changed. A missing store counts as version 0. For example, an edit that raises the
    // version from 7 to 8 makes the next call reread every value.
    if (settings != m_tickSettingsStore || version != m_tickSettingsVersion || Profile.Name != m_tickSettingsProfile) {
        m_tickSettingsStore = settings;
        m_tickSettingsVersion = version;
        m_tickSettingsProfile = Profile.Name;
        m_tickSettings.EnableNotify = ProfileBool("EnableNotify");
        m_tickSettings.EnableAutoAway = ProfileBool("EnableAutoAway");
        m_tickSettings.EnableFloodProtection = ProfileBool("EnableFloodProtection", false);
        m_tickSettings.AutoAwayAfter = ProfileInteger("AutoAwayAfter");
        m_tickSettings.MaxBytesPerSec = ProfileInteger("MaxBytesPerSec");
    }
    return m_tickSettings;
}

CommandText TServerConnection::AwayCommand() const
{
    const std::string message = Profile.Read("AwayMessage");
    // A message of blanks alone counts as no message, because a bare "/AWAY" would mark the user
    // back instead of away.
    if (TrimBlanks(message).empty())
        return CommandText("/AWAY Away");
    return "/AWAY " + CommandText::Own(message);
}

void TServerConnection::SetProtocolDefaults()
{
    ChanTypes = "#&";
    NetworkName = "generic";
    ChanModes = SplitChanModes("b,k,l,imnpst");
    Prefix = SplitPrefixSpec("(ov)@+");
    NickLen = 9;
    // Channel states are cleared together with the protocol values.
    Channels.clear();
}
