/*
 * Typed view of a file-created event in which size and modify time can be written, while the path,
 * name and flags can only be read.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10009.
class CFSFileCreatedEvent : public ClassWrapper<CEvent>
{
public:
    explicit CFSFileCreatedEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFileSize(quint64 value);
    // Returns 0 when the view is not bound.
    quint64 getFileSize() const;
    void setFileModifyTime(const QDateTime &value);
    QDateTime getFileModifyTime() const;
    bool isDirectory() const;
    bool isForce() const;
    QString getFilePath() const;
    QString getFileName() const;
};
