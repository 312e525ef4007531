/*
 * Fixes the number of each phase, since table rows store it, and makes the enum known to Qt's
 * meta-object system.
 */
#pragma once

#include <QObject>

// The phases of a publication (tbl_publishedversion.PublishPhase).
struct CPublish
{
    Q_GADGET

public:
    enum Phase {
        New = 0,
        Downloading = 1,
        Published = 2,
        PublishSynced = 3,
        ToRemove = 4,
        Removed = 5,
        RemoveSynced = 6,
        DownloadFailed = 7,
        ToDelete = 8,
    };
    Q_ENUM(Phase)
};
