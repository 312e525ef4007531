#pragma once

#include <QVariant>

#include "events/CEventAttribute.h"

// Which value class each attribute key takes, and how a value is classified
// for the binary event form.

// The declared type of a key; AT_Unknown for every value that is not a key.
CEventAttribute::AttributeType attributeTypeOfKey(quint32 key);

// Whether a value of the given QVariant type may be stored under the key.
// Lists of unsigned numbers are named by QVariant::UInt and lists of byte
// arrays by QVariant::ByteArray, the type their setters pass.
bool isValueTypeOfKey(quint32 key, int variantType);

// Whether a value counts as empty for a declared type; empty values are not
// written. Booleans are never empty.
bool isEmptyAttributeValue(CEventAttribute::AttributeType declaredType, const QVariant &value);

// The type tag a free-standing value takes (the nested value of a
// CMetaData); AT_Unknown for a class the format cannot carry.
CEventAttribute::AttributeType attributeTypeOfValue(const QVariant &value);

// The length class of a number or length: 0 below 256, 1 up to 65535, 2 above.
inline int lengthClassOf(quint64 value)
{
    return value < 256 ? 0 : (value <= 65535 ? 1 : 2);
}
