/*
 * Provides progress texts, the widening of 32-bit DCC acknowledgements, listening in the DCC port
 * range, and TDccTransfer, the base of sends and receives. A transfer joins its DccService's list
 * when it is made and runs a one-second timer. Its Tick counts connected and idle seconds and
 * shows progress again. SetCell and SetState write the row and tell the transfers window only when
 * something changed. Close runs once: it stops the timer, runs the kind's FormClose, sets State to
 * 2, frees the object from the event loop and, unless the user aborted it, queues a recount that
 * starts the next queued send.
 */
#include "dcc/transfer.h"

#include "dcc/dccservice.h"
#include "dcc/transfers.h"
#include "net/wsocket.h"
#include "server/serverconnection.h"
#include "server/serverwindows.h"
#include "shared/commirc.h"
#include "shared/texts.h"

#include <QRandomGenerator>
#include <QTimer>
#include <cmath>
#include <cstdio>

bool TransferRowFinished(const TransferRow &row)
{
    return row.State == TransferState::Failed || row.State == TransferState::Complete
           || row.State == TransferState::Aborted;
}

// ---------------------------------------------------------------- progress texts

std::string PercentText(int64_t done, int64_t size)
{
    // An empty file, or done beyond size, shows "100%".
    if (size <= 0 || done >= size)
        return "100%";
    if (done <= 0)
        return "0%";
    // done < size < 2^63: the product needs more than 64 bits only for sizes beyond 90 PB.
    const auto percent = static_cast<int64_t>((static_cast<__int128>(done) * 100) / size);
    return std::to_string(percent) + "%";
}

std::string SpeedText(double bytesPerSecond)
{
    return FormatSize(std::nearbyint(bytesPerSecond)) + "B/s";
}

std::string TimeLeftText(int64_t remaining, double bytesPerSecond)
{
    // The negated test also turns away NaN, as well as 0 and negative speeds.
    if (!(bytesPerSecond > 0))
        return {};
    // A negative remaining counts as 0. For example, 7,384 bytes at 2 B/s give 3,692 seconds,
    // shown as "01:01:32".
    const double seconds = std::nearbyint(static_cast<double>(std::max<int64_t>(remaining, 0)) / bytesPerSecond);
    // This bound keeps the value within long long, and hours within the buffer.
    if (!std::isfinite(seconds) || seconds > 9.0e15)
        return {};
    const auto total = static_cast<long long>(seconds);
    const long long hours = total / 3600;
    const long long minutes = (total - hours * 3600) / 60;
    const long long rest = total - hours * 3600 - minutes * 60;
    char buffer[64];
    // A precision of 2 on an integer pads it with leading zeros to at least two digits.
    std::snprintf(buffer, sizeof buffer, "%.2lld:%.2lld:%.2lld", hours, minutes, rest);
    return buffer;
}

int64_t FullAcknowledgement(uint32_t ack, int64_t sent)
{
    // The unsigned difference wraps. With sent = 2^32 + 100 and ack = 2^32 − 96, behind is 100 −
    // (2^32 − 96) mod 2^32 = 196, so the result is sent − 196 = 2^32 − 96.
    const uint32_t behind = static_cast<uint32_t>(static_cast<uint64_t>(sent)) - ack;
    return sent - static_cast<int64_t>(behind);
}

// ---------------------------------------------------------------- listening

namespace {

bool TryListen(TWSocket &socket, int port, std::string &error)
{
    // The socket is closed first, so it can be used again for the next attempt.
    socket.Close();
    socket.Addr = "0.0.0.0";
    socket.Port = std::to_string(port);
    if (socket.Listen())
        return true;
    error = socket.LastError();
    return false;
}

int ListenedPort(const TWSocket &socket)
{
    // A local port that is not positive is reported as 0, the failure value.
    return socket.LocalPort() > 0 ? socket.LocalPort() : 0;
}

} // namespace

DccPortSpan DccPortRange(int minPort, int maxPort)
{
    // A minPort outside 1 to 65535 gives {0, 0}.
    if (minPort < 1 || minPort > 65535)
        return {};
    if (maxPort <= minPort)
        return {minPort, minPort};
    // The top is where the range ends, not one of its ports.
    return {minPort, std::min(maxPort, 65536) - 1};
}

int ListenInDccRange(TWSocket &socket, int minPort, int maxPort, std::string &error)
{
    const DccPortSpan range = DccPortRange(minPort, maxPort);
    if (range.first > 0 && maxPort > minPort) {
        const int span = range.last - range.first + 1;
        // A few ports at random, then the range in order, so a crowded range still finds its
        // free port and an exhausted one ends.
        for (int draw = 0; draw < 8; ++draw)
            if (TryListen(socket, range.first + static_cast<int>(QRandomGenerator::global()->bounded(span)), error))
                return ListenedPort(socket);
        // The ordered sweep covers at most the lowest 4096 ports. Higher ports of a wider range
        // can be had only by the draws, and this path never falls back to the system's choice.
        const int sweep = std::min(span, 4096);
        for (int i = 0; i < sweep; ++i)
            if (TryListen(socket, range.first + i, error))
                return ListenedPort(socket);
        return 0;
    }
    if (range.first > 0 && TryListen(socket, range.first, error))
        return ListenedPort(socket);
    // No range, or its one port is taken: the system picks a free port.
    if (TryListen(socket, 0, error))
        return ListenedPort(socket);
    return 0;
}

// ---------------------------------------------------------------- the shared object

TDccTransfer::TDccTransfer(DccService &dcc, const char *objectName)
    : QObject(&dcc)
    , m_dcc(&dcc)
{
    setObjectName(QString::fromLatin1(objectName));
    // The counter is raised first, so the first transfer of a run has id "1".
    TransferId = std::to_string(++dcc.TransferCounter);
    // The list holds QPointers, so this entry turns null once the object is freed.
    dcc.DccTransfers.emplace_back(this);

    Socket = new TWSocket(this);
    connect(Socket, &TWSocket::OnChangeState, this, &TDccTransfer::SocketStateChanged);
    connect(Socket, &TWSocket::OnBgException, this, [this](const std::string &message, bool *) {
        Status(message, "Error");
        Close();
    });
    TickTimer = new QTimer(this);
    TickTimer->setInterval(1000);
    connect(TickTimer, &QTimer::timeout, this, [this] {
        // The timer rests while its tick runs, so a tick that opens a question is not repeated.
        TickTimer->stop();
        QPointer<TDccTransfer> self(this);
        Tick();
        // A Tick that closed the transfer leaves Closing set, so the timer stays stopped.
        if (self && !Closing)
            TickTimer->start();
    });
    TickTimer->start();
}

TDccTransfer::~TDccTransfer() = default;

void TDccTransfer::Close()
{
    // Closing makes every call after the first do nothing.
    if (Closing)
        return;
    Closing = true;
    TickTimer->stop();
    FormClose();
    // State is set after FormClose, so FormClose still sees the state the transfer had.
    State = 2;
    RowStatesChanged();
    // Freed once the handler that closed it has returned; the recount follows it.
    const bool recount = !AbortedByUser;
    // The service is reached through a copied QPointer, because this object may be gone when the
    // zero-delay call runs. Qt drops the call if the service is gone first.
    QPointer<DccService> dcc = m_dcc;
    deleteLater();
    if (recount && dcc)
        QTimer::singleShot(0, dcc, [dcc] {
            if (dcc)
                dcc->UpdateTransfers();
        });
}

std::string TDccTransfer::Cell(int cell) const
{
    // cell must be 0 to 7, the size of SubItems.
    return ListItem ? ListItem->SubItems[static_cast<size_t>(cell)] : std::string();
}

void TDccTransfer::CloseEarlierTwins()
{
    for (TDccTransfer *other : m_dcc->OpenTransfers())
        if (other != this && other->IsSend() == IsSend() && Connection().SameNick(other->Nick, Nick)
            && Connection().SameNick(other->FileName, FileName))
            other->Close();
}

void TDccTransfer::SetCell(int cell, const std::string &text)
{
    if (!ListItem)
        return;
    std::string &slot = ListItem->SubItems[static_cast<size_t>(cell)];
    // An unchanged text sends no notice, so a repeated progress tick does not redraw the row.
    if (slot == text)
        return;
    slot = text;
    if (m_dcc && m_dcc->Transfers)
        m_dcc->Transfers->RowChanged(ListItem.get());
}

void TDccTransfer::SetState(TransferState state)
{
    if (!ListItem || ListItem->State == state)
        return;
    ListItem->State = state;
    if (m_dcc && m_dcc->Transfers)
        m_dcc->Transfers->RowChanged(ListItem.get());
}

void TDccTransfer::ShowProgress(int64_t done)
{
    m_shownDone = done;
    SetCell(tcProgress, PercentText(done, Size));
    // The divisor is at least 1, so in the first second 3,000 bytes show as 3,000 B/s; after 3
    // seconds the same bytes show as 1,000 B/s.
    const double speed = static_cast<double>(SessionBytes) / std::max(ElapsedSeconds, 1);
    SetCell(tcSpeed, SpeedText(speed));
    SetCell(tcTime, TimeLeftText(Size - done, speed));
}

void TDccTransfer::TickProgress()
{
    // Until the first ShowProgress, m_shownDone stays −1 and the tick shows nothing.
    if (m_shownDone >= 0)
        ShowProgress(m_shownDone);
}

void TDccTransfer::RowStatesChanged()
{
    if (m_dcc && m_dcc->Transfers)
        m_dcc->Transfers->selectionChanged();
}

void TDccTransfer::Status(const std::string &text, const char *colour)
{
    if (m_dcc)
        m_dcc->Ui.ShowStatus(text, Profile().NamedColor(colour));
}

bool TDccTransfer::Debugging() const
{
    return m_dcc && Profile().ProfileBool("Debugging");
}

int TDccTransfer::ProfileInteger(const char *key) const
{
    return m_dcc ? Profile().ProfileInteger(key) : 0;
}

TServerConnection &TDccTransfer::Connection() const
{
    return m_dcc->Connection;
}

const ProfileSettings &TDccTransfer::Profile() const
{
    return m_dcc->Profile;
}

void TDccTransfer::Tick()
{
    if (Socket->State() == wsConnected) {
        ++ElapsedSeconds;
        if (!Closing)
            TickProgress();
    }
    // Only a started transfer counts idle time. A queued send (0) and an ended transfer (2) never
    // time out.
    if (State != 1)
        return;
    ++IdleSeconds;
    const int timeout = ProfileInteger("DCCSendTimeOut");
    // A DCCSendTimeOut of 0 means no limit. With 30, the transfer closes on the tick that makes
    // IdleSeconds 31.
    if (timeout != 0 && IdleSeconds > timeout) {
        Status(Profile().Lang(Text::DccTimedOut), "Error");
        Close();
    }
}

void TDccTransfer::SocketStateChanged(int oldState, int newState)
{
    if (m_dcc && Debugging())
        m_dcc->Ui.ShowStatusEscaped(StateTrace("DCC socket [", *Socket, oldState, newState),
                                    Profile().NamedColor("Debug"));
}
