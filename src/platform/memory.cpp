#include "memory.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

bool g_pending = false;
unsigned long g_returns = 0;

void ReturnFreedMemory()
{
    g_pending = false;
    ++g_returns;
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

void ReturnFreedMemorySoon()
{
    if (g_pending)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    g_pending = true;
    // Late enough that the windows freed after the read batch (deleteLater) are gone too.
    QTimer::singleShot(200, app, &ReturnFreedMemory);
}

unsigned long FreedMemoryReturns()
{
    return g_returns;
}

bool FreedMemoryReturnPending()
{
    return g_pending;
}
