// Receive benchmark, run by hand: a flood of 100,000 channel messages over a real loopback
// connection into the main window's server socket, through the receive buffer, the dispatcher and
// the message handler into a shown channel window. Prints the wall and CPU time from the first
// byte written until the last line is in the window, and the lines per second.
//
//   QT_QPA_PLATFORM=offscreen build/bin/receive_bench [lines]
//
// It runs in a temporary home folder, so the user's own settings are never touched.
#include "app/mainform.h"
#include "chat/childwin.h"
#include "net/wsocket.h"
#include "platform/prompts.h"
#include "benchtools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

class QuietPrompts : public Prompts
{
public:
    bool InputQuery(const std::string &, const std::string &, std::string &) override { return false; }
    bool AskYesNo(const std::string &, const std::string &) override { return false; }
    void ShowMessage(MessageKind, const std::string &, const std::string &) override {}
    bool OpenFile(const std::string &, const std::string &, const std::string &, std::string &) override
    {
        return false;
    }
    bool SelectFolder(const std::string &, std::string &) override { return false; }
    bool SelectColor(TColor &) override { return false; }
    bool SelectFont(FontSpec &) override { return false; }
    int RunDialog(QDialog &) override { return 0; } // rejected
};

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    if (!UsePrivateHome(home))
        return 1;
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] { peer = server.nextPendingConnection(); });

    TMainForm form;
    form.setPrompts(std::make_unique<QuietPrompts>());
    form.Maintimer->stop();
    form.resize(1000, 700);
    form.show();
    const std::string profile = "Bench";
    form.Settings->WriteString("Servers", profile, "<Bench>");
    form.WriteSetting(profile, "HostName", "127.0.0.1");
    form.WriteSetting(profile, "PortName", std::to_string(server.serverPort()));
    form.WriteSetting(profile, "NickName", "tova");
    form.WriteSetting(profile, "UserName", "tova");
    form.WriteSetting(profile, "RealName", "Tova");
    form.ConnectProfile(profile);
    while (!peer || !form.ServerConnected())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    peer->write(":srv 001 tova :Welcome\r\n:srv 376 tova :End\r\n:tova!t@h JOIN :#flood\r\n");
    TMDIChild *channel = nullptr;
    while (!form.FindChatWindow("#flood", channel, false))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    channel->ShowWindow();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const int before = channel->Memo1->document()->blockCount();

    QByteArray flood;
    flood.reserve(total * 80);
    for (int i = 0; i < total; ++i)
        flood += ":nick" + QByteArray::number(i % 500) + "!user@host" + QByteArray::number(i % 500)
            + ".example PRIVMSG #flood :line number " + QByteArray::number(i) + " of the flood\r\n";

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = CpuMs();
    peer->write(flood);
    while (channel->Memo1->document()->blockCount() < before + total && wall.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const double wallMs = static_cast<double>(wall.elapsed());
    const double cpuMs = CpuMs() - cpu0;
    std::printf("%d channel lines over the socket into a shown window: wall %.0f ms, cpu %.0f ms, %.0f lines/s\n",
                total, wallMs, cpuMs, total / (wallMs / 1000.0));
    std::printf("lines in the window: %d\n", channel->Memo1->document()->blockCount() - before);
    return 0;
}
