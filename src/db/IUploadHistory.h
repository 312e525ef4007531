#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the statement layer tells the history about queued uploads. The
// history installs itself as the process-wide one when it is created; until
// then nothing is told.
class IUploadHistory
{
public:
    virtual ~IUploadHistory() = default;

    // A blob upload row was inserted (inside the caller's transaction).
    virtual void blobUploadQueued(quint32 spaceID, const QByteArray &blobGlobalID, double queuedTime) = 0;

    static IUploadHistory *current();
    static void install(IUploadHistory *history);
};
