/*
 * Edits the inherited Apache arguments so that worker processes serve the requests.
 */
#include "CBenchApacheServer.h"

QStringList CBenchApacheServer::prepare()
{
    QStringList arguments = CApacheDavServer::prepare();
    const int single = arguments.indexOf(QStringLiteral("-X"));
    // indexOf gives -1 without "-X"; the list then stays unchanged.
    if (single >= 0)
        arguments.replace(single, QStringLiteral("-DNO_DETACH"));
    return arguments;
}
