#pragma once
// A named lock held for the program's run, the stand-in for a named system object that marks a
// running instance. Whether another instance already holds the name is not examined and nothing
// ever waits for it: a second instance starts and runs like the first.
//
// The lock is a lock file in the temporary folder (one per user and name) taken without waiting.
// A named system semaphore would do as well while everything goes right, but it outlives a
// crashed process in the kernel; a lock file left by a dead process is taken over by the next
// start.
#include <memory>
#include <string>

class QLockFile;

class ProgramLock
{
public:
    explicit ProgramLock(const std::string &name);
    ~ProgramLock();
    ProgramLock(const ProgramLock &) = delete;
    ProgramLock &operator=(const ProgramLock &) = delete;

    // Whether this instance holds the name (the first running instance does).
    bool held() const;
    // The lock file used for name.
    static std::string LockPath(const std::string &name);

private:
    std::unique_ptr<QLockFile> m_lock;
};
