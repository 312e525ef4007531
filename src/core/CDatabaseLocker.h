#pragma once

// Holds the global database lock (CLocking::lockDatabase) for its scope or
// until unlock().
class CDatabaseLocker
{
public:
    CDatabaseLocker();
    ~CDatabaseLocker();
    CDatabaseLocker(const CDatabaseLocker &) = delete;
    CDatabaseLocker &operator=(const CDatabaseLocker &) = delete;

    void unlock();

private:
    bool m_Locked = false;
};
