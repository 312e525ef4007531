#pragma once

#include "events/CValueMap.h"

// A keyed value store over a key enumeration. The base accepts every value;
// a derived class narrows isValidValue to the value classes its keys take.
template <typename Key>
class CValueStore : public CValueMap
{
public:
    CValueStore() = default;
    CValueStore(const CValueStore &) = default;
    CValueStore &operator=(const CValueStore &) = default;
    virtual ~CValueStore() { clear(); }

    virtual bool isValidValue(Key key, int variantType) const { return true; }

    // The stored value, or an invalid QVariant when the key is absent.
    QVariant value(Key key) const { return CValueMap::value(int(key)); }
    // Stores or replaces without any check.
    void setValue(Key key, const QVariant &value) { insert(int(key), value); }
};
