#pragma once

#include <QObject>
#include <QString>

#include "kernel/CKernel.h"

// Runs one transfer operation synchronously on the calling task thread.
// So far only the comparison of log positions lives here; the operations
// come with the transfer tasks.
class CHostTransfer : public QObject, public CKernel
{
    Q_OBJECT

public:
    // True when the reply's position lies before the Space's position. Both
    // are "page_offset" texts (an optional ":length" plays no part); an empty
    // text is the start of the log. A text that is no position compares as
    // false, with an assertion.
    static bool isLogPositionLess(const QString &spacePosition, const QString &replyPosition);
};
