/*
 * Clears a step's former findings so that a new run starts unjudged.
 */
#include "transfer/CWebDavTestResult.h"

void CWebDavTestResult::reset()
{
    status = -1;
    succeeded = false;
    attributes.clear();
    data.clear();
}
