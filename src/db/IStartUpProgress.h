#pragma once

#include <QString>

// Receives the progress texts of the database start ("Checking Database %1%",
// "Updating Database %1%"). The start-up object implements it.
class IStartUpProgress
{
public:
    virtual ~IStartUpProgress() = default;
    virtual void showStartupMessage(const QString &message) = 0;
};
