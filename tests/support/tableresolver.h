#pragma once
// Answers the sockets' name look-ups from a table for as long as it lives, so that no test
// depends on the machine's name server, its answers or its timing. A name's entry lists its
// addresses; an address's entry is its host name (an entry equal to the address is the system's
// way of knowing no name); the entry "!fail" is a resolver that fails; anything not in the table
// is not found. What was asked is written down in order.
#include "net/wsocket.h"

#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
#include <QStringList>

class TableResolver
{
public:
    explicit TableResolver(QHash<QString, QStringList> table)
        : m_table(std::move(table))
    {
        TWSocket::SetNameResolver([this](const QString &name) { return answer(name); });
    }
    ~TableResolver() { TWSocket::SetNameResolver({}); }
    TableResolver(const TableResolver &) = delete;
    TableResolver &operator=(const TableResolver &) = delete;

    QStringList asked;

private:
    QHostInfo answer(const QString &name)
    {
        asked << name;
        QHostInfo info;
        const auto entry = m_table.constFind(name);
        if (entry == m_table.constEnd()) {
            info.setError(QHostInfo::HostNotFound);
            info.setErrorString(QStringLiteral("Host not found"));
            return info;
        }
        if (*entry == QStringList{QStringLiteral("!fail")}) {
            info.setError(QHostInfo::UnknownError);
            info.setErrorString(QStringLiteral("The name server failed"));
            return info;
        }
        QList<QHostAddress> addresses;
        for (const QString &value : *entry) {
            QHostAddress address;
            if (address.setAddress(value))
                addresses << address;
            else
                info.setHostName(value);
        }
        if (QHostAddress(name).isNull()) {
            info.setHostName(name);
        } else {
            if (info.hostName().isEmpty())
                info.setHostName(entry->value(0));
            addresses = {QHostAddress(name)};
        }
        info.setAddresses(addresses);
        return info;
    }

    QHash<QString, QStringList> m_table;
};
