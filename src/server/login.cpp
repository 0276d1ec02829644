// The end of the login: the server's capabilities (005), the message of the day, the steps that
// run when it ends (376), the auto-join and the own user modes (221). Also the network
// description files that name the channel modes and the list-mode numerics of a network.
#include "server/login.h"

#include "platform/prompts.h"
#include "server/serverconnection.h"
#include "server/targetnick.h"
#include "chat/childwin.h"
#include "chat/nicklist.h"
#include "commands/commandtext.h"
#include "server/serverline.h"
#include "shared/ascii.h"
#include "shared/settingsstore.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopedValueRollback>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace {

// A network file is a few hundred bytes; reading stops here so a stray huge file cannot hold
// the login.
constexpr qint64 kMaxNetworkFileSize = 256 * 1024;

// Blanks and control bytes only (or nothing).
bool isBlankLine(const std::string &line)
{
    for (unsigned char c : line)
        if (c > ' ')
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- plain routines

bool IsSafeNetworkName(const std::string &name)
{
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    for (char c : name)
        if (!IsAsciiLetterOrDigit(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

std::string FindNetworkFile(const std::string &dataDir, const std::string &name)
{
    if (!IsSafeNetworkName(name))
        return {};
    const std::string exact = dataDir + name + ".ini";
    if (QFileInfo(toQ(exact)).isFile())
        return exact;
    // The stock files may be spelled in another case than a server announces its network.
    const std::string wanted = LowerCase(name + ".ini");
    for (const QString &file : QDir(toQ(dataDir)).entryList(QDir::Files)) {
        const std::string candidate = fromQ(file);
        if (LowerCase(candidate) == wanted)
            return dataDir + candidate;
    }
    return {};
}

bool ReadNetworkFile(const std::string &path, std::vector<std::string> &modeNames,
                     std::vector<std::string> &listModes)
{
    modeNames.clear();
    listModes.clear();
    QFile file(toQ(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.read(kMaxNetworkFileSize);
    if (file.error() != QFileDevice::NoError)
        return false;
    const std::string text(data.constData(), static_cast<size_t>(data.size()));

    std::vector<std::string> *section = nullptr;
    for (const std::string &line : SplitLines(text)) {
        if (line == "[Modes]") {
            section = &modeNames;
        } else if (line == "[Lists]") {
            section = &listModes;
        } else if (line[0] == '[' || line[0] == '#' || isBlankLine(line) || !section) {
            // another section's heading does not end the current one
        } else {
            section->push_back(line);
        }
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> NickColourDefaults(const std::string &symbols)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::string colour = "$000000";
    char style = '0';
    for (auto it = symbols.rbegin(); it != symbols.rend(); ++it) {
        switch (*it) {
        case '+':
            colour = "$008000";
            style = '0';
            break;
        case '%':
            colour = "$008080";
            style = '0';
            break;
        case '@':
            colour = "$0000FF";
            style = '0';
            break;
        default:
            // A rank above the known ones keeps the colour and gets a heavier style.
            style = style == '0' ? '2' : style == '2' ? '1' : style == '1' ? '3' : '7';
            break;
        }
        const std::string key(1, *it);
        if (SettingsStore::IsValidKeyName(key))
            entries.emplace_back(key, std::string(1, style) + "," + colour);
    }
    entries.emplace_back("!!", "8,$1FFFFFFF");
    return entries;
}

// ---------------------------------------------------------------- capabilities (005)

void TServerConnection::OnISupport(const ServerLine &line)
{
    const bool debugging = ProfileBool("Debugging", false);
    auto debug = [&](const std::string &text) {
        if (debugging)
            Ui.ShowStatus(text, NamedColor("Debug"));
    };

    std::string display;
    for (size_t i = 1; i < line.Args.size(); ++i) { // after the own nick
        const std::string &token = line.Args[i];
        display += token + " ";
        const size_t equals = token.find('=');
        const std::string name = token.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : token.substr(equals + 1);

        if (name == "NICKLEN") {
            int length = 0;
            // A length of 0 or less would leave no nick at all: such a value is ignored.
            if (ParseDecimalInteger(value, length) && length > 0) {
                NickLen = length;
                debug("Server set nicklen: " + std::to_string(length));
            }
        }
        if (name == "CHANTYPES") {
            ChanTypes = value;
            debug("Server set chantypes: " + value);
        }
        if (name == "PREFIX") {
            TPrefixSpec spec = SplitPrefixSpec(value);
            debug("Server set user prefixes: " + value);
            if (spec[0].empty()) {
                for (char symbol : spec[1])
                    spec[0] += symbol == '%' ? 'h' : symbol == '+' ? 'v' : symbol == '@' ? 'o' : ' ';
                debug("No modes given for prefixes. Assuming: (" + spec[0] + ")" + spec[1]);
            }
            // Letters and symbols are used in pairs: an unpaired rest of either is dropped.
            const size_t pairs = std::min(spec[0].size(), spec[1].size());
            spec[0].resize(pairs);
            spec[1].resize(pairs);
            Prefix = spec;
        }
        if (name == "WATCH") {
            int entries = 0;
            if (ParseDecimalInteger(value, entries) && entries > 0)
                WatchSupported = true;
            debug("Server supports watch: " + value);
        }
        if (name == "CHANMODES") {
            ChanModes = SplitChanModes(value);
            debug("Server set channel modes: " + value);
        }
        if (name == "NETWORK") {
            NetworkName = value;
            debug("Server identified as: " + value);
            if (FindNetworkFile(Profile.DataFolder(), value).empty()) {
                debug("Server " + value + " unknown, falling back to generic.");
                NetworkName = "generic";
            }
        }
    }
    Ui.ShowStatus(display, NamedColor("Text"));
}

// ---------------------------------------------------------------- message of the day

void TServerConnection::OnMotdStart(const ServerLine &line)
{
    OnMotdLine(line);
}

void TServerConnection::OnMotdLine(const ServerLine &line)
{
    if (ProfileBool("SkipMOTD", false))
        return;
    Ui.ShowStatus(line.Arg(1), NamedColor("Text")); // after the own nick
}

// ---------------------------------------------------------------- end of the login (376)

void TServerConnection::AfterMotd()
{
    // A message of the day asked for later (/MOTD) ends the same way: the login is done already.
    if (Registered)
        return;

    // Nick-list colours of the profile, for the symbols it has none for yet.
    const std::string colours = Profile.Name + ".colors";
    SettingsStore *settings = Profile.Store();
    if (settings && SettingsStore::IsValidSectionName(colours)) {
        bool written = false;
        for (const auto &[key, value] : NickColourDefaults(Prefix[1])) {
            if (!settings->ValueExists(colours, key))
                written = settings->WriteString(colours, key, "<" + value + ">") || written;
        }
        if (written)
            settings->ReloadSettings();
    }

    // The network's mode names and list-mode numerics. Without a readable file the lists stay
    // empty and the login goes on.
    const std::string &dataDir = Profile.DataFolder();
    const std::string networkFile = FindNetworkFile(dataDir, NetworkName);
    if (!ReadNetworkFile(networkFile.empty() ? dataDir + NetworkName + ".ini" : networkFile, ModeNames, ListModes))
        Ui.ShowStatus(Lang(Text::NetworkFileUnreadable, NetworkName + ".ini"), NamedColor("Error"));

    // The ident server is not needed any more when the profile says so.
    Ui.IdentLoginComplete();

    // Logged in.
    Registered = true;
    ProbeAwayReplyDue = false; // a probe of the last connection is answered no more
    Ui.UpdateConnectionTitle();
    // Queued DCC sends start now; the count of started sends begins again before, not after.
    ActiveSends = 0;
    Ui.UpdateTransfers();

    // After a reconnect the open channels are joined again, with those the last attempts set
    // out to join.
    const bool rejoin = ReconnectPending;
    ReconnectPending = false;
    OnlineSeconds = 0;
    Ui.UpdateConnectedControls();
    CloseStaleNickQuestion();

    // The commands run once this handler has returned: one of them may ask something, open a
    // dialog or pause, and the socket must be read meanwhile.
    const unsigned long long serial = ConnectionSerial;
    QTimer::singleShot(0, Owner, [this, serial, rejoin] {
        try {
            RunLoginCommands(serial, rejoin);
        } catch (const std::exception &e) {
            Ui.ShowStatus(e.what(), NamedColor("Error"));
        } catch (...) {
        }
    });
}

void TServerConnection::RunLoginCommands(unsigned long long serial, bool rejoin)
{
    // The connection may end while a command runs (or before the first): then nothing more of
    // this list runs, here or on the connection after it.
    const auto current = [&] { return serial == ConnectionSerial && Registered; };
    if (!current())
        return;
    StoredCommands stored(*this, serial);

    // User modes asked for by the profile.
    const std::pair<const char *, const char *> modes[] = {
        {"Invisible", " +i"}, {"ReceiveServerNotices", " +s"}, {"ReceiveWallOps", " +w"}};
    for (const auto &[key, mode] : modes)
        if (current() && ProfileBool(key, false) && UsableAsTarget(CurrentNick))
            Ui.ProcessCommand("MODE " + CommandText::Literal(CurrentNick) + mode);

    // The perform list: the user's own commands.
    for (const std::string &item : SplitCommaText(Profile.Read("PerformOnStartup"))) {
        if (!current())
            return;
        if (!TrimText(item).empty())
            Ui.ProcessCommand(CommandText::Own(item));
    }
    if (!current())
        return;

    // Channels: the auto-join channel a moment later, after a first login and after every
    // reconnect until it has gone out; after a reconnect, every open channel again and the
    // channels the attempts before set out to join.
    if (rejoin)
        RejoinAfterReconnect();
    if (current() && (!rejoin || AutoJoinDue))
        Ui.StartAutoJoinTimer();
}

void TServerConnection::RejoinAfterReconnect()
{
    // A channel that this connection is in already, or has asked for (the perform list's JOIN,
    // or a window of the same name just now), is not joined again.
    const auto joinedOrAsked = [this](const std::string &channel) {
        return ChannelsJoined.count(channel) > 0 || JoinsAsked.count(channel) > 0;
    };
    const auto add = [&](const std::string &channel, bool carried) {
        if (!joinedOrAsked(channel) && PendingRejoinSet.insert(channel).second)
            PendingRejoins.push_back({channel, carried});
    };
    const std::vector<TMDIChild *> open = Ui.ChatWindows();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        TMDIChild *window = *it;
        const std::string &name = window->WindowName;
        if (window->Kind() == wkChannel) {
            RejoinChannels.erase(name);
            if (joinedOrAsked(name))
                continue; // its names are this connection's already, or come with that join
            if (window->NickList)
                NickListClear(window->NickList);
            add(name, false);
        } else if (window->Kind() == wkQuery) {
            window->SetOffLine(false);
            WatchChanged(name); // the new connection's server watches nobody yet
        }
    }
    // Each leaves the set as it is handed on: one that goes unanswered again is carried again by
    // JoinsAsked, one not yet queued when the connection is lost by DropPendingRejoins.
    for (const std::string &channel : RejoinChannels)
        add(channel, true);
    RejoinChannels.clear();
    FeedRejoins();
}

void TServerConnection::FeedRejoins()
{
    if (FeedingRejoins)
        return; // the JOIN being queued drains the queue, which may come back here
    const QScopedValueRollback<bool> feeding(FeedingRejoins, true);
    const unsigned long long serial = ConnectionSerial;
    while (!PendingRejoins.empty() && Registered && ServerConnected()) {
        // Queued a few ticks ahead of the budget; everything at once without one.
        const size_t ahead = static_cast<size_t>(SendBudget()) * RejoinFeedTicks;
        const size_t waiting = SendQueue.FollowOnBytes();
        const PendingRejoin &next = PendingRejoins.front();
        if (BudgetApplies() && waiting >= ahead)
            return;
        const CommandText command = RejoinCommand(next.Channel);
        if (waiting > 0 && waiting + SendQueueLines::WireBytes(command.text().substr(1) + " ") > MaxFollowOnQueueBytes)
            return; // the other follow-on lines fill their bound: the rest waits for room
        const PendingRejoin rejoin = next;
        PendingRejoins.pop_front();
        if (PendingRejoinSet.erase(rejoin.Channel) == 0)
            continue; // left, or asked for, meanwhile
        // The server may have joined the client meanwhile; a carried channel it holds back without
        // a window is the user's to open, as the user's own JOIN of it would.
        if (JoinsAsked.count(rejoin.Channel)
            || (ChannelsJoined.count(rejoin.Channel) && !(rejoin.Carried && HeldChannels.count(rejoin.Channel))))
            continue;
        if (!rejoin.Carried) {
            TMDIChild *window = nullptr;
            if (!Ui.FindChatWindow(rejoin.Channel, window, false) || !window || window->Kind() != wkChannel)
                continue; // closed meanwhile
        }
        const unsigned long long dropped = LinesDropped;
        const bool othersWaiting = waiting > 0;
        {
            // A carried channel asks again for what the user asked for; a window's rejoin asks
            // for nothing new.
            LineScope followOn(*this, LineClass::FollowOn, nullptr, rejoin.Carried);
            Ui.ProcessCommand(command);
        }
        if (serial != ConnectionSerial)
            return; // the connection ended while the command ran
        // Not queued for want of room: it goes when there is some. (A line that would not fit
        // even alone is dropped, and said so, as any such line is.)
        if (LinesDropped != dropped && othersWaiting && PendingRejoinSet.insert(rejoin.Channel).second) {
            PendingRejoins.push_front(rejoin);
            return;
        }
    }
}

void TServerConnection::DropPendingRejoins(bool carry)
{
    if (carry)
        for (const PendingRejoin &rejoin : PendingRejoins)
            if (rejoin.Carried && PendingRejoinSet.count(rejoin.Channel) && RejoinChannels.size() < MaxJoinsAsked)
                RejoinChannels.insert(rejoin.Channel);
    PendingRejoins = {};
    PendingRejoinSet.clear();
}

TServerConnection::StoredCommands::StoredCommands(TServerConnection &connection, unsigned long long serial)
    : m_connection(connection)
{
    m_connection.StoredCommandRuns.push_back({QThread::currentThread()->loopLevel(), serial});
}

TServerConnection::StoredCommands::~StoredCommands()
{
    m_connection.StoredCommandRuns.pop_back();
}

bool TServerConnection::RunningStoredCommands() const
{
    return !StoredCommandRuns.empty() && StoredCommandRuns.back().Level == QThread::currentThread()->loopLevel();
}

bool TServerConnection::StoredCommandsStale() const
{
    return RunningStoredCommands() && StoredCommandRuns.back().Serial != ConnectionSerial;
}

bool TServerConnection::AskForStoredCommands(const std::string &caption, const std::string &prompt, std::string &value)
{
    if (!RunningStoredCommands())
        return Ui.prompts().InputQuery(caption, prompt, value);
    if (StoredCommandsStale())
        return false;
    // By index: the runs of the connections after this one are pushed while the question is open.
    const size_t run = StoredCommandRuns.size() - 1;
    QuestionCloser closer;
    StoredCommandRuns[run].OpenQuestion = &closer;
    struct Opened
    {
        std::vector<StoredCommandRun> &runs;
        size_t run;
        ~Opened() { runs[run].OpenQuestion = nullptr; }
    } opened{StoredCommandRuns, run};
    const bool answered = Ui.prompts().ClosableInputQuery(caption, prompt, value, closer);
    return answered && !closer.Closed();
}

void TServerConnection::CloseStaleStoredQuestions()
{
    for (size_t i = 0; i < StoredCommandRuns.size(); ++i) {
        StoredCommandRun &run = StoredCommandRuns[i];
        if (run.OpenQuestion && run.Serial != ConnectionSerial)
            run.OpenQuestion->Close();
    }
}

// ---------------------------------------------------------------- auto-join

void TServerConnection::JoinAfterLogin()
{
    Ui.StopAutoJoinTimer(); // one shot
    // The connection may have ended in the moment since the login: the next login joins then.
    if (!Registered)
        return;
    const std::string channel = TrimText(Profile.Read("AutoJoinChannel"));
    if (!channel.empty()) {
        // The user's setting: it waits behind what the user types meanwhile. Once queued, what it
        // asks for and gets no answer to is carried by JoinsAsked.
        const unsigned long long dropped = LinesDropped;
        {
            AskedJoinLines asked(*this);
            Ui.ProcessCommand("/JOIN " + CommandText::Own(channel));
        }
        AutoJoinDue = LinesDropped != dropped;
        return;
    }
    AutoJoinDue = false;
    if (!ProfileBool("ShowJoinDialog", false))
        return;
    for (TMDIChild *window : Ui.ChatWindows()) {
        if (window->IsActiveForm()) {
            Ui.ProcessCommand("/JOIN");
            return;
        }
    }
}

// ---------------------------------------------------------------- own user modes (221)

void TServerConnection::OnUserModeIs(const ServerLine &line)
{
    if (!SameNick(line.Arg(0), CurrentNick))
        return;
    UserModes = line.Arg(1);
    Ui.ShowUserModes(UserModes);
}
