#include "dcc/dccsend.h"

#include "dcc/dccservice.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace {

// The file goes out in blocks of this size as the socket drains, and at most this much waits in
// the socket's own buffer: the pace follows the connection, never the peer's acknowledgements,
// and the file is never held in memory. What runs ahead of the peer is bounded by the socket and
// the system's buffers.
constexpr qint64 kSendBlock = 64 * 1024;
constexpr qint64 kSendAhead = 512 * 1024;

// The file name as the offer carries it: blanks become "_", and so does any control byte, so the
// name stays one token of one line.
std::string OfferedName(const std::string &name)
{
    std::string offered = name;
    for (char &c : offered)
        if (static_cast<unsigned char>(c) <= ' ')
            c = '_';
    return offered.empty() ? std::string("_") : offered;
}

} // namespace

TDccsend::TDccsend(DccService &dcc)
    : TDccTransfer(dcc, "Dccsend")
{
    ListItem = std::make_shared<TransferRow>();
    ListItem->Caption = "to";
    ListItem->ImageIndex = 1;
    ListItem->SubItems[tcProgress] = Profile().Lang(Text::ProgressQueued);
    ListItem->SubItems[tcId] = TransferId;
    ListItem->Kind = TransferKind::Send;
    if (dcc.Transfers)
        dcc.Transfers->AddRow(ListItem);

    connect(Socket, &TWSocket::OnSessionAvailable, this, &TDccsend::onsessionavailable);
    connect(Socket, &TWSocket::OnDataSent, this, &TDccsend::SocketDataSent);
    connect(Socket, &TWSocket::OnDataAvailable, this, &TDccsend::SocketDataAvailable);
    connect(Socket, &TWSocket::OnSessionClosed, this, &TDccsend::SocketClosed);
}

TDccsend::~TDccsend()
{
    // Freed without its close (the program ends): the zip made for it goes all the same.
    if (!Closing && OwnsFile) {
        TransferFile.close();
        RemoveOwnZip(FilePath);
    }
}

void TDccsend::RemoveOwnZip(const std::string &path)
{
    QFile::remove(toQ(path));
    QDir().rmdir(QFileInfo(toQ(path)).absolutePath());
}

void TDccsend::startsend(const std::string &nick, const std::string &path, const std::string &size)
{
    FilePath = path;
    SetCell(tcPath, path);
    FileName = PathFileName(path);
    Nick = nick;
    State = 0;

    int64_t bytes = 0;
    if (!ParseDecimal(size, bytes) || bytes == 0) {
        Status(Profile().Lang(Text::FileEmptyNotSent, FileName), "Error");
        Close();
        return;
    }
    Size = bytes;
    SizeText = std::to_string(bytes);
    SetCell(tcName, FileName);
    SetCell(tcSize, FormatSize(static_cast<double>(bytes)) + "B");

    // A new send of the same file to the same nick replaces the old one.
    CloseEarlierTwins();

    SetNick(nick);
    m_dcc->UpdateTransfers();
}

void TDccsend::startsend2()
{
    if (State != 0 || Closing)
        return;
    TransferFile.setFileName(toQ(FilePath));
    if (!TransferFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        FileError();
        return;
    }
    Position = 0;
    LastAck = 0;
    m_sessionStart = m_peerHad = 0;
    m_acceptedResume = -1;
    SessionBytes = 0;

    const std::string address = m_dcc->DccOfferAddress();
    if (address.empty()) {
        Status(Profile().Lang(Text::NoAddressToAnnounce), "Error");
        Close();
        return;
    }
    std::string error;
    const int port = ListenInDccRange(*Socket, ProfileInteger("MinDCCPort"), ProfileInteger("MaxDCCPort"), error);
    if (port == 0) {
        Status(Profile().Lang(Text::NoPortForOffer, FileName, error), "Error");
        Close();
        return;
    }
    PortText = std::to_string(port);

    State = 1;
    ++Connection().ActiveSends;
    Connection().SendRaw("PRIVMSG " + Nick + " :\x01" "DCC SEND " + OfferedName(FileName) + " " + address + " " + PortText
                    + " " + SizeText + "\x01");
    if (Debugging())
        Status("DCC IP: " + LongStringToIp(address), "Debug");
    SetState(TransferState::Offered);
    SetCell(tcProgress, Profile().Lang(Text::ProgressWaiting));
    IdleSeconds = 0;
}

TDccsend::ResumeAnswer TDccsend::resume(const std::string &nick, const std::string &port,
                                        const std::string &position)
{
    if (State != 1 || Closing || PortText.empty() || port != PortText)
        return ResumeAnswer::NotThisSend;
    if (!Connection().SameNick(nick, Nick)) {
        Status(Profile().Lang(Text::ResumeRefusedOtherNick, nick, FileName, Nick), "Error");
        return ResumeAnswer::Refused;
    }
    int64_t at = 0;
    const bool number = ParseDecimal(position, at);
    // The peer asks again for what it has been granted (or floods): it has its answer already.
    if (number && at == m_acceptedResume)
        return ResumeAnswer::Repeated;
    if (Socket->State() != wsListening || !number || at > Size) {
        Status(Profile().Lang(Text::ResumeRefusedPosition, nick, position, FileName), "Error");
        return ResumeAnswer::Refused;
    }
    // The ACCEPT answers the peer: it waits behind the user's own lines and is dropped while the
    // answers are behind. A resume whose answer was dropped is not taken.
    {
        TServerConnection::AnswerLines answers(Connection());
        if (!Connection().SendRaw("PRIVMSG " + Nick + " :\x01" "DCC ACCEPT FILE.EXT " + PortText + " " + position + "\x01"))
            return ResumeAnswer::Refused;
    }
    if (!TransferFile.seek(at)) {
        FileError();
        return ResumeAnswer::Refused;
    }
    Position = LastAck = m_sessionStart = m_peerHad = m_acceptedResume = at;
    SessionBytes = 0;
    Status(Profile().Lang(Text::ResumingAt, FileName, position), "System");
    return ResumeAnswer::Accepted;
}

void TDccsend::SetNick(const std::string &nick)
{
    Nick = nick;
    SetCell(tcNick, nick);
}

void TDccsend::onsessionavailable(int error)
{
    if (error != 0 || !Socket->Accept()) {
        Close();
        return;
    }
    ElapsedSeconds = 1;
    IdleSeconds = 0;
    Pump();
}

void TDccsend::SocketDataSent(int error)
{
    if (error != 0) {
        Close();
        return;
    }
    Pump();
}

void TDccsend::Pump()
{
    if (Closing || Socket->State() != wsConnected)
        return;
    if (Buffer.empty())
        Buffer.resize(kSendBlock);
    while (Position < Size && Socket->BytesToWrite() < kSendAhead) {
        const qint64 want = std::min<qint64>(kSendBlock, Size - Position);
        const qint64 got = TransferFile.read(Buffer.data(), want);
        if (got <= 0) {
            // The file ended (or failed) before the size that was offered.
            FileError();
            return;
        }
        if (Socket->Send(Buffer.data(), got) != got) {
            Close();
            return;
        }
        Position += got;
    }
}

void TDccsend::SocketDataAvailable(int error)
{
    if (error != 0) {
        Close();
        return;
    }
    TakeAcknowledgements();
}

void TDccsend::TakeAcknowledgements()
{
    if (Closing)
        return;
    bool took = false;
    unsigned char unit[4];
    // A unit that has not arrived whole stays in the socket until its rest comes.
    while (Socket->BytesAvailable() >= 4 && Socket->Receive(unit, 4) == 4) {
        const uint32_t ack = (uint32_t(unit[0]) << 24) | (uint32_t(unit[1]) << 16) | (uint32_t(unit[2]) << 8) | unit[3];
        LastAck = std::max(LastAck, FullAcknowledgement(ack, Position));
        took = true;
    }
    if (!took)
        return;
    IdleSeconds = 0;
    ShowPeerProgress();
    if (LastAck >= Size)
        Close();
}

int64_t TDccsend::PeerHas() const
{
    int64_t reached = m_sessionStart;
    if (Socket->State() == wsConnected)
        reached = std::max<int64_t>(reached, Position - Socket->UnsentBytes());
    return std::max(LastAck, reached);
}

void TDccsend::ShowPeerProgress()
{
    const int64_t has = PeerHas();
    m_peerHad = has;
    SessionBytes = has - m_sessionStart;
    ShowProgress(has);
}

void TDccsend::TickProgress()
{
    // A peer that takes more is no idle peer, whether it acknowledges or not.
    if (PeerHas() > m_peerHad)
        IdleSeconds = 0;
    ShowPeerProgress();
}

void TDccsend::SocketClosed(int /*error*/)
{
    if (Closing)
        return;
    TakeAcknowledgements();
    Close();
}

void TDccsend::FileError()
{
    Status(Profile().Lang(Text::CannotReadFile, FileName), "Error");
    Close();
}

void TDccsend::FormClose()
{
    TransferFile.close();
    Socket->Close();
    if (OwnsFile) {
        RemoveOwnZip(FilePath);
        m_dcc->OwnZipFiles.erase(FilePath);
    }
    if (Size == 0) {
        // Refused before it was queued (language text 142 said why).
        SetState(TransferState::Failed);
        SetCell(tcProgress, Profile().Lang(Text::ProgressFailed));
    } else if (LastAck >= Size) {
        Status(Profile().Lang(Text::TransferComplete, FileName), "System");
        SetState(TransferState::Complete);
        SetCell(tcProgress, Profile().Lang(Text::ProgressComplete));
    } else {
        Status(Profile().Lang(Text::TransferIncomplete, FileName), "Error");
        SetState(TransferState::Failed);
        SetCell(tcProgress, Profile().Lang(Text::ProgressFailed));
    }
    // A started send counted among the active ones (State goes to 2 after this close).
    if (State == 1 && Connection().ActiveSends > 0)
        --Connection().ActiveSends;
}
