#include "sync/CFolderIdentities.h"

#include <QMutexLocker>

QMutex CFolderIdentities::s_Mutex;
QHash<QString, CFolderIdentities::Map> CFolderIdentities::s_Scopes;

CFolderIdentities::Identity CFolderIdentities::recall(const QString &scope, const QString &key)
{
    QMutexLocker lock(&s_Mutex);
    const auto found = s_Scopes.constFind(scope);
    return found == s_Scopes.cend() ? Identity() : found->value(key);
}

void CFolderIdentities::merge(const QString &scope, const Map &seen)
{
    if (seen.isEmpty())
        return;
    QMutexLocker lock(&s_Mutex);
    Map &known = s_Scopes[scope];
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        known.insert(it.key(), it.value());
}
