#pragma once

#include <QString>

// The record of one delayed path: whether it is a folder, a text (kept
// empty) and the union of the delay bits reported for it (0x1 locked or in
// use, 0x2 in progress, 0x4 delayed). A record exists while its bits are not 0.
struct CFileModelDelayInfo
{
    bool isDir = false;
    QString text;
    int delayType = 0;
};
