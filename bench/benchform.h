#pragma once
// The main window the benchmarks feed: nothing leaves the program, the lines the handlers send are
// counted instead, and the application counts as the active one.
#include "../tests/support/linetakingform.h"

#include <string>

class CountingForm : public LineTakingForm
{
public:
    void SendLine(const std::string &line) override
    {
        if (!line.empty())
            ++Sent;
        Sent += static_cast<int>(Connection.SendQueue.size());
        Connection.SendQueue.clear();
    }
    bool ApplicationActive() const override { return true; }
    int Sent = 0;
};
