/*
 * Reads the path and name in the Space and the import path from an event of type
 * ET_ImportFileVersion, each guarded by bound().
 */
#include "events/CImportFileVersionEvent.h"

#include "events/CEvent.h"

bool CImportFileVersionEvent::accepts(const CEvent *event) const
{
    return event && event->isValid() && event->getEventType() == CEvent::ET_ImportFileVersion;
}

QString CImportFileVersionEvent::getFilePath() const
{
    return bound() ? c->getString(CEvent::AK_FilePath) : QString();
}

QString CImportFileVersionEvent::getFileName() const
{
    return bound() ? c->getString(CEvent::AK_FileName) : QString();
}

QString CImportFileVersionEvent::getImportPathAndName() const
{
    // A separate attribute from AK_FilePath and AK_FileName; the three are not combined or
    // compared here.
    return bound() ? c->getString(CEvent::AK_ImportPathAndName) : QString();
}
