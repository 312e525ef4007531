/*
 * Declares the view for a single file version's unpurge event, with a setter and a getter for each
 * of its two ids.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10003.
class CUnPurgeFileVersionEvent : public ClassWrapper<CEvent>
{
public:
    explicit CUnPurgeFileVersionEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFileGlobalID(const QByteArray &value);
    QByteArray getFileGlobalID() const;
    void setVersionGlobalID(const QByteArray &value);
    QByteArray getVersionGlobalID() const;
};
