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
