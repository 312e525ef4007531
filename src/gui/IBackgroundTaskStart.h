#pragma once

// What the tray needs of the start-up object: at autostart the background
// tasks wait for the configured delay, and opening the main window from the
// tray starts them at once.
class IBackgroundTaskStart
{
public:
    virtual ~IBackgroundTaskStart() = default;

    // Started with "autostart" and the tasks still wait for the delay.
    virtual bool waitsForAutostartDelay() const = 0;
    // Starts the tasks on the next turn of the event loop.
    virtual void startBackgroundTasksEarly() = 0;
};
