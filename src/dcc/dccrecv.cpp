#include "dcc/dccrecv.h"

#include "dcc/dccservice.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/textcodec.h"
#include "shared/texts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

namespace {

// One read from the socket at most; the socket itself reads ahead no more than this.
constexpr qint64 kReceiveBlock = 128 * 1024;

// A name cleaned as a file name; an empty one becomes "_".
std::string CleanName(const std::string &name)
{
    const std::string clean = SafeFileName(name);
    return clean.empty() ? std::string("_") : clean;
}

// Whether name has the form of a temporary file's name (see TDccrecv::TempFileName), in any
// letter case: "incomplete", digits or none, "_", digits, "_".
bool HasTempFileForm(const std::string &name)
{
    static constexpr char head[] = "incomplete";
    constexpr size_t headSize = sizeof head - 1;
    if (name.size() <= headSize || UpperCase(name.substr(0, headSize)) != UpperCase(head))
        return false;
    const auto digits = [&name](size_t from) {
        size_t end = from;
        while (end < name.size() && name[end] >= '0' && name[end] <= '9')
            ++end;
        return end;
    };
    const size_t at = digits(headSize);
    if (at >= name.size() || name[at] != '_')
        return false;
    const size_t sizeEnd = digits(at + 1);
    return sizeEnd > at + 1 && sizeEnd < name.size() && name[sizeEnd] == '_';
}

// An offered file's name as it is kept: cleaned as a file name, and never of the form of a
// temporary file's name, so a finished file is never taken for a partial file of a later offer
// (resumed into and renamed).
std::string ReceivedFileName(const std::string &offered)
{
    const std::string name = CleanName(offered);
    return HasTempFileForm(name) ? SafeFileName("_" + name) : name;
}

} // namespace

TDccrecv::TDccrecv(DccService &dcc)
    : TDccTransfer(dcc, "Dccrecv")
{
    State = 1;
    connect(Socket, &TWSocket::OnSessionConnected, this, &TDccrecv::SocketConnected);
    connect(Socket, &TWSocket::OnDataAvailable, this, &TDccrecv::SocketDataAvailable);
    connect(Socket, &TWSocket::OnSessionClosed, this, &TDccrecv::SocketClosed);
}

TDccrecv::~TDccrecv() = default;

std::string TDccrecv::DownloadFolder(const std::string &downloadDir, const std::string &profile,
                                     const std::string &nick)
{
    return NormalizeFolder(NormalizeFolder(downloadDir) + CleanName(profile) + "/" + CleanName(nick) + "/");
}

std::string TDccrecv::NumberedName(const std::string &name, int number)
{
    if (number <= 0)
        return name;
    const size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    const std::string suffix = "_" + std::to_string(number);
    // Within the longest name the file system takes (a longer one could never be made): the base
    // gives way, the number stays; an extension too long to keep counts as part of the base.
    if (base.size() + suffix.size() + extension.size() > MaxFileNameBytes) {
        if (extension.size() > MaxFileNameBytes / 2) {
            base += extension;
            extension.clear();
        }
        base = CutUtf8(base, MaxFileNameBytes - suffix.size() - extension.size());
    }
    const std::string numbered = base + suffix + extension;
    // A number can give a name the temporary form ("incomplete_100.txt" becomes
    // "incomplete_100_1.txt", the partial file of a 100-byte offer of "1.txt"). Such a name gets a
    // "_" before it, as an offered name of that form does, so a finished file is never taken for
    // a partial file of a later offer.
    if (HasTempFileForm(numbered))
        return NumberedName("_" + name, number);
    return numbered;
}

std::string TDccrecv::TempFileName(int64_t size, const std::string &fileName, int number)
{
    const std::string prefix = (number <= 0 ? std::string("incomplete_") : "incomplete" + std::to_string(number) + "_")
                               + std::to_string(size) + "_";
    if (prefix.size() + fileName.size() <= MaxFileNameBytes)
        return prefix + fileName;
    // Cut short, names that differ only near their end would meet: the digest keeps them apart.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(fileName), QCryptographicHash::Sha1);
    const std::string digest = "~" + hash.toHex().left(16).toStdString();
    const size_t dot = fileName.rfind('.');
    const std::string extension = dot != std::string::npos && dot > 0 && fileName.size() - dot <= MaxFileNameBytes / 2
                                      ? fileName.substr(dot)
                                      : std::string();
    const std::string base = fileName.substr(0, fileName.size() - extension.size());
    return prefix + CutUtf8(base, MaxFileNameBytes - prefix.size() - digest.size() - extension.size()) + digest
           + extension;
}

void TDccrecv::startrecv(const std::string &nick, const std::string &address, const std::string &port,
                         const std::string &size, const std::string &fileName)
{
    Nick = nick;
    PeerAddress = address;
    PortText = port;
    SizeText = size;
    FileName = ReceivedFileName(fileName);
    Folder = DownloadFolder(Profile().GlobalFolder("DownloadDir"), Profile().Name, nick);

    if (!ParseDecimal(size, Size) || Size == 0) {
        Status(Profile().Lang(Text::OfferedFileEmpty, FileName), "Error");
        Close();
        return;
    }

    ListItem = std::make_shared<TransferRow>();
    ListItem->Caption = Profile().Lang(Text::DirectionFrom);
    ListItem->SubItems = {nick, FileName, FormatSize(static_cast<double>(Size)) + "B", Profile().Lang(Text::ProgressWaiting), "", "", "",
                          TransferId};
    if (m_dcc->Transfers)
        m_dcc->Transfers->AddRow(ListItem);

    // A new offer of the same file from the same nick replaces the old receive.
    CloseEarlierTwins();
    m_dcc->UpdateTransfers();

    IdleSeconds = 0;
    Received = 0;
    SessionBytes = 0;
    Socket->Port = PortText;

    if (!OpenTempFile())
        return;
    SetCell(tcPath, Folder + TempName);
    if (WaitingForAccept()) {
        const std::string length = std::to_string(m_resumeFrom);
        Status(Profile().Lang(Text::ResumingAt, FileName, length), "System");
        Connection().SendRaw("PRIVMSG " + Nick + " :\x01" "DCC RESUME FILE.EXT " + PortText + " " + length + "\x01");
        return; // the connection waits for the sender's DCC ACCEPT
    }
    ConnectToSender();
}

bool TDccrecv::HeldByAnotherReceive(const std::string &path) const
{
    for (TDccTransfer *other : m_dcc->OpenTransfers())
        if (other != this && !other->IsSend() && !other->Closing) {
            const auto *receive = static_cast<const TDccrecv *>(other);
            if (!receive->TempName.empty() && receive->Folder + receive->TempName == path)
                return true;
        }
    return false;
}

bool TDccrecv::OpenTempFile()
{
    // Unbuffered: a write the file system refuses fails at once, before its bytes are counted
    // and acknowledged, not later at the close.
    if (Profile().ProfileBool("DCCAutoResume")) {
        // A partial file of this offer: shorter than the whole file and not empty.
        for (int number = 0; number < TempFileNames; ++number) {
            const std::string name = TempFileName(Size, FileName, number);
            const QFileInfo existing(toQ(Folder + name));
            if (!existing.isFile() || existing.size() <= 0 || existing.size() >= Size
                || HeldByAnotherReceive(Folder + name))
                continue;
            TempName = name;
            TransferFile.setFileName(toQ(Folder + name));
            if (!TransferFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)
                || !TransferFile.seek(TransferFile.size())) {
                FileError(fromQ(TransferFile.errorString()));
                return false;
            }
            m_resumeFrom = TransferFile.size();
            return true;
        }
    }
    if (!QDir().mkpath(toQ(Folder))) {
        FileError();
        return false;
    }
    const auto taken = [](const QString &path) {
        const QFileInfo existing(path);
        return existing.exists() || existing.isSymLink();
    };
    for (int number = 0; number < TempFileNames; ++number) {
        const std::string name = TempFileName(Size, FileName, number);
        const QString path = toQ(Folder + name);
        if (taken(path))
            continue;
        TempName = name;
        TransferFile.setFileName(path);
        // NewOnly: a file that appeared meanwhile is never opened; the next name is tried.
        if (TransferFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            m_createdTemp = true;
            return true;
        }
        if (!taken(path)) {
            FileError(fromQ(TransferFile.errorString()));
            return false;
        }
    }
    FileError("no free temporary name");
    return false;
}

qint64 TDccrecv::WriteAll(const char *data, qint64 count, std::string &reason)
{
    // A short write is tried again for the rest, so a refusal comes with the system's reason.
    qint64 done = 0;
    while (done < count) {
        const qint64 written = TransferFile.write(data + done, count - done);
        if (written <= 0) {
            reason = fromQ(TransferFile.errorString());
            break;
        }
        done += written;
    }
    return done;
}

void TDccrecv::ConnectToSender()
{
    Socket->Addr = PeerAddress;
    Socket->Port = PortText;
    if (!Socket->Connect())
        FileError();
}

void TDccrecv::accept(const std::string &positionText)
{
    if (!WaitingForAccept() || Closing)
        return;
    int64_t position = 0;
    if (!ParseDecimal(positionText, position) || position != m_resumeFrom) {
        Status(Profile().Lang(Text::AcceptRefusedPartialSize, FileName, positionText, std::to_string(m_resumeFrom)), "Error");
        m_keepTemp = true;
        Close();
        return;
    }
    Status(Profile().Lang(Text::ResumingDownload, FileName), "System");
    m_resumeFrom = -1;
    Received = position;
    SessionBytes = 0;
    ConnectToSender();
}

void TDccrecv::SocketConnected(int error)
{
    if (error != 0) {
        Status(Profile().Lang(Text::DccConnectionFailed, WSocketErrorDesc(error)), "Error");
        Close();
        return;
    }
    ElapsedSeconds = 1;
    if (Received >= Size) {
        // Nothing is left to come (a resume at the very end): the total tells the sender so.
        Acknowledge();
        Close();
    }
}

void TDccrecv::SocketDataAvailable(int error)
{
    if (error != 0 || Closing)
        return;
    // Never a byte beyond the offered size: what a sender puts after it stays unread.
    const int64_t want = std::min<int64_t>(kReceiveBlock, Size - Received);
    if (want <= 0)
        return;
    if (Buffer.empty())
        Buffer.resize(kReceiveBlock);
    const int count = Socket->Receive(Buffer.data(), static_cast<int>(want));
    if (count <= 0)
        return;
    IdleSeconds = 0;
    std::string reason;
    const qint64 written = WriteAll(Buffer.data(), count, reason);
    // What the file took counts (a partial file keeps it for a resume); the rest is not
    // acknowledged.
    Received += written;
    SessionBytes += written;
    if (written != count) {
        FileError(reason);
        return;
    }
    Acknowledge();
    ShowProgress(Received);
    if (Received >= Size)
        Close(); // complete as soon as the whole size is here and acknowledged
}

void TDccrecv::Acknowledge()
{
    if (Socket->State() != wsConnected)
        return;
    const auto total = static_cast<uint32_t>(static_cast<uint64_t>(Received));
    const char unit[4] = {static_cast<char>(total >> 24), static_cast<char>(total >> 16),
                          static_cast<char>(total >> 8), static_cast<char>(total)};
    Socket->Send(unit, 4);
    Socket->Flush();
}

void TDccrecv::SocketClosed(int /*error*/)
{
    if (Closing)
        return;
    // Every byte that came before the close has been offered already.
    Close();
}

void TDccrecv::FileError(const std::string &reason)
{
    if (Socket->State() != wsClosed)
        Socket->Close();
    Status(reason.empty() ? Profile().Lang(Text::CannotWriteFile, FileName) : Profile().Lang(Text::CannotWriteFileReason, FileName, reason), "Error");
    Close();
}

std::string TDccrecv::MoveToFinalName()
{
    const QString from = toQ(Folder + TempName);
    // A rename never replaces a file (it fails when the name is taken, also by a file that
    // appeared during the transfer), so the next number is tried until one is free.
    for (int number = 0; number < 100000; ++number) {
        const std::string name = NumberedName(FileName, number);
        const QString to = toQ(Folder + name);
        if (QFileInfo::exists(to))
            continue;
        QFile file(from);
        if (file.rename(to)) {
            SetCell(tcPath, Folder + name);
            return name;
        }
        if (!QFileInfo::exists(to)) {
            Status(Profile().Lang(Text::RenameFailed, Folder + TempName, Folder + name, fromQ(file.errorString())), "Error");
            return TempName;
        }
    }
    Status(Profile().Lang(Text::RenameFailed, Folder + TempName, Folder + FileName, std::string("no free name")), "Error");
    return TempName;
}

void TDccrecv::FormClose()
{
    // Every counted byte was written already; the close can still report a failure.
    bool closed = true;
    if (TransferFile.isOpen()) {
        TransferFile.unsetError();
        TransferFile.close();
        closed = TransferFile.error() == QFileDevice::NoError;
    }
    Socket->Close();
    bool complete = Size > 0 && Received >= Size;
    if (complete && !closed) {
        Status(Profile().Lang(Text::CannotWriteFileReason, FileName, fromQ(TransferFile.errorString())), "Error");
        complete = false;
    }
    if (complete) {
        const std::string saved = MoveToFinalName();
        Status(Profile().Lang(Text::TransferComplete, saved), "System");
        SetCell(tcName, saved);
        SetState(TransferState::Complete);
        SetCell(tcProgress, Profile().Lang(Text::ProgressComplete));
        return;
    }
    if (Size == 0)
        return; // refused: no row, no file
    Status(Profile().Lang(Text::TransferIncomplete, FileName), "Error");
    SetState(TransferState::Failed);
    SetCell(tcProgress, Profile().Lang(Text::ProgressFailed));
    // A file this receive made and nothing reached stays behind no longer; a partial file
    // (this one's or an earlier try's) stays for a later resume.
    if (m_createdTemp && !m_keepTemp && Received == 0)
        QFile::remove(toQ(Folder + TempName));
}
