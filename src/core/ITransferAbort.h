#pragma once

// A running transfer that the history can end (the user cancels it).
// abort() is called on the thread the transfer's object lives in.
class ITransferAbort
{
public:
    virtual ~ITransferAbort() = default;
    virtual void abort() = 0;
};
