#pragma once

#include <QFileDevice>
#include <QString>

#include "misc/CPath.h"

// Replaces a file as a whole: the data goes to a temporary file beside it,
// which is renamed over the target only when every byte was written. On any
// failure the old file stays as it was.
//
// Writes are unbuffered and checked one by one: Qt 5's buffered QSaveFile
// commits a file cut short by a failing write (file size limit, full disk)
// and reports success.
class CAtomicFile
{
public:
    // permissions: applied to the new file (0 keeps Qt's default).
    static bool write(const CPath &path, const QByteArray &data, QFileDevice::Permissions permissions,
                      QString *errorText = nullptr);
    static bool write(const CPath &path, const char *data, qint64 length, QFileDevice::Permissions permissions,
                      QString *errorText = nullptr);
};
