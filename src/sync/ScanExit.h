#pragma once

#include "threading/logging/CContext.h"

// Every step of the scanner ends here, with a context label naming the place of the exit.
#define SCAN_EXIT(status)               \
    do {                                \
        ZQ_CONTEXT();                   \
        return exitProcessing(status);  \
    } while (false)
