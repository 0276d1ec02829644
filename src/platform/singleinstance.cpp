#include "platform/singleinstance.h"

#include "shared/textcodec.h"

#include <QDir>
#include <QLockFile>
#include <cctype>
#include <unistd.h>

std::string ProgramLock::LockPath(const std::string &name)
{
    // Only letters, digits, "-" and "_" of the name reach the file name.
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return fromQ(QDir::tempPath()) + "/" + safe + "-" + std::to_string(getuid()) + ".lock";
}

ProgramLock::ProgramLock(const std::string &name) : m_lock(std::make_unique<QLockFile>(toQ(LockPath(name))))
{
    // Never waits: taken when free (or left behind by a process that is gone), otherwise not held.
    m_lock->tryLock(0);
}

ProgramLock::~ProgramLock() = default; // QLockFile releases the lock it holds

bool ProgramLock::held() const
{
    return m_lock->isLocked();
}
