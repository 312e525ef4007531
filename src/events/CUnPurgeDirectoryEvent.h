/*
 * Declares one view for the directory and space unpurge events, so callers use the same accessors
 * for each of them.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of types 10004, 10005, 10006.
class CUnPurgeDirectoryEvent : public ClassWrapper<CEvent>
{
public:
    explicit CUnPurgeDirectoryEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFilePath(const QString &value);
    QString getFilePath() const;
    void setFileName(const QString &value);
    QString getFileName() const;
    // Write-only in this view: the flag has no getter here.
    void setIsRecursive(bool value);
};
