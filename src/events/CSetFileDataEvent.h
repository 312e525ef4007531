/*
 * Declares the view through which callers read and write the file attributes of one event, which
 * the view points to but does not own.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 11.
class CSetFileDataEvent : public ClassWrapper<CEvent>
{
public:
    explicit CSetFileDataEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    // Narrower than the base version, which takes any non-null record.
    bool accepts(const CEvent *event) const override;

    void setFileGlobalID(const QByteArray &value);
    QByteArray getFileGlobalID() const;
    void setFileAttributes(uint value);
    uint getFileAttributes() const;
    void setFilePermissions(uint value);
    uint getFilePermissions() const;
    void setLocalPath(const QString &value);
    QString getLocalPath() const;
    void setLocalName(const QString &value);
    QString getLocalName() const;
};
