#pragma once

#include <QMetaType>
#include <QString>

class QDebug;

// The result of one HTTP request: the network error (99 when there was no
// reply), the HTTP status (0 without a reply), the verb and the error text.
// A copyable value. The HTTP layer names it CHTTPImpl::CStatus; the results
// of the core (ATransfer) carry it, so it lives here.
struct CHttpRequestStatus
{
    // The network error of a request that got no reply at all.
    static constexpr int NoReplyError = 99;

    int networkError = NoReplyError;
    int httpStatus = 0;
    QString method;
    QString errorText;
};

// Registered under the name the HTTP layer gives it.
template <>
struct QMetaTypeId<CHttpRequestStatus>
{
    enum { Defined = 1 };
    static int qt_metatype_id()
    {
        static QBasicAtomicInt metatypeId = Q_BASIC_ATOMIC_INITIALIZER(0);
        if (const int id = metatypeId.loadAcquire())
            return id;
        const int newId = qRegisterMetaType<CHttpRequestStatus>(
            "CHTTPImpl::CStatus", reinterpret_cast<CHttpRequestStatus *>(quintptr(-1)));
        metatypeId.storeRelease(newId);
        return newId;
    }
};

// "Status(<network error name>, <HTTP status>)".
QDebug operator<<(QDebug debug, const CHttpRequestStatus &status);
