/*
 * Builds the table of every settings key once, from small factory helpers, and answers questions
 * about it: defaults, allowed ranges and case-blind look-ups. SettingsCatalogue keeps the table in
 * a function-local static. FindSetting indexes it by string_views that point into those same
 * entries, so the table must not change after it is built. An integer read takes its fallback from
 * DefaultInteger and is then clamped by BoundedInteger. The options dialog's fixed tables (pages,
 * tree and colour rows) are separate statics, and the colour editor's element list is derived from
 * the catalogue.
 */
#include "shared/catalogue.h"

#include "shared/commirc.h"
#include "shared/settingsstore.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace {

using T = SettingType;
using C = SettingControl;

// Fills every field but Section (empty, so the key belongs to the profile's section), Minimum,
// Maximum, DialogDefault and Choices; the helpers below set those where needed.
SettingSpec Profile(const std::string &key, T type, const std::string &def, int page, C control,
                    const std::string &label)
{
    SettingSpec spec;
    spec.Key = key;
    spec.Type = type;
    spec.Default = def;
    spec.Page = page;
    spec.Control = control;
    spec.Label = label;
    return spec;
}

// Stored as "1" or "0"; DefaultBool tests for "1" exactly.
SettingSpec Check(const std::string &key, bool def, int page, const std::string &label)
{
    return Profile(key, T::Boolean, def ? "1" : "0", page, C::Check, label);
}

// An empty default; control is overridden for password, server and folder edits.
SettingSpec Text(const std::string &key, int page, const std::string &label, C control = C::Edit)
{
    return Profile(key, T::String, "", page, control, label);
}

SettingSpec Lines(const std::string &key, int page, const std::string &label)
{
    return Profile(key, T::CommaList, "", page, C::Lines, label);
}

// Minimum stays 0, so the range is [0, maximum]. The default is written as decimal text, e.g. def
// 10 gives "10", which DefaultInteger parses back.
SettingSpec Number(const std::string &key, int page, const std::string &label, int maximum, int def = 0)
{
    SettingSpec spec = Profile(key, T::Integer, std::to_string(def), page, C::Number, label);
    spec.Maximum = maximum;
    return spec;
}

// The type is String, not Integer, so BoundedInteger leaves port values alone; the 1 to 65535
// range is for the dialog, and IsPortText also allows an empty value.
SettingSpec Port(const std::string &key, int page, const std::string &label)
{
    SettingSpec spec = Profile(key, T::String, "", page, C::Port, label);
    spec.Minimum = 1;
    spec.Maximum = 65535;
    return spec;
}

// An empty default: nothing stored falls back to the first choice in the dialog.
SettingSpec Choice(const std::string &key, int page, const std::string &label, std::vector<SettingChoice> choices)
{
    SettingSpec spec = Profile(key, T::String, "", page, C::Choice, label);
    spec.Choices = std::move(choices);
    return spec;
}

// A non-empty Section is what makes IsGlobal true.
SettingSpec Global(SettingSpec spec)
{
    spec.Section = "Global";
    return spec;
}

// An empty element gives page 0 and no control: the key (e.g. "ColorQuit") is read with its
// "$000000" default but stays out of the colour editor and ColourElements.
SettingSpec Colour(const std::string &name, const std::string &element)
{
    return Profile("Color" + name, T::Color, "$000000", element.empty() ? 0 : 18, element.empty() ? C::None : C::Colour,
                   element);
}

SettingSpec Font(const std::string &key, const std::string &label)
{
    return Profile(key, T::Font, DefaultFontText, 18, C::FontRow, label);
}

constexpr int OneDay = 86400;

std::vector<SettingSpec> BuildCatalogue()
{
    std::vector<SettingSpec> all;
    auto add = [&](SettingSpec spec) { all.push_back(std::move(spec)); };

    // 1 Firewall
    add(Choice("FWType", 1, "Route",
               {{"NONE", "None"}, {"PROXY", "Proxy"}, {"SOCKS4", "Socks 4"}, {"SOCKS5", "Socks 5"}}));
    add(Text("FWHost", 1, "Host"));
    add(Port("FWPort", 1, "Port"));
    add(Text("FWUser", 1, "User name"));
    add(Text("FWPassword", 1, "Password", C::Password));
    // 2 Server and connection options
    add(Text("HostName", 2, "Server", C::Server));
    add(Port("PortName", 2, "Port"));
    add(Check("ParaChat", false, 2, "Server is of type \"Parachat\""));
    {
        // The order of the two choices matters for a Switch: the first is the true value "1", the
        // second the false value "0".
        SettingSpec spec = Profile("GetLocalIP", T::Boolean, "0", 2, C::Switch, "Local address for DCC");
        spec.Choices = {{"1", "Resolve automatically"}, {"0", "Always use"}};
        add(spec);
    }
    add(Text("LocalIP", 2, "Address"));
    add(Number("ReconnectDelay", 2, "Reconnect delay (seconds)", OneDay));
    add(Text("AutoJoinChannel", 2, "Join channel after connecting"));
    // 3 DCC options
    add(Check("DCCAutoChat", false, 3, "Open offered DCC chats without asking"));
    add(Check("EnableDCCChat", false, 3, "Accept DCC chat offers"));
    add(Check("EnableDCCFileTransfer", false, 3, "Accept DCC file offers"));
    add(Check("AutoAcceptFileTransfer", false, 3, "Receive offered files without asking"));
    add(Check("DCCAutoResume", false, 3, "Resume partly received files"));
    // 4 View options
    add(Check("ShowModeWindow", false, 4, "Show the topic and channel mode bar"));
    add(Check("EnableColors", false, 4, "Show IRC colours and styles"));
    add(Check("MinimizeToTray", true, 4, "Minimize to the tray"));
    add(Check("ShowBalloonHints", true, 4, "Show balloon hints"));
    add(Check("ChatOnly", false, 4, "Show channel events in the status window"));
    add(Choice("UserlistStyle", 4, "Nick list",
               {{"COLNOPREF", "Colored, no prefix"}, {"COLPREF", "Colored, with prefix"},
                {"NOCOLPREF", "No colors, with prefix"}}));
    // 5 Away options
    add(Check("EnableAutoAway", false, 5, "Go away automatically"));
    // Up to 7 * 86400 = 604800 seconds.
    add(Number("AutoAwayAfter", 5, "Away after idle seconds", 7 * OneDay));
    add(Text("AwayMessage", 5, "Away message"));
    add(Check("ChangeNickOnAway", false, 5, "Change the nick while away"));
    add(Text("ChangeNickTo", 5, "Nick while away"));
    add(Check("CancelAwayOnKeypress", false, 5, "Come back on a key press"));
    // 6 Logging options
    add(Check("Logging", false, 6, "Log chat windows to files"));
    {
        // Readers get the Number default "0" for an absent key, while the dialog shows "1024"
        // through ShownDefault. The maximum is 16 * 1024 * 1024 = 16777216.
        SettingSpec spec = Number("PreloadLog", 6, "Bytes of the log shown when a window opens", 16 * 1024 * 1024);
        spec.DialogDefault = "1024";
        add(spec);
    }
    // 7 Flood/Idle protection
    add(Check("EnableFloodProtection", false, 7, "Limit the bytes sent to the server"));
    add(Number("MaxBytesPerSec", 7, "Bytes per second", 100000000));
    // Up to 3600 * 1000 = 3600000 ms.
    add(Number("CTCPDelay", 7, "Ignore further CTCP requests for (ms)", 3600 * 1000));
    // 8 Favorites + Friends
    add(Check("EnableNotify", false, 8, "Tell me when friends come and go"));
    add(Number("NotifyInterval", 8, "Check every (seconds)", OneDay));
    add(Lines("NotifyList", 8, "Friends"));
    add(Lines("Favorites", 8, "Favorite channels"));
    // 9 CTCP options
    add(Check("EnableClientInfoReply", false, 9, "Answer CLIENTINFO"));
    add(Check("EnablePingReply", false, 9, "Answer PING"));
    add(Check("EnableUserInfoReply", false, 9, "Answer USERINFO"));
    add(Check("EnableFingerReply", false, 9, "Answer FINGER"));
    add(Check("EnableVersionReply", false, 9, "Answer VERSION"));
    add(Check("EnableTimeReply", false, 9, "Answer TIME"));
    add(Check("EnableSoundrequests", false, 9, "Play requested sounds"));
    add(Text("CTCPUserInfoReply", 9, "USERINFO reply"));
    add(Text("CTCPFingerReply", 9, "FINGER reply"));
    add(Text("CTCPTimeReply", 9, "TIME reply"));
    add(Text("CTCPVersionReply", 9, "VERSION reply"));
    // 10 Ident
    add(Check("DisableAfterLogin", false, 10, "Stop the ident server after the login"));
    add(Check("IdentServerEnabled", false, 10, "Run the ident server while connecting"));
    add(Text("IdentReply", 10, "User id to answer"));
    // 11 Beeping and flashing
    add(Check("FlashStatus", false, 11, "Flash the status window"));
    add(Check("FlashQuery", false, 11, "Flash query windows"));
    add(Check("FlashChannel", false, 11, "Flash channel windows"));
    add(Check("FlashDCC", false, 11, "Flash DCC chat windows"));
    add(Check("FlashNotify", false, 11, "Beep and flash when a friend comes online"));
    add(Check("FlashHighLight", false, 11, "Beep and flash on highlighted lines"));
    add(Check("EnableBeep", true, 11, "Beep on new activity"));
    // 12 Global options
    {
        SettingSpec spec = Global(Text("DownloadDir", 12, "Downloads", C::Folder));
        add(spec);
        add(Global(Text("LogDir", 12, "Log files", C::Folder)));
        add(Global(Text("MediaDir", 12, "Sounds", C::Folder)));
    }
    add(Global(Check("ShowToolBar", false, 12, "Show the tool bar")));
    add(Global(Check("ShowServerWindow", true, 12, "Show the profile list at start-up")));
    add(Global(Check("ShowStatusBar", true, 12, "Show the status bar")));
    // 16 User modes
    add(Check("Invisible", false, 16, "Invisible (+i)"));
    add(Check("ReceiveWallOps", false, 16, "Receive wallops (+w)"));
    add(Check("ReceiveServerNotices", false, 16, "Receive server notices (+s)"));
    add(Lines("PerformOnStartup", 16, "Perform after connecting"));
    // 18 Fonts and colours
    add(Font("StatusFont", "Status window"));
    add(Font("QueryFont", "Query windows"));
    add(Font("ChannelFont", "Channel windows"));
    add(Font("DCCFont", "DCC chat windows"));
    for (const auto &[name, element] : std::vector<std::pair<std::string, std::string>>{
             {"Actions", "Chat: Actions"}, {"Away", "Chat: Away"}, {"Highlight", "Chat: Highlight"},
             {"Join", "Chat: Join"}, {"Kick", "Chat: Kick"}, {"Mode", "Chat: Mode"}, {"Nick", "Chat: Nick"},
             {"Notice", "Chat: Notice"}, {"Part", "Chat: Part"}, {"Topic", "Chat: Topic"}, {"Whois", "Chat: Whois"},
             {"Background", "General: Background"}, {"Debug", "General: Debug"}, {"Error", "General: Error"},
             {"System", "General: System"}, {"Text", "General: Text"}})
        add(Colour(name, element));
    // 19 Advanced DCC options
    add(Number("DCCChatTimeOut", 19, "DCC chat time-out (seconds)", OneDay));
    add(Number("DCCSendTimeOut", 19, "DCC send time-out (seconds)", OneDay));
    add(Number("DCCMaxSends", 19, "Sends at once", 1000));
    add(Number("DCCMaxSendsPerUser", 19, "Sends at once to one nick", 1000));
    // Minimum stays 0.
    add(Number("MinDCCPort", 19, "First DCC port", 65535));
    // Where the range ends: the port itself is never drawn, so 65536 lets 65535 be had.
    add(Number("MaxDCCPort", 19, "DCC ports below", 65536));
    // 20 Personal information
    add(Text("UserName", 20, "User name"));
    add(Text("NickName", 20, "Nick"));
    add(Text("RealName", 20, "Real name"));
    add(Text("eMail", 20, "E-mail"));
    add(Text("Alternative", 20, "Alternative nick"));
    add(Text("Password", 20, "Server password", C::Password));
    // 21 Miscellaneous IRC options
    add(Check("Rejoin", false, 21, "Rejoin after a kick"));
    add(Check("AutoJoin", false, 21, "Join on invitation without asking"));
    add(Check("FirstCharUp", false, 21, "Capitalise the first letter typed"));
    add(Check("NickCompletion", false, 21, "Nick completion"));
    add(Check("TimeStamps", false, 21, "Time stamps"));
    add(Check("ReconnectOnDisconnect", false, 21, "Reconnect when the connection drops"));
    add(Check("ShowJoinDialog", false, 21, "Ask for a channel after connecting"));
    add(Check("Debugging", false, 21, "Show debug lines"));
    add(Check("SkipMOTD", false, 21, "Skip the message of the day"));
    add(Check("EnhancedWhoIs", true, 21, "Ask the nick's own server in WHOIS"));
    add(Text("QuitMessage", 21, "Quit message"));
    add(Text("StandardKickReason", 21, "Kick reason"));
    // 22 Word highlighting
    add(Lines("HighLightList", 22, "Highlight lines with these words"));
    add(Check("HighLightNick", false, 22, "Highlight lines with my nick"));
    // 25 Spam filter
    add(Check("SpamColorFilter", false, 25, "Filter first messages with colours"));
    add(Check("SpamUppercaseFilter", false, 25, "Filter first messages in capitals"));
    add(Check("SpamStatuswindow", false, 25, "Show filtered messages in the status window"));
    add(Lines("SpamWords", 25, "Filter first messages with these words"));
    // 27 ZIP support
    add(Choice("ZipBeforeSend", 27, "Zip before sending",
               {{"NONE", "Never ZIP files"}, {"ALL", "Automatically ZIP all files"}, {"ASK", "Always ask before ZIP"}}));
    add(Lines("ZipAlways", 27, "Always zip these extensions"));

    // Keys without a page.
    add(Number("ServerTimeOut", 0, "", 3600, 10));
    // Hides it from every page while keeping the range and the default 10.
    all.back().Control = C::None;
    add(Colour("Quit", ""));
    // Default "1", so DefaultBool gives true.
    add(Global(Profile("StartUpFlash", T::Boolean, "1", 0, C::None, "")));
    // Maximum and Minimum both stay 0, so BoundedInteger returns these values unclamped; a
    // negative position such as -8 is kept.
    for (const char *key : {"Mainform.Left", "Mainform.Top", "Mainform.Width", "Mainform.Height", "Mainform.WindowState"})
        add(Global(Profile(key, T::Integer, "0", 0, C::None, "")));
    return all;
}

} // namespace

// Built on the first call and kept for the life of the program; FindSetting's index holds pointers
// and views into these entries.
const std::vector<SettingSpec> &SettingsCatalogue()
{
    static const std::vector<SettingSpec> catalogue = BuildCatalogue();
    return catalogue;
}

const SettingSpec *FindSetting(const std::string &key)
{
    // Readers ask on every use (some per shown line): the look-up compares without copying.
    static const std::map<std::string_view, const SettingSpec *, FoldedLess> index = [] {
        // The string_view keys point into the catalogue's own Key strings, so no key is copied.
        std::map<std::string_view, const SettingSpec *, FoldedLess> byKey;
        for (const SettingSpec &spec : SettingsCatalogue())
            byKey.emplace(spec.Key, &spec);
        return byKey;
    }();
    const auto it = index.find(std::string_view(key));
    return it == index.end() ? nullptr : it->second;
}

bool DefaultBool(const std::string &key)
{
    // For example, "MinimizeToTray" has "1" and gives true; an unknown key gives nullptr and so
    // false.
    const SettingSpec *spec = FindSetting(key);
    return spec && spec->Type == SettingType::Boolean && spec->Default == "1";
}

int DefaultInteger(const std::string &key)
{
    // For example, "ServerTimeOut" has "10" and gives 10; a missing key, another type or text that
    // ParseIntegerText rejects gives 0.
    const SettingSpec *spec = FindSetting(key);
    int value = 0;
    if (spec && spec->Type == SettingType::Integer && ParseIntegerText(spec->Default, value))
        return value;
    return 0;
}

int BoundedInteger(const std::string &key, int value)
{
    const SettingSpec *spec = FindSetting(key);
    // Maximum <= Minimum marks a key with no range, as with the window-position keys (0 and 0).
    // Ports are skipped by the type test.
    if (!spec || spec->Type != SettingType::Integer || spec->Maximum <= spec->Minimum)
        return value;
    // For example, "AutoAwayAfter" at 700000 becomes 604800, and -5 becomes 0.
    return std::clamp(value, spec->Minimum, spec->Maximum);
}

int ReadIntegerSetting(const SettingsStore &store, const std::string &section, const std::string &key)
{
    // The default is passed as the store's fallback, so it goes through the clamp as well.
    return BoundedInteger(key, store.ReadInteger(section, key, DefaultInteger(key)));
}

const std::vector<OptionsPage> &OptionsPages()
{
    // Page numbers are not contiguous; each matches the Page of SettingSpec and the Page of
    // OptionsTreeNode.
    static const std::vector<OptionsPage> pages{
        {1, "Firewall"},
        {2, "Server and connection options"},
        {3, "DCC-Options"},
        {4, "View Options"},
        {5, "Away options"},
        {6, "Logging options"},
        {7, "Flood/Idle Protection"},
        {8, "Favorites + Friends"},
        {9, "CTCP options"},
        {10, "Ident / Auth daemon options"},
        {11, "Beeping and taskbar flashing options"},
        {12, "Global options"},
        {14, "Auto opping options"},
        {15, "Ignore list options"},
        {16, "User mode options"},
        {18, "Font and color options"},
        {19, "Advanced DCC options"},
        {20, "Personal information options"},
        {21, "Miscellaneous IRC options"},
        {22, "Word highlighting options"},
        {25, "Spam filtering options"},
        {27, "DCC ZIP File support"},
    };
    return pages;
}

std::string OptionsPageTitle(int number)
{
    // A linear scan; a number with no page, such as 13, gives "".
    for (const OptionsPage &page : OptionsPages())
        if (page.Number == number)
            return page.Title;
    return {};
}

const std::vector<OptionsTreeNode> &OptionsTree()
{
    // Each of the 22 pages appears on exactly one node, e.g. "IdentD" opens page 10.
    static const std::vector<OptionsTreeNode> nodes{
        {0, "Connection", 2},        {1, "IdentD", 10},          {1, "Firewall", 1},
        {0, "Personal Info", 20},    {0, "Favorites + Friends", 8}, {0, "View", 4},
        {1, "Fonts & colors", 18},   {0, "CTCPs", 9},            {0, "DCCs", 3},
        {1, "Advanced", 19},         {1, "ZIP Support", 27},     {0, "IRC options", 21},
        {1, "Away", 5},              {1, "Logging", 6},          {1, "Auto op", 14},
        {1, "Ignore list", 15},      {1, "Flood/Idle protect.", 7}, {1, "User modes", 16},
        {1, "Highlighting", 22},     {0, "Beep and flash", 11},  {0, "Spam filter", 25},
        {0, "Global Options/Aliases", 12},
    };
    return nodes;
}

const std::vector<NamedColour> &ColourRows()
{
    // A row's index in this vector is the row number that ColourRow returns. Some values appear on
    // two rows.
    static const std::vector<NamedColour> rows{
        {"clActiveBorder", 0x8000000A, "Active border"},
        {"clActiveCaption", 0x80000002, "Active caption"},
        {"clAppWorkSpace", 0x8000000C, "Application workspace"},
        {"clAqua", 0xFFFF00, "Aqua"},
        {"clBackground", 0x80000001, "Desktop"},
        {"clBlack", 0x000000, "Black"},
        {"clBlue", 0xFF0000, "Blue"},
        {"clBtnFace", 0x8000000F, "Button face"},
        {"clBtnHighlight", 0x80000014, "Button highlight"},
        {"clBtnShadow", 0x80000010, "Button shadow"},
        {"clBtnText", 0x80000012, "Button text"},
        {"clCaptionText", 0x80000009, "Caption text"},
        {"clDkGray", 0x808080, "Dark gray"},
        {"clFuchsia", 0xFF00FF, "Fuchsia"},
        {"clGray", 0x808080, "Gray"},
        {"clGrayText", 0x80000011, "Gray text"},
        {"clGreen", 0x008000, "Green"},
        {"clHighlight", 0x8000000D, "Highlight"},
        {"clHighlightText", 0x8000000E, "Highlight text"},
        {"clInactiveBorder", 0x8000000B, "Inactive border"},
        {"clInactiveCaption", 0x80000003, "Inactive caption"},
        {"clInactiveCaptionText", 0x80000013, "Inactive caption text"},
        {"clLime", 0x00FF00, "Lime"},
        {"clLtGray", 0xC0C0C0, "Light gray"},
        {"clMaroon", 0x000080, "Maroon"},
        {"clMenu", 0x80000004, "Menu"},
        {"clMenuText", 0x80000007, "Menu text"},
        {"clNavy", 0x800000, "Navy"},
        {"clNone", 0x1FFFFFFF, "No color"},
        {"clOlive", 0x008080, "Olive"},
        {"clPurple", 0x800080, "Purple"},
        {"clRed", 0x0000FF, "Red"},
        {"clScrollBar", 0x80000000, "Scroll bar"},
        {"clSilver", 0xC0C0C0, "Silver"},
        {"clTeal", 0x808000, "Teal"},
        {"clWhite", 0xFFFFFF, "White"},
        {"clWindow", 0x80000005, "Window"},
        {"clWindowFrame", 0x80000006, "Window frame"},
        {"clWindowText", 0x80000008, "Window text"},
        {"clYellow", 0x00FFFF, "Yellow"},
    };
    return rows;
}

int ColourRow(TColor colour)
{
    const std::vector<NamedColour> &rows = ColourRows();
    // The search runs from the end, so the later of two rows with equal values is found.
    for (int row = static_cast<int>(rows.size()) - 1; row >= 0; --row)
        if (rows[static_cast<size_t>(row)].Value == colour)
            return row;
    return -1;
}

std::vector<std::string> ColourElements()
{
    std::vector<std::string> elements;
    // Only entries with a Colour control qualify, so a page-less colour such as "ColorQuit" is
    // left out.
    for (const SettingSpec &spec : SettingsCatalogue())
        if (spec.Control == SettingControl::Colour)
            elements.push_back(spec.Label);
    // Byte order: every "Chat: ..." element sorts before every "General: ..." one.
    std::sort(elements.begin(), elements.end());
    return elements;
}

std::string ColourElementName(const std::string &element)
{
    const size_t colon = element.find(':');
    // For example, "Chat: Actions" gives "Actions". Text with no colon, or nothing after it, gives
    // "".
    return TrimBlanks(colon == std::string::npos ? std::string() : element.substr(colon + 1));
}

bool IsPortText(const std::string &text)
{
    // Empty means no port is set, which is allowed.
    if (text.empty())
        return true;
    int port = 0;
    // AllAsciiDigits rejects "+80", which ParseDecimalInteger alone would accept. The length cap
    // rejects "065535", and "0" fails the lower bound.
    return text.size() <= 5 && AllAsciiDigits(text) && ParseDecimalInteger(text, port) && port >= 1 && port <= 65535;
}
