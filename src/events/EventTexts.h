#pragma once

#include <QDateTime>
#include <QString>

// Log texts of the event model's numbers, "%1::%2 (%3)" with the holder
// class, the enumeration and the key (or the number when no key has it).
QString eventTypeToString(quint32 type);
QString eventOriginToString(quint32 origin);
QString attributeKeyToString(quint32 key);
QString attributeTypeToString(quint32 type);

// A flag word as "QFlags(0x1|0x2)".
QString flagsToString(quint32 flags);

// Appends the date-time as QDateTime::toString gives it with the format
// "dd.MM.yyyy hh:mm:ss:zzz" (nothing for an invalid one), without parsing
// the format for every date.
void appendEventTimeText(QString &text, const QDateTime &dateTime);
