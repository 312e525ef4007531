/*
 * Typed view of a directory move event. Attributes, permissions, delete path count and the two
 * trashed flags can be written; paths, names, times and user IDs are read only.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 14.
class CMoveDirectoryEvent : public ClassWrapper<CEvent>
{
public:
    explicit CMoveDirectoryEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFileAttributes(uint value);
    uint getFileAttributes() const;
    void setFilePermissions(uint value);
    uint getFilePermissions() const;
    void setFileDeletePathCount(uint value);
    // Returns 0 for an unbound view as well as for a stored count of 0.
    uint getFileDeletePathCount() const;
    void setSourceTrashed(bool value);
    bool isSourceTrashed() const;
    void setTargetTrashed(bool value);
    // Independent of isSourceTrashed(): both may be true for the same event.
    bool isTargetTrashed() const;
    QString getFilePath() const;
    QString getFileName() const;
    QString getFileNewPath() const;
    QString getFileNewName() const;
    QDateTime getFileCreateTime() const;
    QDateTime getFileTrashTime() const;
    QByteArray getFileCreatorID() const;
    QByteArray getFileTrasherID() const;
    QString getFileDeletePath() const;
    QDateTime getTimeStamp() const;
};
