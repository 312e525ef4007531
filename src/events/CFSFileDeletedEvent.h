/*
 * Read-only view of a file-deleted event: accepts() sets which events qualify, and the getters
 * return defaults when bound() fails.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10012.
class CFSFileDeletedEvent : public ClassWrapper<CEvent>
{
public:
    explicit CFSFileDeletedEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    bool isDirectory() const;
    QString getFilePath() const;
    QString getFileName() const;
};
