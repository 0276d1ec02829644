#pragma once
// A named lock held for the program's run. Whether another instance holds the same name is not
// examined: it only marks the run, as a named system object would.
#include <memory>
#include <string>

class QSystemSemaphore;

class ProgramLock
{
public:
    explicit ProgramLock(const std::string &name);
    ~ProgramLock();
    ProgramLock(const ProgramLock &) = delete;
    ProgramLock &operator=(const ProgramLock &) = delete;

private:
    std::unique_ptr<QSystemSemaphore> m_semaphore;
};
