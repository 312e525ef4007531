#pragma once

// An action queued inside a transaction and run after the outermost commit,
// on the committing thread, with no database lock held. A rollback drops it.
class CDBCommitTrigger
{
public:
    virtual ~CDBCommitTrigger() = default;
    virtual void trigger() = 0;
    virtual bool isValid() const = 0;
    virtual bool isEqual(const CDBCommitTrigger *other) const = 0;

    // Takes ownership. Queues the trigger on the calling thread's open
    // transaction; false (and the trigger deleted) when it is invalid or no
    // transaction is open: the caller then performs the action itself.
    static bool addToTransaction(CDBCommitTrigger *trigger);
};
