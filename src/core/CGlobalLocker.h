#pragma once

// Holds the global database lock (CLocking::lockDatabase) for its scope or
// until unlock().
class CGlobalLocker
{
public:
    CGlobalLocker();
    ~CGlobalLocker();
    CGlobalLocker(const CGlobalLocker &) = delete;
    CGlobalLocker &operator=(const CGlobalLocker &) = delete;

    void unlock();

private:
    bool m_Locked = false;
};
