#pragma once

#include <QString>

#include "events/CEvent.h"

// "type path [-> new path]" of a local file-system event, as the scanner
// tests compare them.
inline QString fsEventText(const CEvent &event)
{
    QString text = QStringLiteral("%1 %2%3")
                       .arg(int(event.getEventType()))
                       .arg(event.getString(CEvent::AK_FS_FilePath), event.getString(CEvent::AK_FS_FileName));
    if (event.getEventType() == CEvent::ET_FS_FileMoved)
        text += QStringLiteral(" -> %1%2").arg(event.getString(CEvent::AK_FS_FileNewPath),
                                               event.getString(CEvent::AK_FS_FileNewName));
    return text;
}
