#pragma once
// The CTCP flood guard's timer: one per host in TServerConnection::CtcpIgnoredHosts, owned by the main
// window. It runs once; when it fires, the host may send CTCP requests again.
#include <QTimer>
#include <string>

class tctcpignoretimer : public QTimer
{
    Q_OBJECT

public:
    using QTimer::QTimer;
    std::string Host; // the host it guards
};
