#pragma once

#include <QtGlobal>

// Writes the account backup file: the Spaces, the servers and the members of
// the registration, encrypted for the registered user. The file itself comes
// with the life cycle of the Spaces and servers; until then a request is
// logged and reported as not written.
class CBackup
{
public:
    // reuseFile: overwrite the file written earlier in this run of the
    // program instead of starting a new one. True when a file was written.
    bool backupSpacesAndServers(bool reuseFile);
};
