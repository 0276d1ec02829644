#pragma once
// A main window that takes every protocol line its connection sends: the connection hands each
// line to the form's SendLine, which a test overrides to record it; SendQueued sends a line the
// connection's own way (the send queue and the socket).
#include "app/mainform.h"
#include "server/serverconnection.h"

#include <memory>
#include <string>

class LineTakingForm : public TMainForm
{
public:
    explicit LineTakingForm(const QStringList &arguments = {}, QWidget *parent = nullptr)
        : TMainForm(arguments, parent, &LineTakingConnection::Make)
    {
        static_cast<LineTakingConnection &>(Connection).Form = this;
    }

    virtual void SendLine(const std::string &line) { SendQueued(line); }
    void SendQueued(const std::string &line) { static_cast<LineTakingConnection &>(Connection).SendQueued(line); }

private:
    class LineTakingConnection : public TServerConnection
    {
    public:
        using TServerConnection::TServerConnection;
        static std::unique_ptr<TServerConnection> Make(TServerWindows &windows, QObject *owner)
        {
            return std::make_unique<LineTakingConnection>(windows, owner);
        }
        // Lines sent while the form is still being made go the connection's own way.
        void SendLine(const std::string &line) override
        {
            if (Form)
                Form->SendLine(line);
            else
                SendQueued(line);
        }
        void SendQueued(const std::string &line) { TServerConnection::SendLine(line); }
        LineTakingForm *Form = nullptr;
    };
};
