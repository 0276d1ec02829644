#pragma once
// Two main windows that reach each other's DCC requests without a server: a line one of them
// sends as a CTCP DCC to the other's nick arrives at the other's DCC request handler from the
// event loop, as the server would deliver it. Everything else they send is only recorded. Their
// DCC connections are real loopback connections.
//
//     DccPeerForm alice("alice"), bob("bob");
//     DccPeerForm::Link(alice, bob);
//     alice.ProcessCommand(std::string("/DCC SEND bob /tmp/file"));
#include "app/mainform.h"
#include "support/linetakingform.h"

#include <map>
#include <string>
#include <vector>

class ScriptedPrompts;

// The profile settings a DCC test starts from: transfers and chats enabled without questions,
// limits above 0, the loopback address announced. extra adds or replaces keys.
void writeDccProfile(TMainForm &form, const std::string &profile,
                     const std::map<std::string, std::string> &extra = {});

class DccPeerForm : public LineTakingForm
{
public:
    // The window of the profile (nick the same name), registered, with scripted prompts.
    explicit DccPeerForm(const std::string &profile);

    static void Link(DccPeerForm &a, DccPeerForm &b);

    void SendLine(const std::string &line) override;
    bool ApplicationActive() const override { return Active; }
    bool TrayIconVisible() const override { return false; }

    std::vector<std::string> Sent; // every line sent, in order
    // The CTCP DCC texts sent (without the 0x01 bytes), in order.
    std::vector<std::string> DccSent() const;
    DccPeerForm *Peer = nullptr;
    bool Active = true;
    ScriptedPrompts *Questions = nullptr;
};
