/*
 * Typed view of a file move event. Only the delete path count and the two trashed flags can be
 * written; the file's ID, paths, names, times and trasher are read only.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 8.
class CMoveFileEvent : public ClassWrapper<CEvent>
{
public:
    explicit CMoveFileEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFileDeletePathCount(uint value);
    uint getFileDeletePathCount() const;
    void setSourceTrashed(bool value);
    bool isSourceTrashed() const;
    void setTargetTrashed(bool value);
    bool isTargetTrashed() const;
    QString getFileNewPath() const;
    QString getFileNewName() const;
    QByteArray getFileGlobalID() const;
    QDateTime getFileTrashTime() const;
    QByteArray getFileTrasherID() const;
    // Empty when the view is not bound, whatever getFileDeletePathCount() was last given.
    QString getFileDeletePath() const;
    QDateTime getTimeStamp() const;
    QString getLocalPath() const;
    QString getLocalName() const;
};
