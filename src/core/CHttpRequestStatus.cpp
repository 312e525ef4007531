/*
 * Prints a request status for the log, with the network error as its enum key or, where the enum
 * has none, as a number; error 0 with HTTP 200 gives "Status(NoError, 200)".
 */
#include "core/CHttpRequestStatus.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkReply>

QDebug operator<<(QDebug debug, const CHttpRequestStatus &status)
{
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = errors.valueToKey(status.networkError);
    QDebugStateSaver saver(debug);
    debug.nospace().noquote() << "Status(" << (name ? QString::fromLatin1(name) : QString::number(status.networkError))
                              << ", " << status.httpStatus << ")";
    return debug;
}
