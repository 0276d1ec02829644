#pragma once
// The conversation and channel commands (their text rules: commands/conversation.h). Each reads the
// parameters that its command-table entry collects.
#include "commands/commandhost.h"
#include "commands/commandtable.h"


class ConversationCommands : public CommandScope
{
public:
    using CommandScope::CommandScope;

    void CmdPrivmsg(const CommandCall &call);  // /PRIVMSG target text: echo, split of long text
    void CmdNotice(const CommandCall &call);   // /NOTICE target text: no echo
    void CmdMe(const CommandCall &call);       // /ME text: an action to the active window
    void CmdDmsg(const CommandCall &call);     // /DMSG nick text: a line over the DCC chat "!nick"
    void CmdQuery(const CommandCall &call);    // /QUERY nick [text]: opens and shows the query
    void CmdAll(const CommandCall &call);      // /ALL text: to every channel, query and DCC chat
    void CmdEcho(const CommandCall &call);     // /ECHO text: a line in the status window
    void CmdPing(const CommandCall &call);     // /PING target: CTCP PING with TickCount()
    void CmdSound(const CommandCall &call);    // /SOUND target file: CTCP SOUND, then "/PLAY"
    void CmdWhois(const CommandCall &call);    // /WHOIS nick (refused while the WHOIS dialog is open)
    void CmdWho(const CommandCall &call);      // /WHO [arguments] (refused while the WHO window is open)
    void CmdList(const CommandCall &call);     // /LIST [arguments] (refused while the list is open)
    void CmdUserhost(const CommandCall &call); // /USERHOST nicks: counts PendingUserhost
    void CmdKick(const CommandCall &call);     // /KICK channel nick [reason]
    void CmdChannelListMode(const CommandCall &call); // /BAN, /INVITATION, /EXCEPTION channel nick-or-mask
    void CmdKickBan(const CommandCall &call);  // /KICKBAN channel nick: ban by address, then kick
    void CmdPart(const CommandCall &call);     // /PART channel: closes the channel window
    void CmdAway(const CommandCall &call);     // /AWAY [message]: away with a message, back without
    void CmdNotify(const CommandCall &call);   // /NOTIFY nick: adds to the profile's NotifyList
    void CmdUnnotify(const CommandCall &call); // /UNNOTIFY nick
    void CmdIgnore(const CommandCall &call);   // /IGNORE mask [kinds]: the profile's ".ignore" entry
};
