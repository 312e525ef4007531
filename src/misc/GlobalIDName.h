#pragma once

#include <QByteArray>
#include <QString>

#include "misc/CPath.h"

// Names that come from outside (message ids of a log page, blob names from
// other members' events) become file names and URL path segments only in the
// global-id form: 30 to 32 letters and digits. CGlobalIDGenerator writes 32
// digits and upper-case letters; other writers use 30 and more, some in
// lower case.
bool isGlobalIDName(const QString &name);

// The one form of a global id in paths, rows and comparisons: upper case.
// Ids that differ only in letter case are the same id. Ids of any other form
// come back unchanged (they are refused where they would be used).
QByteArray canonicalGlobalID(const QByteArray &id);
QString canonicalGlobalID(const QString &id);
bool sameGlobalID(const QByteArray &a, const QByteArray &b);

// <folder>/<name> for a name of the global-id form that stays inside the
// folder; the empty path otherwise.
CPath globalIDFilePath(const CPath &folder, const QString &name);
