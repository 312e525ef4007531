#pragma once

#include <QString>

#include "misc/CPath.h"

// Names that come from outside (message ids of a log page, blob names from
// other members' events) become file names and URL path segments only in the
// global-id form: 30 to 32 letters and digits. CGlobalIDGenerator writes 32
// digits and upper-case letters; other writers use 30 and more, some in
// lower case.
bool isGlobalIDName(const QString &name);

// <folder>/<name> for a name of the global-id form that stays inside the
// folder; the empty path otherwise.
CPath globalIDFilePath(const CPath &folder, const QString &name);
