/*
 * Hands a trigger to the calling thread's connection while a transaction is open there, and
 * otherwise deletes it.
 */
#include "db/CDBCommitTrigger.h"

#include "db/CDBConnection.h"

bool CDBCommitTrigger::addToTransaction(CDBCommitTrigger *trigger)
{
    if (!trigger)
        return false;
    CDBConnection *connection = CDBConnection::current();
    if (trigger->isValid() && connection && connection->getTransactionLevel() > 0)
        return connection->addCommitTrigger(trigger);
    delete trigger;
    return false;
}
