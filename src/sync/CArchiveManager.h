#pragma once

#include <QMutex>
#include <QtGlobal>

// The process-wide front of the version cache (sArchiveManager). Its
// cleanup and junk tasks come with the version cache; until then it keeps
// the cleanup requests, so that the Spaces can already ask for them.
class CArchiveManager
{
public:
    CArchiveManager() = default;

    // Starts a cleanup of the version cache: asked by the user, or by a
    // Space that no longer keeps its versions. freed and amount (optional)
    // receive the progress so far and the amount to free.
    void startCleanup(bool userRequested, qint64 *freed, qint64 *amount);

    // The number of cleanups started so far, and whether the last one was
    // asked by the user.
    int getCleanupRequestCount() const;
    bool isUserRequested() const;

private:
    mutable QMutex m_Mutex;
    int m_CleanupRequests = 0;
    bool m_UserRequested = false;
};
