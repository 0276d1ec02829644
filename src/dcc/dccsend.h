#pragma once
// One DCC file send: queued by "/DCC SEND", started by the send queue (DccService::UpdateTransfers)
// within the send limits, it listens on a port of the profile's range and offers the file to the
// peer; the peer connects, the file streams out and the peer's acknowledgements tell how far it
// got. A DCC RESUME from the peer moves the start before the peer connects.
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

    enum class ResumeAnswer { NotThisSend, Accepted, Refused };
    // A DCC RESUME from nick for the transfer offered on port (decimal without leading zeros, as
    // ParseDccRequest gives it), at position (decimal text). Only the send offered on that port
    // to that nick, still waiting for its connection, takes it; the position must lie within the
    // file. Accepted: the stream will start there and the DCC ACCEPT has gone out. Refused: a
    // status line says why and nothing changed.
    ResumeAnswer resume(const std::string &nick, const std::string &port, const std::string &position);
    // The peer's new nick (NICK) and the row's nick cell.
    void SetNick(const std::string &nick);
    // Deletes a zip made for a send, and the folder made for it alone once that is empty.
    static void RemoveOwnZip(const std::string &path);

    std::string FilePath;
    int64_t Position = 0; // file position reached: the start plus every byte put on the connection
    // The peer's running total, as a full 64-bit count: the row's progress, speed and time left
    // follow it. Position runs at most a bounded amount ahead of it (about two seconds at the
    // acknowledged speed), so a peer that acknowledges only once it has read everything that came
    // still acknowledges as the file goes out.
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
    // Puts the next blocks of the file on the connection, keeping a bounded amount queued and a
    // bounded amount unacknowledged.
    void Pump();
    // Takes every complete 4-byte acknowledgement that has arrived; closes when the last one
    // reaches the size.
    void TakeAcknowledgements();

    QFile TransferFile;
    std::vector<char> Buffer;
    int64_t m_sessionStart = 0; // where this connection's stream starts (0, or the resume position)
};
