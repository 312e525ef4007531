#pragma once

#include <QString>

struct QMetaObject;

// Readable texts of stored enumeration and flag values, "Class::Enum (Name)":
// the names come from the enumerations the classes register with their
// meta-objects, and a value without a name shows as its number. The console
// shows them beside raw column values; the Space code writes the phase texts
// into its log lines. Stateless; any thread.

// The text of value for the enumeration enumName of meta. With flagNames the
// names of its set flags are joined with "|" in their declared order (bits
// that no flag names are left out); otherwise the first name of the value.
QString formatMetaEnum(const QMetaObject &meta, const char *enumName, int value, bool flagNames);

QString formatSpacePhase(int value);
QString formatSpacePhaseOptions(int value);
QString formatSpaceEnum(const char *enumName, int value, bool flagNames);
QString formatUserStatus(int value);
QString formatAddressFlags(int value);
QString formatServerFlags(int value);
QString formatHistoryOrigin(int value);
QString formatPublishPhase(int value);
