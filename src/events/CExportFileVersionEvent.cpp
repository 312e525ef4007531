/*
 * Reads the version ID and the export path from an event of type ET_ExportFileVersion, and gives
 * empty values while bound() is false.
 */
#include "events/CExportFileVersionEvent.h"

#include "events/CEvent.h"

bool CExportFileVersionEvent::accepts(const CEvent *event) const
{
    // The null test must come first, or isValid() would be called through a null pointer.
    return event && event->isValid() && event->getEventType() == CEvent::ET_ExportFileVersion;
}

QByteArray CExportFileVersionEvent::getVersionGlobalID() const
{
    return bound() ? c->getByteArray(CEvent::AK_VersionGlobalID) : QByteArray();
}

QString CExportFileVersionEvent::getExportPathAndName() const
{
    return bound() ? c->getString(CEvent::AK_ExportPathAndName) : QString();
}
