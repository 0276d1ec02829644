#pragma once
// One DCC file send: queued by "/DCC SEND", started by the send queue (DccService::UpdateTransfers)
// within the send limits, it listens on a port of the profile's range and offers the file to the
// peer; the peer connects and the file streams out as fast as the connection takes it. The row
// shows how far the peer got; the peer's acknowledgement of the whole size completes the send. A
// DCC RESUME from the peer moves the start before the peer connects.
#include "dcc/transfer.h"

#include <QFile>
#include <vector>

class TDccsend : public TDccTransfer
{
    Q_OBJECT

public:
    // Adds the send's row to the transfers list ("to", queued).
    explicit TDccsend(DccService &dcc);
    ~TDccsend() override;

    bool IsSend() const override { return true; }

    // Queues a send of the file at path (size in decimal) to nick, closing an earlier send of the
    // same file to the same nick, and recounts the transfers (which may start it at once). A size
    // of "0" (or one that is not a number) refuses the send.
    void startsend(const std::string &nick, const std::string &path, const std::string &size);
    // Starts a queued send: opens the file, listens and sends the offer. Only the send queue calls
    // it.
    void startsend2();

    enum class ResumeAnswer { NotThisSend, Accepted, Repeated, Refused };
    // A DCC RESUME from nick for the transfer offered on port (decimal without leading zeros, as
    // ParseDccRequest gives it), at position (decimal text). Only the send offered on that port
    // to that nick, still waiting for its connection, takes it; the position must lie within the
    // file. Accepted: the stream will start there and the DCC ACCEPT has been queued as an answer
    // to the peer. Repeated: the position is the one accepted already; nothing is sent or shown.
    // Refused: a status line says why (none when the ACCEPT was dropped, which the send queue
    // says) and nothing changed.
    ResumeAnswer resume(const std::string &nick, const std::string &port, const std::string &position);
    // The peer's new nick (NICK) and the row's nick cell.
    void SetNick(const std::string &nick);
    // Deletes a zip made for a send, and the folder made for it alone once that is empty.
    static void RemoveOwnZip(const std::string &path);

    std::string FilePath;
    int64_t Position = 0; // file position reached: the start plus every byte put on the connection
    // The peer's running total, as a full 64-bit count. The send never waits for it: the
    // transfer is complete when it reaches the size.
    int64_t LastAck = 0;
    // The file is a zip made for this send (in a folder of its own): it and its folder go after
    // the send. No other file is ever deleted.
    bool OwnsFile = false;

protected:
    void FormClose() override;

private:
    void FileError();
    void onsessionavailable(int error);
    void SocketDataSent(int error);
    void SocketDataAvailable(int error);
    void SocketClosed(int error);
    // Puts the next blocks of the file on the connection, keeping a bounded amount queued.
    void Pump();
    // Takes every complete 4-byte acknowledgement that has arrived; closes when the last one
    // reaches the size.
    void TakeAcknowledgements();
    // What the peer has, counted from the start of the file: what it acknowledged, or what has
    // reached its side of the connection (all put on it but what still waits on this side), when
    // that is more. A peer that acknowledges seldom or never (only once it has caught up, or not
    // at all) still shows its progress; the bounded buffers keep it close to what the peer read.
    int64_t PeerHas() const;
    // The row's progress, speed and time left for what the peer has.
    void ShowPeerProgress();
    // Once a second while connected: the row follows the peer, and a peer that took more since
    // the last look is not idle.
    void TickProgress() override;

    QFile TransferFile;
    std::vector<char> Buffer;
    int64_t m_sessionStart = 0; // where this connection's stream starts (0, or the resume position)
    int64_t m_peerHad = 0;      // what the peer had when the row last showed it
    int64_t m_acceptedResume = -1; // the resume position accepted; -1 while none was
};
