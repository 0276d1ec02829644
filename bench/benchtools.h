#pragma once
// What the benchmark programs share: a private home, CPU time, the event loop's share of the wall
// time, the main window as every bench shows it, and made-up nicks.
#include "chat/childwin.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

// Points HOME and the XDG folders into the temporary folder, so the user's own settings are never
// touched; call it before anything reads the environment. False when the folder could not be made.
inline bool UsePrivateHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    const QByteArray h = home.path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
    setenv("XDG_DOCUMENTS_DIR", (h + "/Documents").constData(), 1);
    return true;
}

// CPU time of the process so far, in milliseconds.
inline double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Wall time spent in the event loop (the view's layout and painting) since the last reset.
inline double EventLoopMs = 0;

// One turn of the event loop, its time added to EventLoopMs.
inline void Settle()
{
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    EventLoopMs += static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Shows the main window at one size with its main timer stopped (no tick runs while a load is
// timed), and runs the event loop once.
template <class Form> void ShowStill(Form &form)
{
    form.Maintimer->stop();
    form.resize(1000, 800);
    form.show();
    Settle();
}

// Closes every window but the status window and runs the event loop, so each load starts alike.
template <class Form> void CloseAllButStatus(Form &form)
{
    for (TMDIChild *window : form.ChatWindows())
        if (window->Kind() != wkStatus)
            window->CloseWindow();
    for (int i = 0; i < 3; ++i)
        Settle();
}

// Dispatches the server lines in bursts of 50, one receive batch each, the event loop between
// bursts (as the socket delivers them).
template <class Form> void FeedInBursts(Form &form, const std::vector<std::string> &lines)
{
    for (size_t i = 0; i < lines.size(); i += 50) {
        form.Connection.BeginReceiveBatch();
        for (size_t j = i; j < lines.size() && j < i + 50; ++j)
            form.Connection.DispatchServerLine(lines[j]);
        form.Connection.EndReceiveBatch();
        Settle();
    }
    Settle();
}

// Distinct nicks of mixed case, 5 to 14 characters, then their number and the suffix.
inline std::vector<std::string> MakeNicks(int count, unsigned seed, const std::string &suffix = {})
{
    static const char first[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ[]\\`_^{|}";
    static const char rest[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";
    std::mt19937 random(seed);
    std::vector<std::string> nicks;
    for (int i = 0; i < count; ++i) {
        std::string nick(1, first[random() % (sizeof first - 1)]);
        const int length = 4 + static_cast<int>(random() % 10);
        for (int j = 0; j < length; ++j)
            nick += rest[random() % (sizeof rest - 1)];
        nicks.push_back(nick + std::to_string(i) + suffix); // the number keeps them distinct
    }
    return nicks;
}
