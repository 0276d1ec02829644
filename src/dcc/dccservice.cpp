// DCC requests from peers, the send queue, file masks, zips and the transfers window.
#include "dcc/dccservice.h"

#include "chat/childwin.h"
#include "dcc/dccchatsession.h"
#include "platform/prompts.h"
#include "dcc/dccrecv.h"
#include "dcc/dccrequest.h"
#include "dcc/dccsend.h"
#include "dcc/identd.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <zip.h>

// ---------------------------------------------------------------- requests

namespace {

// What an offer is known by: a repeat of it has the same key. Each part is preceded by its length.
std::string OfferKey(const DccService::PendingDccOffer &offer)
{
    std::string key = std::to_string(offer.Serial);
    for (const std::string *part : {&offer.Type, &offer.Nick, &offer.Address, &offer.Port, &offer.Size, &offer.FileName})
        key += " " + std::to_string(part->size()) + ":" + *part;
    return key;
}

} // namespace

DccService::DccService(TServerConnection &connection, QWidget *frame)
    : Connection(connection)
    , Ui(connection.Ui)
    , Profile(connection.Profile)
    , PendingDccOffers{this, [this](const PendingDccOffer &offer) { return AskDccOffer(offer); },
                       [this](const PendingDccOffer &offer) { AcceptDccOffer(offer); },
                       [this](const std::string &error) {
                           Ui.ShowStatus(error, Profile.NamedColor("Error"));
                       },
                       OfferKey, TServerConnection::MaxHeldLines}
    , m_frame(frame)
{
    setObjectName(QStringLiteral("Dcc"));
}

DccService::~DccService()
{
    TearDown();
}

void DccService::StartDccChat(const std::string &nick, const std::string &host, const std::string &address,
                              const std::string &port, bool automatic)
{
    DccChatSession &chat = DccChatWindow(nick)->BeginDccChat(*this, nick);
    chat.Connect(host, address, port);
    chat.Automatic = automatic;
}

// Whether another chat may be taken without asking: fewer windows than the cap hold automatic
// chats (waiting, connected, failed or ended: each keeps its window) with others than nick, whose
// own window would be reused.
bool DccService::RoomForAutoChat(const std::string &nick) const
{
    int live = 0;
    for (const TMDIChild *window : Ui.ChatWindows())
        if (window->Kind() == wkDccChat && window->DccChat && window->DccChat->Automatic
            && !Connection.SameNick(window->TargetNick, nick))
            ++live;
    return live < MaxAutoDccChats;
}

// Whether another file may be taken without asking: fewer receives than the cap run.
bool DccService::RoomForAutoReceive() const
{
    int live = 0;
    for (const TDccTransfer *transfer : OpenTransfers())
        if (!transfer->IsSend() && !transfer->Closing)
            ++live;
    return live < MaxAutoReceives;
}

bool DccService::ReceiveOfOffer(const std::string &nick, const DccRequest &request) const
{
    for (const TDccTransfer *transfer : OpenTransfers())
        if (!transfer->IsSend() && !transfer->Closing && transfer->PortText == request.Port
            && transfer->SizeText == request.Number && static_cast<const TDccrecv *>(transfer)->PeerAddress == request.Address
            && Connection.SameNick(transfer->Nick, nick))
            return true;
    return false;
}

void DccService::StartReceive(const std::string &nick, const std::string &address, const std::string &port,
                              const std::string &size, const std::string &fileName)
{
    auto *receive = new TDccrecv(*this);
    receive->startrecv(nick, address, port, size, fileName);
}

TMDIChild *DccService::DccChatWindow(const std::string &nick)
{
    TMDIChild *window = nullptr;
    if (Ui.FindChatWindow("!" + nick, window, false) && window && window->Kind() == wkDccChat)
        return window;
    return NewChatWindow();
}

std::vector<TDccTransfer *> DccService::OpenTransfers() const
{
    std::vector<TDccTransfer *> open;
    open.reserve(DccTransfers.size());
    for (const QPointer<TDccTransfer> &transfer : DccTransfers)
        if (transfer)
            open.push_back(transfer);
    return open;
}

void DccService::OnDccRequest(const std::string &line, const std::string &host, const std::string &nick,
                             const std::string &args)
{
    const DccRequest request = ParseDccRequest(args);
    if (!request.Known()) {
        Ui.ShowStatus(Profile.Lang(Text::UnknownDccRequest, request.Type), Profile.NamedColor("Error"));
        return;
    }
    const bool offer = request.Type == "CHAT" || request.Type == "SEND";
    if (request.Type == "CHAT" && !Profile.ProfileBool("EnableDCCChat"))
        return;
    if (request.Type == "SEND" && !Profile.ProfileBool("EnableDCCFileTransfer"))
        return;
    if (!request.Valid()) {
        const Text text = request.Fault == DccRequest::BadAddress ? Text::DccBadAddress : request.Fault == DccRequest::BadPort ? Text::DccBadPort : Text::DccBadSize;
        Ui.ShowStatus(Profile.Lang(text, request.Type, nick, request.FaultValue), Profile.NamedColor("Error"));
        return;
    }
    if (offer && Profile.ProfileBool("Debugging"))
        Ui.ShowStatus("DCC IP: " + request.Address, Profile.NamedColor("Debug"));

    if (request.Type == "RESUME") {
        for (TDccTransfer *transfer : OpenTransfers())
            if (transfer->IsSend()
                && static_cast<TDccsend *>(transfer)->resume(nick, request.Port, request.Number)
                    != TDccsend::ResumeAnswer::NotThisSend)
                return;
        return;
    }
    if (request.Type == "ACCEPT") {
        for (TDccTransfer *transfer : OpenTransfers())
            if (!transfer->IsSend() && transfer->PortText == request.Port && Connection.SameNick(transfer->Nick, nick))
                static_cast<TDccrecv *>(transfer)->accept(request.Number);
        return;
    }

    const bool chat = request.Type == "CHAT";
    // A file already being fetched from that very offer is not fetched a second time.
    if (!chat && ReceiveOfOffer(nick, request))
        return;
    // Beyond the cap of automatic chats or receives an offer is asked about as if DCCAutoChat or
    // AutoAcceptFileTransfer were off.
    if (chat ? Profile.ProfileBool("DCCAutoChat") && RoomForAutoChat(nick)
             : Profile.ProfileBool("AutoAcceptFileTransfer") && RoomForAutoReceive()) {
        if (chat)
            StartDccChat(nick, host, request.Address, request.Port, true);
        else
            StartReceive(nick, request.Address, request.Port, request.Number, request.FileName);
        return;
    }
    const std::string question = chat ? Profile.Lang(Text::AcceptDccChat, nick) : Profile.Lang(Text::AcceptDccFile, nick, request.FileName);

    if (!Ui.ApplicationActive()) {
        // In the background the offer waits for the next activation, once, up to the cap (the
        // refusal beyond it said once until there is room again).
        if (std::find(Connection.HeldLines.begin(), Connection.HeldLines.end(), line) != Connection.HeldLines.end())
            return;
        if (!m_heldFull.Room(Connection.HeldLines.size(), Connection.MaxHeldLines, [&] {
                Ui.ShowStatus(Profile.Lang(Text::TooManyWaitingOffers, nick), Profile.NamedColor("Error"));
            }))
            return;
        Connection.NewActivity = true;
        Ui.PlayBeepSound();
        if (Profile.ProfileBool("ShowBalloonHints") && Ui.TrayIconVisible() && !Ui.ApplicationActive())
            Ui.ShowBalloon(Profile.Lang(Text::ProgramName), question);
        Connection.HeldLines.push_back(line);
        return;
    }

    // The question is asked once this handler has returned. A repeat of an offer that waits for
    // its answer is merged with it; the questions are capped as the held lines are, and the
    // refusal beyond the cap is said once until there is room again.
    PendingDccOffers.Offer({request.Type, nick, host, request.Address, request.Port, request.Number, request.FileName,
                            Connection.ConnectionSerial},
                           [&] {
                               Ui.ShowStatus(Profile.Lang(Text::TooManyUnansweredOffers, nick), Profile.NamedColor("Error"));
                           });
}

bool DccService::AskDccOffer(const PendingDccOffer &offer)
{
    // An offer of a connection that has ended is dropped unasked.
    return offer.Serial == Connection.ConnectionSerial
           && Ui.prompts().AskYesNo(Profile.Lang(Text::ProgramName), offer.Type == "CHAT" ? Profile.Lang(Text::AcceptDccChat, offer.Nick)
                                                                  : Profile.Lang(Text::AcceptDccFile, offer.Nick, offer.FileName));
}

void DccService::AcceptDccOffer(const PendingDccOffer &offer)
{
    if (offer.Serial != Connection.ConnectionSerial) // the connection ended while the question was open
        return;
    if (offer.Type == "CHAT") {
        StartDccChat(offer.Nick, offer.Host, offer.Address, offer.Port, false);
        return;
    }
    StartReceive(offer.Nick, offer.Address, offer.Port, offer.Size, offer.FileName);
}

// ---------------------------------------------------------------- the send queue

void DccService::UpdateTransfers()
{
    OutgoingTransferActive = IncomingTransferActive = false;
    int count = 0;
    const std::vector<TDccTransfer *> transfers = OpenTransfers();
    // The started sends are counted afresh each pass, so nothing that set the count back (a new
    // login) lets more start than the limit allows; a send started below adds itself.
    Connection.ActiveSends = 0;
    for (TDccTransfer *transfer : transfers)
        if (transfer->IsSend() && transfer->State == 1 && !transfer->Closing)
            ++Connection.ActiveSends;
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
        if (transfer->State != 0 || !Connection.Registered || !Profile.Store())
            continue;
        const int maxSends = Profile.ProfileInteger("DCCMaxSends");
        if (maxSends <= Connection.ActiveSends)
            continue;
        int toNick = 0;
        for (TDccTransfer *other : transfers)
            if (other->IsSend() && other->State == 1 && Connection.SameNick(other->Nick, transfer->Nick))
                ++toNick;
        if (Profile.ProfileInteger("DCCMaxSendsPerUser") > toNick)
            static_cast<TDccsend *>(transfer)->startsend2();
    }
    // Freed transfers leave the list.
    std::erase_if(DccTransfers, [](const QPointer<TDccTransfer> &transfer) { return transfer.isNull(); });
    if (ShowTransferCount)
        ShowTransferCount(Profile.Lang(Text::FilesButton, std::to_string(count)));
}

void DccService::AbortDccSendsTo(const std::string &nick)
{
    const std::vector<TDccTransfer *> transfers = OpenTransfers();
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it)
        if ((*it)->IsSend() && Connection.SameNick((*it)->Nick, nick)) {
            (*it)->AbortedByUser = true;
            (*it)->Close();
        }
    UpdateTransfers();
}

void DccService::RenameDccPeer(const std::string &nick, const std::string &newNick)
{
    for (TDccTransfer *transfer : OpenTransfers())
        if (transfer->IsSend() && Connection.SameNick(transfer->Nick, nick))
            static_cast<TDccsend *>(transfer)->SetNick(newNick);
}

void DccService::StartIdentServer()
{
    if (Identd)
        Identd->Start();
}

void DccService::StopIdentServer()
{
    if (Identd)
        Identd->Stop(Text::IdentStopped);
}

void DccService::IdentLoginComplete()
{
    if (Identd)
        Identd->LoginComplete();
}

void DccService::AbortAllTransfers()
{
    const std::vector<TDccTransfer *> transfers = OpenTransfers();
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it) {
        (*it)->AbortedByUser = true;
        (*it)->Close();
    }
}

std::string DccService::DccOfferAddress() const
{
    const auto usable = [](const std::string &address) {
        const std::string number = IpToLongString(address);
        return !number.empty() && number != "0" ? number : std::string();
    };
    std::string number = usable(Connection.LocalAddress);
    if (number.empty() && Connection.ServerSocket)
        number = usable(Connection.ServerSocket->GetXAddr());
    if (number.empty())
        number = usable(PickLocalAddress(TWSocket::LocalAddresses()));
    return number;
}

void DccService::SetUp()
{
    OutgoingTransferActive = IncomingTransferActive = false;
    TransferCounter = 0;
    if (!Identd)
        Identd = new Tidentd(Connection, this);
    if (!Transfers)
        Transfers = new TTransfers(*this, m_frame);
}

void DccService::TearDown()
{
    for (TDccTransfer *transfer : OpenTransfers())
        delete transfer;
    DccTransfers.clear();
    delete Transfers;
    Transfers = nullptr;
    delete Identd;
    Identd = nullptr;
}

void DccService::tlClick()
{
    if (!Transfers)
        return;
    Transfers->setWindowState(Transfers->windowState() & ~Qt::WindowMinimized);
    Transfers->show();
    Transfers->raise();
    Transfers->activateWindow();
}

// ---------------------------------------------------------------- files

void DccService::ExpandFileMasks(std::vector<std::string> &files)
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
        const QStringList names = dir.entryList({toQ(mask)}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive,
                                                QDir::Unsorted);
        for (const QString &name : names)
            expanded.push_back(folder + fromQ(name));
    }
    files = std::move(expanded);
}

bool DccService::ZipFile(const std::string &fileName, const std::string &zipName)
{
    if (Profile.ProfileBool("Debugging"))
        Ui.ShowStatus(Profile.Lang(Text::ZippingFile, fileName, zipName), Profile.NamedColor("Debug"));
    QFile::remove(toQ(zipName));

    int code = 0;
    zip_t *archive = zip_open(zipName.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!archive) {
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
    if (zip_close(archive) != 0) {
        ZipMessage(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(toQ(zipName));
        return false;
    }
    return true;
}

void DccService::ZipMessage(const std::string &text)
{
    if (Profile.ProfileBool("Debugging"))
        Ui.ShowStatus(Profile.Lang(Text::ZipMessage, text), Profile.NamedColor("Debug"));
}
