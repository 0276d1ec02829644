#pragma once
// Runs an event handler's work so that no C++ exception leaves it: a warning says what failed.
#include <QtGlobal>
#include <exception>

template <class F> void Guarded(const char *where, F &&work)
{
    try {
        work();
    } catch (const std::exception &e) {
        qWarning("%s: %s", where, e.what());
    } catch (...) {
        qWarning("%s: unknown error", where);
    }
}
