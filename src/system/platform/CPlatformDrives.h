#pragma once

#include <QStringList>

// The drive roots of the machine in drive form ("F:/"). Linux roots have no
// drive designator, so the list is empty there; tests list their own roots
// to exercise the search for a Space that moved to another drive.
class CPlatformDrives
{
public:
    static QStringList driveRoots();
    // Test seam: the roots driveRoots() answers until reset.
    static void setTestDriveRoots(const QStringList &roots);
    static void resetTestDriveRoots();
};
