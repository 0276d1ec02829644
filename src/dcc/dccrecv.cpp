#include "dcc/dccrecv.h"

#include "app/mainform.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "shared/commirc.h"
#include "shared/paths.h"
#include "shared/textcodec.h"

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

} // namespace

TDccrecv::TDccrecv(TMainForm *main)
    : TDccTransfer(main, "Dccrecv")
{
    State = 1;
    connect(sock1, &TWSocket::OnSessionConnected, this, &TDccrecv::sock1SessionConnected);
    connect(sock1, &TWSocket::OnDataAvailable, this, &TDccrecv::sock1DataAvailable);
    connect(sock1, &TWSocket::OnSessionClosed, this, &TDccrecv::sock1SessionClosed);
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
    return base + suffix + extension;
}

void TDccrecv::startrecv(const std::string &nick, const std::string &address, const std::string &port,
                         const std::string &size, const std::string &fileName)
{
    Nick = nick;
    PeerAddress = address;
    PortText = port;
    SizeText = size;
    FileName = CleanName(fileName);
    Folder = DownloadFolder(m_main->ReadSetting("Global", "DownloadDir"), m_main->ProfileName, nick);
    TempName = CleanName("incomplete_" + SizeText + "_" + FileName);

    if (!ParseDecimal(size, Size) || Size == 0) {
        Status(m_main->Lang(131, FileName), "Error");
        Close();
        return;
    }

    ListItem = std::make_shared<TransferRow>();
    ListItem->Caption = m_main->Lang(132);
    ListItem->SubItems = {nick, FileName, FormatSize(static_cast<double>(Size)) + "B", m_main->Lang(133), "", "", "",
                          TransferId, "0", TransferQueued};
    if (m_main->Transfers)
        m_main->Transfers->AddRow(ListItem);

    // A new offer of the same file from the same nick replaces the old receive.
    CloseEarlierTwins();
    m_main->UpdateTransfers();

    IdleSeconds = 0;
    Received = 0;
    SessionBytes = 0;
    sock1->Port = PortText;

    const QString tempPath = toQ(Folder + TempName);
    TransferFile.setFileName(tempPath);
    SetCell(tcPath, Folder + TempName);
    const QFileInfo existing(tempPath);
    if (existing.exists() && m_main->ProfileBool("DCCAutoResume") && existing.size() > 0
        && existing.size() < Size) {
        if (!TransferFile.open(QIODevice::ReadWrite) || !TransferFile.seek(TransferFile.size())) {
            FileError();
            return;
        }
        m_resumeFrom = TransferFile.size();
        const std::string length = std::to_string(m_resumeFrom);
        Status(m_main->Lang(136, FileName, length), "System");
        m_main->SendRaw("PRIVMSG " + Nick + " :\x01" "DCC RESUME FILE.EXT " + PortText + " " + length + "\x01");
        return; // the connection waits for the sender's DCC ACCEPT
    }
    if (!QDir().mkpath(toQ(Folder)) || !TransferFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FileError();
        return;
    }
    m_createdTemp = true;
    ConnectToSender();
}

void TDccrecv::ConnectToSender()
{
    sock1->Addr = PeerAddress;
    sock1->Port = PortText;
    if (!sock1->Connect())
        FileError();
}

void TDccrecv::accept(const std::string &positionText)
{
    if (!WaitingForAccept() || Closing)
        return;
    int64_t position = 0;
    if (!ParseDecimal(positionText, position) || position != m_resumeFrom) {
        Status(m_main->Lang(482, FileName, positionText, std::to_string(m_resumeFrom)), "Error");
        m_keepTemp = true;
        Close();
        return;
    }
    Status(m_main->Lang(130, FileName), "System");
    m_resumeFrom = -1;
    Received = position;
    SessionBytes = 0;
    ConnectToSender();
}

void TDccrecv::sock1SessionConnected(int error)
{
    if (error != 0) {
        Status(m_main->Lang(112, WSocketErrorDesc(error)), "Error");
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

void TDccrecv::sock1DataAvailable(int error)
{
    if (error != 0 || Closing)
        return;
    // Never a byte beyond the offered size: what a sender puts after it stays unread.
    const int64_t want = std::min<int64_t>(kReceiveBlock, Size - Received);
    if (want <= 0)
        return;
    if (Buffer.empty())
        Buffer.resize(kReceiveBlock);
    const int count = sock1->Receive(Buffer.data(), static_cast<int>(want));
    if (count <= 0)
        return;
    IdleSeconds = 0;
    if (TransferFile.write(Buffer.data(), count) != count) {
        FileError();
        return;
    }
    Received += count;
    SessionBytes += count;
    Acknowledge();
    ShowProgress(Received, Received);
    if (Received >= Size)
        Close(); // complete as soon as the whole size is here and acknowledged
}

void TDccrecv::Acknowledge()
{
    if (sock1->State() != wsConnected)
        return;
    const auto total = static_cast<uint32_t>(static_cast<uint64_t>(Received));
    const char unit[4] = {static_cast<char>(total >> 24), static_cast<char>(total >> 16),
                          static_cast<char>(total >> 8), static_cast<char>(total)};
    sock1->Send(unit, 4);
    sock1->Flush();
}

void TDccrecv::sock1SessionClosed(int /*error*/)
{
    if (Closing)
        return;
    // Every byte that came before the close has been offered already.
    Close();
}

void TDccrecv::FileError()
{
    if (sock1->State() != wsClosed)
        sock1->Close();
    Status(m_main->Lang(108, FileName), "Error");
    Close();
}

bool TDccrecv::MoveToFinalName()
{
    const QString from = toQ(Folder + TempName);
    // A rename never replaces a file (it fails when the name is taken, also by a file that
    // appeared during the transfer), so the next number is tried until one is free.
    std::string reason;
    for (int number = 0; number < 100000; ++number) {
        const std::string candidate = Folder + NumberedName(FileName, number);
        const QString to = toQ(candidate);
        if (QFileInfo::exists(to))
            continue;
        QFile file(from);
        if (file.rename(to)) {
            SetCell(tcPath, candidate);
            return true;
        }
        if (!QFileInfo::exists(to)) {
            reason = fromQ(file.errorString());
            Status(m_main->Lang(485, Folder + TempName, candidate, reason), "Error");
            return false;
        }
    }
    Status(m_main->Lang(485, Folder + TempName, Folder + FileName, std::string("no free name")), "Error");
    return false;
}

void TDccrecv::FormClose()
{
    TransferFile.close();
    sock1->Close();
    if (Size > 0 && Received >= Size) {
        Status(m_main->Lang(139, FileName), "System");
        SetCell(tcState, TransferComplete);
        SetCell(tcProgress, m_main->Lang(140));
        MoveToFinalName();
        return;
    }
    if (Size == 0)
        return; // refused: no row, no file
    Status(m_main->Lang(137, FileName), "Error");
    SetCell(tcState, TransferFailed);
    SetCell(tcProgress, m_main->Lang(138));
    // A file this receive made and nothing reached stays behind no longer; a partial file
    // (this one's or an earlier try's) stays for a later resume.
    if (m_createdTemp && !m_keepTemp && Received == 0)
        QFile::remove(toQ(Folder + TempName));
}
