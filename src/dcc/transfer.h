#pragma once
// What a DCC file send (TDccsend) and a DCC file receive (TDccrecv) have in common: the row in the
// transfers list, the socket with its 1-second timer, the idle and elapsed counts, the progress
// texts, the one-time close and the state trace.
//
// A transfer is an object without a window. The DCC service keeps it in DccService::DccTransfers
// (creation order) and it frees itself after its close; its row stays in the transfers list until
// the user removes it.
#include "dcc/dccrequest.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class QTimer;
class DccService;
class ProfileSettings;
class TServerConnection;
class TWSocket;

// What a row's transfer is.
enum class TransferKind { Receive, Send };

// Where a row's transfer stands.
enum class TransferState {
    Queued,   // waiting for its turn (a send) or for its connection (a receive)
    Offered,  // the offer went out, the peer has not connected yet
    Failed,
    Complete,
    Aborted,  // by the user
};

// One row of the transfers list. Cells in the order of the list's columns: Caption is "Type",
// SubItems 0 to 5 the visible columns after it, 6 and 7 hidden (see TransferCell).
struct TransferRow
{
    std::string Caption;
    int ImageIndex = -1; // 1 for a send
    std::array<std::string, 8> SubItems;
    TransferKind Kind = TransferKind::Receive;
    TransferState State = TransferState::Queued;
};

enum TransferCell : int {
    tcNick = 0,
    tcName = 1,
    tcSize = 2,
    tcProgress = 3, // a status text, or digits and "%" (drawn as a bar)
    tcTime = 4,     // time left, hh:mm:ss
    tcSpeed = 5,
    tcPath = 6,     // the file sent; for a receive the temporary file, then the final one
    tcId = 7,       // the transfer id in decimal
};

// Whether a row's transfer has ended (failed, complete or aborted).
bool TransferRowFinished(const TransferRow &row);

// ---------------------------------------------------------------- progress texts

// The integer percentage of done in size, followed by "%" ("100%" once done reaches size).
std::string PercentText(int64_t done, int64_t size);
// FormatSize of the speed rounded to whole bytes, followed by "B/s".
std::string SpeedText(double bytesPerSecond);
// Time left for remaining bytes at the speed, rounded to whole seconds (halves to even), as
// hours, minutes and seconds of at least two digits joined by ":". Empty when the speed is not
// above 0.
std::string TimeLeftText(int64_t remaining, double bytesPerSecond);

// The DCC acknowledgement carries the low 32 bits of the receiver's running total. The full total
// it stands for is the largest one that is not above sent (the bytes put on the connection so far,
// counted from the start of the file) and has those low bits: what the peer has not acknowledged
// yet is always less than 4 GiB.
int64_t FullAcknowledgement(uint32_t ack, int64_t sent);

// ---------------------------------------------------------------- listening in the port range

// The ports a listen in the profile's DCC port range may take, first to last (both included):
// minPort up to maxPort with maxPort itself never drawn, so a stored top of 65536 lets the last
// port, 65535, be had; minPort alone when maxPort is not above it. A range stated beyond 65536
// ends at the last port. first is 0 (no range: the system picks the port) when minPort is no
// port.
struct DccPortSpan
{
    int first = 0;
    int last = 0;
};
DccPortSpan DccPortRange(int minPort, int maxPort);

// Listens on socket (address 0.0.0.0) in the profile's DCC port range (DccPortRange): a port
// drawn from the range when it has more than one (a few draws, then the range in order); its
// one port when maxPort is not above minPort; the system's choice when minPort is no port or
// when that one port is taken. Returns the port listened on, or 0 when every attempt failed
// (error then tells why).
int ListenInDccRange(TWSocket &socket, int minPort, int maxPort, std::string &error);

// ---------------------------------------------------------------- the shared object

class TDccTransfer : public QObject
{
    Q_OBJECT

public:
    // Takes the next transfer id of the service, joins its list of transfers and starts the
    // timer.
    TDccTransfer(DccService &dcc, const char *objectName);
    ~TDccTransfer() override;

    virtual bool IsSend() const = 0;

    TWSocket *Socket = nullptr;
    QTimer *TickTimer = nullptr; // one tick a second
    std::shared_ptr<TransferRow> ListItem; // this transfer's row; null until the row is made

    std::string Nick;       // the peer
    std::string TransferId; // decimal, unique in the run
    std::string PortText;   // the port as offered
    std::string SizeText;   // the size as offered
    std::string FileName;   // the name part, as shown
    int64_t Size = 0;
    int State = 0;          // send: 0 queued, 1 started, 2 ended; receive: 1 active, 2 ended
    bool AbortedByUser = false;
    bool Closing = false;
    int IdleSeconds = 0;
    int ElapsedSeconds = 0;
    // Bytes done on this connection, for the speed: a receive's bytes written, a send's bytes
    // the peer has (TDccsend::PeerHas).
    int64_t SessionBytes = 0;

    // Ends the transfer: the first call runs its close (report, row state) and the object is
    // freed from the event loop; later calls do nothing. Unless AbortedByUser is set, the
    // transfers are recounted once it is gone, which starts the next queued send.
    void Close();
    // What the row says about this transfer ("" without a row).
    std::string Cell(int cell) const;

protected:
    // The kind's own close: file, socket, report, row state.
    virtual void FormClose() = 0;

    // Closes the other transfers of the same direction, peer and file name: a new one replaces
    // them.
    void CloseEarlierTwins();
    // Changes a cell or the state of the row and tells the transfers list.
    void SetCell(int cell, const std::string &text);
    void SetState(TransferState state);
    // The progress cell for done bytes of Size (a receive's bytes written, a send's bytes the
    // peer has), the speed of SessionBytes over the connected time, and the time the rest takes
    // at that speed. The tick shows them again (TickProgress), so they follow a stalled peer.
    void ShowProgress(int64_t done);
    // The tick's part, while connected: the progress shown last, shown again.
    virtual void TickProgress();
    // The transfers list's buttons follow the row states.
    void RowStatesChanged();
    // A status line in a named colour of the profile.
    void Status(const std::string &text, const char *colour);
    bool Debugging() const;
    int ProfileInteger(const char *key) const;
    // The connection the transfer belongs to, and its profile.
    TServerConnection &Connection() const;
    const ProfileSettings &Profile() const;

    QPointer<DccService> m_dcc;

private:
    // Once a second: the elapsed time of the connection (with the speed and time left shown
    // again), and the idle time of a started transfer (a queued send waits without limit), which
    // ends it past DCCSendTimeOut seconds.
    void Tick();
    void SocketStateChanged(int oldState, int newState);

    int64_t m_shownDone = -1; // what the progress cell shows; -1 before the first progress
};
