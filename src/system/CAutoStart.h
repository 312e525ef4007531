#pragma once

#include <QString>

#include "misc/CPath.h"

// Starts the program at log-on with the argument "autostart", through an
// entry "<name>.desktop" in the user's autostart folder whose program is this
// executable. Only entries that point exactly at this executable count as
// ours; nothing else in the folder is touched.
class CAutoStart
{
public:
    // Whether an entry for this program exists; name receives its base name.
    // Further entries of this program are deleted.
    static bool isActive(QString &name);
    // Makes sure an entry exists, creating "<name>.desktop" when none does.
    static bool add(QString &name);
    // Deletes this program's entry, if any.
    static bool remove(QString &name);

    static QString entrySuffix() { return QStringLiteral(".desktop"); }

private:
    static QString executablePath();
    static CPath startupFolder();
};
