/*
 * Typed view of a file-modified event that adds two file system IDs to the size and modify time it
 * can write; path, name and flags are read only.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10010.
class CFSFileModifiedEvent : public ClassWrapper<CEvent>
{
public:
    explicit CFSFileModifiedEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFSID(quint64 value);
    // Neither this ID nor the one from setFSID() can be read back through this class.
    void setNewFSID(quint64 value);
    void setFileSize(quint64 value);
    quint64 getFileSize() const;
    void setFileModifyTime(const QDateTime &value);
    QDateTime getFileModifyTime() const;
    bool isDirectory() const;
    bool isForce() const;
    QString getFilePath() const;
    QString getFileName() const;
};
