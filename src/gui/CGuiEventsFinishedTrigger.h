#pragma once

// What runs when a GUI operation's row ended with success: opening or
// showing the files the operation restored. The progress list owns its
// triggers and deletes them whatever the result.
class CGuiEventsFinishedTrigger
{
public:
    virtual ~CGuiEventsFinishedTrigger() = default;
    virtual void execute() = 0;
};
