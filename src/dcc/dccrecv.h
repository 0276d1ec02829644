#pragma once
// One DCC file receive: made when the user accepts a DCC SEND offer (or automatically). It
// connects to the sender, writes what arrives into a temporary file of its own in the download
// folder of the profile and the sender's nick ("incomplete_<size>_<name>", see TempFileName),
// acknowledges every read with the running total once it is written and at the end moves the
// file to its own name without replacing any file. With DCCAutoResume a partial file of an
// earlier try of the same offer is continued: a DCC RESUME goes out and the connection waits for
// the sender's DCC ACCEPT. A finished file never has a name of the temporary form, so it is never
// taken for a partial one: an offered name of that form is kept with a "_" before it, and so is a
// numbered name that would take it.
#include "dcc/transfer.h"

#include <QFile>
#include <vector>

class TDccrecv : public TDccTransfer
{
    Q_OBJECT

public:
    explicit TDccrecv(DccService &dcc);
    ~TDccrecv() override;

    bool IsSend() const override { return false; }

    // Sets up and starts the receive of fileName (size bytes) offered by nick at address (dotted)
    // and port. The caller has checked the offer (see ParseDccOffer); a size of 0 is refused here.
    void startrecv(const std::string &nick, const std::string &address, const std::string &port,
                   const std::string &size, const std::string &fileName);
    // The sender accepted the resume: the stream starts at position, which must be the length
    // of the partial file; any other position ends the receive as failed and leaves the partial
    // file as it is.
    void accept(const std::string &positionText);
    // Waiting for the sender's DCC ACCEPT (a DCC RESUME went out).
    bool WaitingForAccept() const { return m_resumeFrom >= 0; }

    std::string PeerAddress;
    std::string Folder;   // this transfer's download folder, ending in "/"
    std::string TempName; // the temporary file's name in Folder
    int64_t Received = 0; // running total from the start of the file

    // Where a received file is kept: the folder of the profile and the nick under the download
    // folder, each name cleaned as a file name ("." and ".." included), ending in "/".
    static std::string DownloadFolder(const std::string &downloadDir, const std::string &profile,
                                      const std::string &nick);
    // The final name's candidates in order: number 0 is name itself, then base_1.ext, base_2.ext...
    // (the extension is the part from the name's last ".", or nothing). None is longer than
    // MaxFileNameBytes: the base is shortened to make room for the number. A numbered name that
    // would have the form of a temporary file's name has a "_" before it (_base_1.ext).
    static std::string NumberedName(const std::string &name, int number);
    // The temporary names of an offer of fileName (a cleaned name) with size bytes, in the order
    // they are tried: number 0 is "incomplete_<size>_<name>", the others
    // "incomplete<number>_<size>_<name>", so no two offers (and no two numbers) share a name.
    // A name beyond MaxFileNameBytes is shortened and keeps a digest of the whole file name.
    static std::string TempFileName(int64_t size, const std::string &fileName, int number);
    // How many temporary names an offer has.
    static constexpr int TempFileNames = 100;

protected:
    void FormClose() override;

private:
    // Reports the file failure (with the system's reason when there is one) and closes.
    void FileError(const std::string &reason = {});
    // Opens the temporary file: with DCCAutoResume an offer's partial file that no other
    // receive holds is continued (m_resumeFrom set); otherwise a new file is made under the first
    // free temporary name. A file that exists is never emptied. False after a FileError.
    bool OpenTempFile();
    // Whether another receive that has not ended writes to path.
    bool HeldByAnotherReceive(const std::string &path) const;
    // Writes count bytes to the file and returns how many it took; fewer come with the system's
    // reason.
    qint64 WriteAll(const char *data, qint64 count, std::string &reason);
    void ConnectToSender();
    void SocketConnected(int error);
    void SocketDataAvailable(int error);
    void SocketClosed(int error);
    // Sends the running total as the 4-byte acknowledgement.
    void Acknowledge();
    // Moves the complete file to its final name and returns the name it is kept under: the
    // temporary one (with a status line) when it cannot be moved.
    std::string MoveToFinalName();

    QFile TransferFile;
    std::vector<char> Buffer;
    int64_t m_resumeFrom = -1; // the partial file's length while a DCC RESUME waits for its ACCEPT
    bool m_createdTemp = false; // this receive created the temporary file
    bool m_keepTemp = false;    // a refused ACCEPT: the partial file stays exactly as it was
};
