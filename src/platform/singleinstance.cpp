#include "platform/singleinstance.h"

#include <QString>
#include <QSystemSemaphore>

ProgramLock::ProgramLock(const std::string &name)
    : m_semaphore(std::make_unique<QSystemSemaphore>(QString::fromStdString(name), 1, QSystemSemaphore::Open))
{
}

ProgramLock::~ProgramLock() = default;
