#pragma once
// Ports for tests of a DCC port range: a port taken (the test holds it, listening on every IPv4
// address as a DCC listener does) right below a free one, so that a range starting at the taken
// port has one port to give: the one after it, when the range's top lies beyond it.
#include <QTcpServer>

// Whether port can be listened on right now.
inline bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}

// Makes holder hold wanted (any port when 0) and returns the held port when the port after it is
// free; 0 when no such pair was found. A wanted port that another program holds is taken all the
// same and counts as held.
inline quint16 holdPortBelowAFreeOne(QTcpServer &holder, quint16 wanted = 0)
{
    if (wanted != 0) {
        holder.listen(QHostAddress::AnyIPv4, wanted);
        return wanted < 65535 && portIsFree(static_cast<quint16>(wanted + 1)) ? wanted : 0;
    }
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!holder.listen(QHostAddress::AnyIPv4, 0))
            return 0;
        const quint16 port = holder.serverPort();
        if (port < 65535 && portIsFree(static_cast<quint16>(port + 1)))
            return port;
        holder.close();
    }
    return 0;
}
