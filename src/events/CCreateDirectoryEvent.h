/*
 * Declares a read-only view that gives typed access to a directory creation held in a CEvent.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

// Only declared, because CEvent.h includes this header to hold the view as a member; including it
// back would be circular.
class CEvent;

// View of an event of type 13.
class CCreateDirectoryEvent : public ClassWrapper<CEvent>
{
public:
    explicit CCreateDirectoryEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    QString getFilePath() const;
    QString getFileName() const;
    QDateTime getFileCreateTime() const;
    QDateTime getFileTrashTime() const;
    QByteArray getFileCreatorID() const;
    QByteArray getFileTrasherID() const;
    uint getFileAttributes() const;
    uint getFilePermissions() const;
    bool isTargetTrashed() const;
};
