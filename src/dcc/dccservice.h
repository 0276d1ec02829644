#pragma once
// The DCC side of one connection: the transfers window, the ident server, every DCC send and
// receive of the run, the send queue and its limits, the questions about offers from peers, and
// the commands "/DCC SEND" and "/DCC CHAT". The main window owns one and hands it the connection;
// what it needs of the frame beyond that it asks through the functions below.
#include "commands/commandtext.h"
#include "shared/askqueue.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <set>
#include <string>
#include <vector>

class ProfileSettings;
class QWidget;
class TDccTransfer;
class TMDIChild;
class TServerConnection;
class TServerWindows;
class TTransfers;
struct DccRequest;
class Tidentd;
struct CommandCall;

class DccService : public QObject
{
    Q_OBJECT

public:
    // frame: the window the transfers window belongs to.
    DccService(TServerConnection &connection, QWidget *frame);
    ~DccService() override;

    TServerConnection &Connection;
    TServerWindows &Ui;
    ProfileSettings &Profile;

    // What the frame gives: a new chat window (a DCC chat's when no earlier one is there), and the
    // caption of the transfer buttons (the count of transfers under way).
    std::function<TMDIChild *()> NewChatWindow;
    std::function<void(const std::string &)> ShowTransferCount;

    // The transfers window, made at start-up and hidden; the ident server; every DCC send and
    // receive of the run that has not freed itself yet, in creation order.
    TTransfers *Transfers = nullptr;
    Tidentd *Identd = nullptr;
    std::vector<QPointer<TDccTransfer>> DccTransfers;
    // Zips made for a send by "/DCC SEND" that no send has taken yet. A send takes its zip from
    // here and deletes it (with the folder made for it) when it ends; no other file is deleted.
    std::set<std::string> OwnZipFiles;
    int TransferCounter = 0; // the last transfer id given
    // Whether a receive, a send is under way (the transfer buttons blink).
    bool OutgoingTransferActive = false, IncomingTransferActive = false;

    // Start-up: the counts start again, the ident server and the transfers window are made.
    void SetUp();
    // The main window's end: transfers stop where they are (partial files stay for a resume, a
    // zip made for a send goes), then the transfers window and the ident server go.
    void TearDown();
    // The open DCC sends and receives, in creation order (closed ones that are not freed yet too).
    std::vector<TDccTransfer *> OpenTransfers() const;
    // A DCC request from nick (CTCP "DCC " + args in a PRIVMSG; line is the whole server line,
    // held while the application is inactive). Offers are checked first: one whose address,
    // port or size is not a valid number is refused with a status line.
    void OnDccRequest(const std::string &line, const std::string &host, const std::string &nick,
                      const std::string &args);
    // Recounts the transfers for the transfer buttons and starts queued sends within
    // "DCCMaxSends" and "DCCMaxSendsPerUser" while registered.
    void UpdateTransfers();
    // Replaces every entry with "*" or "?" by the files it matches (folder kept), in place; an
    // entry that names an existing file stays as it is.
    static void ExpandFileMasks(std::vector<std::string> &files);
    // Packs fileName (without its folders) into the zip zipName, replacing it; false (and no zip
    // left behind) when that fails.
    bool ZipFile(const std::string &fileName, const std::string &zipName);
    void ZipMessage(const std::string &text);
    // The address DCC offers announce, as the unsigned 32-bit decimal number: LocalAddress, else
    // the local end of the server connection, else the host's own address; "" when there is none.
    std::string DccOfferAddress() const;
    // The 401 reply: every send to nick is aborted.
    void AbortDccSendsTo(const std::string &nick);
    void RenameDccPeer(const std::string &nick, const std::string &newNick);
    void StartIdentServer();
    void StopIdentServer();
    void IdentLoginComplete();
    // The return to the disconnected state: every transfer ends as aborted by the user.
    void AbortAllTransfers();
    // Shows the transfers window (the "File transfers" menu item and the transfer buttons).
    void tlClick();
    void CmdDccSend(const CommandCall &call); // /DCC SEND nick file-or-mask
    void CmdDccChat(const CommandCall &call); // /DCC CHAT nick
    // The window for a new DCC chat with nick: the one that held an earlier chat with nick (its
    // connection, if any, is replaced), else a new window.
    TMDIChild *DccChatWindow(const std::string &nick);
    // Offers waiting for their question, asked once the line handler has returned, one at a time;
    // those of a connection that has ended are dropped unasked. A repeat of a waiting offer is
    // merged with it, and at most MaxHeldLines wait.
    struct PendingDccOffer
    {
        std::string Type, Nick, Host, Address, Port, Size, FileName;
        unsigned long long Serial = 0;
    };
    // At most this many windows hold chats taken without asking (DCCAutoChat); beyond them an
    // offer is asked about.
    static constexpr int MaxAutoDccChats = 5;
    // An offered file is taken without asking (AutoAcceptFileTransfer) only while fewer receives
    // than this run; beyond it the offer is asked about, so a flood of offers cannot use up the
    // descriptors the program needs.
    static constexpr int MaxAutoReceives = 5;
    AskQueue<PendingDccOffer> PendingDccOffers;
    bool AskDccOffer(const PendingDccOffer &offer);
    void AcceptDccOffer(const PendingDccOffer &offer); // the offer's yes

private:
    QWidget *m_frame;
    void StartDccChat(const std::string &nick, const std::string &host, const std::string &address,
                      const std::string &port, bool automatic);
    bool RoomForAutoChat(const std::string &nick) const;
    bool RoomForAutoReceive() const;
    // Whether a receive that has not ended comes from this very offer (the same nick, address,
    // port and size): a repeat of it is merged with it.
    bool ReceiveOfOffer(const std::string &nick, const DccRequest &request) const;
    // The refusal of offers beyond the cap of held lines is said once, until there is room again.
    CapNotice m_heldFull;
    void StartReceive(const std::string &nick, const std::string &address, const std::string &port,
                      const std::string &size, const std::string &fileName);
};
