#pragma once

#include "threading/logging/CLogStream.h"

// Base of the views embedded in a record: a pointer to the viewed record and
// the test whether a record is of a kind the view understands. A view lives
// inside its record and is never copied on its own.
template <typename T>
class ClassWrapper
{
public:
    explicit ClassWrapper(T *record) : c(record) {}
    virtual ~ClassWrapper() = default;
    ClassWrapper(const ClassWrapper &) = delete;
    ClassWrapper &operator=(const ClassWrapper &) = delete;

    virtual bool accepts(const T *record) const { return record != nullptr; }
    // Hooks around binding; no view uses them.
    virtual void attached() {}
    virtual void detached() {}

protected:
    // Every accessor tests this first: an unbound view reads empty values and
    // writes nothing.
    bool bound() const
    {
        ZQ_ASSERT(c);
        return c != nullptr;
    }

    T *c;
};
