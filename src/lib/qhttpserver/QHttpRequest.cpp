/*
 * Creates a request without a QObject parent, starting from a default URL.
 */
#include "lib/qhttpserver/QHttpRequest.h"

#include "lib/qhttpserver/QHttpConnection.h"

QHttpRequest::QHttpRequest(QHttpConnection *connection)
    : QObject(nullptr)
    , m_Connection(connection)
    , m_Url(QStringLiteral("http://localhost/"))
{
}
