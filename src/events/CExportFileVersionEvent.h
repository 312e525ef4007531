/*
 * Read-only typed access to an export event: accepts() says which events fit, and both getters
 * depend on bound().
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10008.
class CExportFileVersionEvent : public ClassWrapper<CEvent>
{
public:
    explicit CExportFileVersionEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    QByteArray getVersionGlobalID() const;
    QString getExportPathAndName() const;
};
