#pragma once

#include "db/IDBStartHooks.h"

// The core's part of the database start: the account backup import after
// the database was made anew, and the progress texts in the log. The
// start-up object derives from it and adds the data conversions and the
// removal of the Space folder decorations, and may show the texts.
class CDBStartHooks : public IDBStartHooks
{
public:
    void showStartupMessage(const QString &message) override;
    bool importLastBackup() override;
};
