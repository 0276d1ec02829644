// DCC requests from peers, the send queue, file masks, zips and the main window's part of the
// transfers.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "platform/prompts.h"
#include "dcc/dccrecv.h"
#include "dcc/dccrequest.h"
#include "dcc/dccsend.h"
#include "dcc/identd.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <zip.h>

// ---------------------------------------------------------------- requests

namespace {

// Chat offers accepted automatically or after asking both start here. They differ only in the
// DccAutomatic mark, which RoomForAutoChat counts.
void StartDccChat(TMainForm &form, const std::string &nick, const std::string &host, const std::string &address,
                  const std::string &port, bool automatic)
{
    TMDIChild *window = form.DccChatWindow(nick);
    window->DccChatConnect(nick, host, address, port);
    window->DccAutomatic = automatic;
}

// Whether another chat may be taken without asking: fewer than the cap of automatic chats
// (waiting or connected) with others than nick, whose own chat would be replaced.
bool RoomForAutoChat(const TMainForm &form, const std::string &nick)
{
    // For example, with a cap of 3 and three connected automatic chats with other nicks, live is
    // 3. The new offer is then asked about.
    int live = 0;
    for (const TMDIChild *window : form.ChatWindows())
        if (window->Kind() == wkDccChat && window->DccAutomatic && window->DccChatConnected()
            && !form.SameNick(window->TargetNick, nick))
            ++live;
    return live < TMainForm::MaxAutoDccChats;
}

// Whether two offers are one offer repeated.
bool SameOffer(const TMainForm::PendingDccOffer &a, const TMainForm::PendingDccOffer &b)
{
    // Serial is part of the match, so the same offer made on an earlier connection is not merged
    // with a new one.
    return a.Serial == b.Serial && a.Type == b.Type && a.Nick == b.Nick && a.Address == b.Address
           && a.Port == b.Port && a.Size == b.Size && a.FileName == b.FileName;
}

void StartReceive(TMainForm &form, const DccRequest &offer, const std::string &nick)
{
    auto *receive = new TDccrecv(&form);
    // offer.Number carries the size, as a decimal string without leading zeros.
    receive->startrecv(nick, offer.Address, offer.Port, offer.Number, offer.FileName);
}

} // namespace

// A window found under "!" + nick that is not a DCC chat is not reused; a new window is made
// instead.
TMDIChild *TMainForm::DccChatWindow(const std::string &nick)
{
    TMDIChild *window = nullptr;
    if (FindChatWindow("!" + nick, window, false) && window && window->Kind() == wkDccChat)
        return window;
    return new TMDIChild(this);
}

// A QPointer goes null once its transfer is deleted. Those entries are skipped, and the rest keep
// their list order, oldest first.
std::vector<TDccTransfer *> TMainForm::OpenTransfers() const
{
    std::vector<TDccTransfer *> open;
    open.reserve(DccTransfers.size());
    for (const QPointer<TDccTransfer> &transfer : DccTransfers)
        if (transfer)
            open.push_back(transfer);
    return open;
}

void TMainForm::OnDccRequest(const std::string &line, const std::string &host, const std::string &nick,
                             const std::string &args)
{
    const DccRequest request = ParseDccRequest(args);
    // Unknown types are reported before the enable checks, so they are reported even with DCC
    // turned off.
    if (!request.Known()) {
        ShowStatus(Lang(51, request.Type), NamedColor("Error"));
        return;
    }
    // Disabled CHAT and SEND offers are dropped silently. RESUME and ACCEPT are not gated by these
    // settings.
    const bool offer = request.Type == "CHAT" || request.Type == "SEND";
    if (request.Type == "CHAT" && !ProfileBool("EnableDCCChat"))
        return;
    if (request.Type == "SEND" && !ProfileBool("EnableDCCFileTransfer"))
        return;
    if (!request.Valid()) {
        // The fault picks the message: one for the address, one for the port, and the last for a
        // bad size or position.
        const int text = request.Fault == DccRequest::BadAddress ? 483 : request.Fault == DccRequest::BadPort ? 486 : 487;
        ShowStatus(Lang(text, request.Type, nick, request.FaultValue), NamedColor("Error"));
        return;
    }
    if (offer && ProfileBool("Debugging"))
        ShowStatus("DCC IP: " + request.Address, NamedColor("Debug"));

    if (request.Type == "RESUME") {
        // The search stops at the first send that claims the RESUME (any answer but NotThisSend),
        // so at most one send answers it.
        for (TDccTransfer *transfer : OpenTransfers())
            if (transfer->IsSend()
                && static_cast<TDccsend *>(transfer)->resume(nick, request.Port, request.Number)
                    != TDccsend::ResumeAnswer::NotThisSend)
                return;
        return;
    }
    if (request.Type == "ACCEPT") {
        // Unlike RESUME, every receive with the same port and nick is given the ACCEPT.
        for (TDccTransfer *transfer : OpenTransfers())
            if (!transfer->IsSend() && transfer->PortText == request.Port && SameNick(transfer->Nick, nick))
                static_cast<TDccrecv *>(transfer)->accept(request.Number);
        return;
    }

    const bool chat = request.Type == "CHAT";
    // Beyond the cap of automatic chats an offer is asked about as if DCCAutoChat were off.
    if (chat ? ProfileBool("DCCAutoChat") && RoomForAutoChat(*this, nick) : ProfileBool("AutoAcceptFileTransfer")) {
        if (chat)
            StartDccChat(*this, nick, host, request.Address, request.Port, true);
        else
            StartReceive(*this, request, nick);
        return;
    }
    const std::string question = chat ? Lang(50, nick) : Lang(134, nick, request.FileName);

    // Held lines are compared as whole raw lines, so an identical repeat is dropped. Once the cap
    // is reached, a new offer is refused with a message.
    if (!ApplicationActive()) {
        // In the background the offer waits for the next activation, once, up to the cap.
        if (std::find(HeldLines.begin(), HeldLines.end(), line) != HeldLines.end())
            return;
        if (HeldLines.size() >= MaxHeldLines) {
            ShowStatus(Lang(489, nick), NamedColor("Error"));
            return;
        }
        NewActivity = true;
        PlayBeepSound();
        if (ProfileBool("ShowBalloonHints") && TrayIconVisible() && !ApplicationActive())
            ShowBalloon(Lang(165), question);
        HeldLines.push_back(line);
        return;
    }

    // The question is asked once this handler has returned. A repeat of an offer that waits for
    // its answer is merged with it; the questions are capped as the held lines are.
    PendingDccOffer pending{request.Type, nick, host, request.Address, request.Port, request.Number,
                            request.FileName, ConnectionSerial};
    // A repeat is matched on every field, including the connection serial.
    for (const PendingDccOffer &waiting : PendingDccOffers.Items)
        if (SameOffer(waiting, pending))
            return;
    if (PendingDccOffers.Items.size() >= MaxHeldLines) {
        ShowStatus(Lang(495, nick), NamedColor("Error"));
        return;
    }
    PendingDccOffers.Push(std::move(pending));
}

// The serial is compared first, so a stale offer never opens a question.
bool TMainForm::AskDccOffer(const PendingDccOffer &offer)
{
    // An offer of a connection that has ended is dropped unasked.
    return offer.Serial == ConnectionSerial
           && prompts().AskYesNo(Lang(165), offer.Type == "CHAT" ? Lang(50, offer.Nick)
                                                                  : Lang(134, offer.Nick, offer.FileName));
}

// The stored fields are rebuilt into a DccRequest so the receive starts by the same path as an
// automatic accept.
void TMainForm::AcceptDccOffer(const PendingDccOffer &offer)
{
    if (offer.Serial != ConnectionSerial) // the connection ended while the question was open
        return;
    if (offer.Type == "CHAT") {
        StartDccChat(*this, offer.Nick, offer.Host, offer.Address, offer.Port, false);
        return;
    }
    DccRequest request;
    request.Address = offer.Address;
    request.Port = offer.Port;
    request.Number = offer.Size;
    request.FileName = offer.FileName;
    StartReceive(*this, request, offer.Nick);
}

// ---------------------------------------------------------------- the send queue

void TMainForm::UpdateTransfers()
{
    // Both flags and the caption's count cover every open transfer whose State is not 2.
    OutgoingTransferActive = IncomingTransferActive = false;
    int count = 0;
    const std::vector<TDccTransfer *> transfers = OpenTransfers();
    // Newest first, so among waiting sends the most recent one starts first.
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
        TDccTransfer *transfer = *it;
        if (transfer->State == 2)
            continue;
        ++count;
        if (!transfer->IsSend()) {
            IncomingTransferActive = true;
            continue;
        }
        OutgoingTransferActive = true;
        // A send is started only when all of these hold: its State is 0, Registered and Settings
        // hold, ActiveSends is below DCCMaxSends, and fewer than DCCMaxSendsPerUser sends with
        // State 1 go to its nick. For example, with DCCMaxSendsPerUser at 2 and one State 1 send
        // to that nick, toNick is 1 and the send starts.
        if (transfer->State != 0 || !Registered || !Settings)
            continue;
        const int maxSends = ProfileInteger("DCCMaxSends");
        if (maxSends <= ActiveSends)
            continue;
        int toNick = 0;
        // toNick is counted over the snapshot taken before the loop.
        for (TDccTransfer *other : transfers)
            if (other->IsSend() && other->State == 1 && SameNick(other->Nick, transfer->Nick))
                ++toNick;
        if (ProfileInteger("DCCMaxSendsPerUser") > toNick)
            static_cast<TDccsend *>(transfer)->startsend2();
    }
    // Freed transfers leave the list.
    std::erase_if(DccTransfers, [](const QPointer<TDccTransfer> &transfer) { return transfer.isNull(); });
    const QString caption = toQ(Lang(3, std::to_string(count)));
    for (QToolButton *button : {files_none, files_in, files_out})
        if (button)
            button->setText(caption);
}

void TMainForm::AbortDccSendsTo(const std::string &nick)
{
    const std::vector<TDccTransfer *> transfers = OpenTransfers();
    // AbortedByUser is set before Close on each send to nick, newest first. UpdateTransfers then
    // refreshes the flags and the caption, and may start waiting sends.
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it)
        if ((*it)->IsSend() && SameNick((*it)->Nick, nick)) {
            (*it)->AbortedByUser = true;
            (*it)->Close();
        }
    UpdateTransfers();
}

void TMainForm::RenameDccPeer(const std::string &nick, const std::string &newNick)
{
    // Only sends follow the new nick; receives keep the nick they were made with.
    for (TDccTransfer *transfer : OpenTransfers())
        if (transfer->IsSend() && SameNick(transfer->Nick, nick))
            static_cast<TDccsend *>(transfer)->SetNick(newNick);
}

void TMainForm::StartIdentServer()
{
    if (Identd)
        Identd->Start();
}

void TMainForm::StopIdentServer()
{
    if (Identd)
        Identd->Stop(34);
}

void TMainForm::IdentLoginComplete()
{
    if (Identd)
        Identd->LoginComplete();
}

void TMainForm::AbortAllTransfers()
{
    const std::vector<TDccTransfer *> transfers = OpenTransfers();
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
        (*it)->AbortedByUser = true;
        (*it)->Close();
    }
}

// The address is the first usable one among: the configured local address, the server socket's
// address, and a picked local address. Empty or "0" results are passed over, and an empty string
// comes back when none is usable.
std::string TMainForm::DccOfferAddress() const
{
    const auto usable = [](const std::string &address) {
        const std::string number = IpToLongString(address);
        return !number.empty() && number != "0" ? number : std::string();
    };
    std::string number = usable(LocalAddress);
    if (number.empty() && ServerSocket)
        number = usable(ServerSocket->GetXAddr());
    if (number.empty())
        number = usable(PickLocalAddress(TWSocket::LocalAddresses()));
    return number;
}

void TMainForm::SetUpDcc()
{
    // Identd is made even when Transfers already exists. The Transfers check keeps the click
    // handlers from being connected twice.
    if (!Identd)
        Identd = new Tidentd(this);
    if (Transfers)
        return;
    Transfers = new TTransfers(this);
    if (FileTransfersItem)
        connect(FileTransfersItem, &QAction::triggered, this, [this] { tlClick(); });
    for (QToolButton *button : {files_none, files_in, files_out})
        if (button)
            connect(button, &QToolButton::clicked, this, [this] { tlClick(); });
}

void TMainForm::TearDownDcc()
{
    // Every open transfer is deleted before the list is cleared. Transfers and Identd are then
    // deleted and nulled, so the check in SetUpDcc lets them be made again.
    for (TDccTransfer *transfer : OpenTransfers())
        delete transfer;
    DccTransfers.clear();
    delete Transfers;
    Transfers = nullptr;
    delete Identd;
    Identd = nullptr;
}

void TMainForm::tlClick()
{
    if (!Transfers)
        return;
    // The minimized flag is cleared first, so show and raise bring the window back into view.
    Transfers->setWindowState(Transfers->windowState() & ~Qt::WindowMinimized);
    Transfers->show();
    Transfers->raise();
    Transfers->activateWindow();
}

// ---------------------------------------------------------------- files

void TMainForm::ExpandFileMasks(std::vector<std::string> &files)
{
    std::vector<std::string> expanded;
    for (const std::string &entry : files) {
        // A file of that very name is itself, whatever its name holds (a send of each file a mask
        // matched names it again).
        if (entry.find_first_of("*?") == std::string::npos || QFileInfo(toQ(entry)).isFile()) {
            expanded.push_back(entry);
            continue;
        }
        const size_t slash = entry.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : entry.substr(0, slash + 1);
        const std::string mask = slash == std::string::npos ? entry : entry.substr(slash + 1);
        // The mask applies to the name part only; a folder with wildcards matches nothing.
        if (folder.find_first_of("*?") != std::string::npos)
            continue;
        const QDir dir(folder.empty() ? QStringLiteral(".") : toQ(folder));
        // Matching is case-sensitive, so "*.TXT" misses "a.txt". Hidden and system files are
        // included, and the order is whatever the directory yields.
        const QStringList names = dir.entryList({toQ(mask)}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                                                QDir::Unsorted);
        for (const QString &name : names)
            expanded.push_back(folder + fromQ(name));
    }
    files = std::move(expanded);
}

bool TMainForm::ZipFile(const std::string &fileName, const std::string &zipName)
{
    if (ProfileBool("Debugging"))
        ShowStatus(Lang(4, fileName, zipName), NamedColor("Debug"));
    // Any old zip is removed first, because ZIP_EXCL makes zip_open fail on an existing file.
    QFile::remove(toQ(zipName));

    int code = 0;
    zip_t *archive = zip_open(zipName.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
        // zip_open gives only an error code, which is turned into text through a zip_error_t.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        ZipMessage(zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    bool added = false;
    if (zip_source_t *source = zip_source_file(archive, fileName.c_str(), 0, -1)) {
        // Only the file's own name is stored, no folders.
        const std::string name = fromQ(QFileInfo(toQ(fileName)).fileName());
        // On success the archive takes the source, so it is freed here only when adding fails.
        if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) >= 0)
            added = true;
        else
            zip_source_free(source);
    }
    if (!added) {
        ZipMessage(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(toQ(zipName));
        return false;
    }
    // zip_close writes the archive. When it fails the archive stays open and is discarded, and the
    // partial file is removed so nothing half-written is left behind.
    if (zip_close(archive) != 0) {
        ZipMessage(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(toQ(zipName));
        return false;
    }
    return true;
}

void TMainForm::ZipMessage(const std::string &text)
{
    // Zip problems are shown only when Debugging is on; otherwise callers see just the false
    // result.
    if (ProfileBool("Debugging"))
        ShowStatus(Lang(105, text), NamedColor("Debug"));
}
