#pragma once

#include "threading/logging/CContext.h"

// Ends a step of CFSDBOperations (or a class derived from it) through
// exitProcessing, with the place of the exit as the context label of the
// log lines written meanwhile. Returns from the calling function.
#define FSDB_EXIT(status)                    \
    do {                                     \
        ZQ_CONTEXT();                        \
        return exitProcessing(status);       \
    } while (false)

// Ends the step with Error, and an assertion, when the operations were made
// without a Space.
#define FSDB_REQUIRE_SPACE()       \
    do {                           \
        if (!m_Space) {            \
            ZQ_ASSERT(m_Space);    \
            FSDB_EXIT(Error);      \
        }                          \
    } while (false)
