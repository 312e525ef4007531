/*
 * Keeps the folder identities seen by earlier scans in one process-wide table, per scope and path,
 * behind a single mutex.
 */
#include "sync/CFolderIdentities.h"

#include <QMutexLocker>
#include <QSet>

namespace {

bool isAtOrBelowOneOf(const QSet<QString> &folders, const QString &key)
{
    // Tries the key and then each parent: "a/b/c", "a/b", "a". Cutting at slashes keeps "ab" from
    // counting as below "a".
    for (int end = key.size(); end > 0; end = key.lastIndexOf(QLatin1Char('/'), end - 1)) {
        if (folders.contains(key.left(end)))
            return true;
    }
    return false;
}

} // namespace

QByteArray CFolderIdentities::Identity::pairingKey() const
{
    // Device 8 and inode 12 without a generation give "i8:12:".
    return "i" + QByteArray::number(device) + ':' + QByteArray::number(inode) + ':' + generation;
}

QMutex CFolderIdentities::s_Mutex;
QHash<QString, CFolderIdentities::Map> CFolderIdentities::s_Scopes;

CFolderIdentities::Identity CFolderIdentities::recall(const QString &scope, const QString &key)
{
    QMutexLocker lock(&s_Mutex);
    const auto found = s_Scopes.constFind(scope);
    // An unknown scope or key gives a default Identity, whose inode 0 makes it invalid.
    return found == s_Scopes.cend() ? Identity() : found->value(key);
}

CFolderIdentities::Map CFolderIdentities::recallAll(const QString &scope)
{
    QMutexLocker lock(&s_Mutex);
    return s_Scopes.value(scope);
}

void CFolderIdentities::update(const QString &scope, const QStringList &missing, const Map &seen)
{
    QMutexLocker lock(&s_Mutex);
    auto found = s_Scopes.find(scope);
    if (found != s_Scopes.end() && !missing.isEmpty()) {
        const QSet<QString> gone(missing.cbegin(), missing.cend());
        for (auto it = found->begin(); it != found->end();) {
            if (isAtOrBelowOneOf(gone, it.key()))
                it = found->erase(it);
            else
                ++it;
        }
    }
    // Leaves before the operator[] below, which would create an entry for an unknown scope.
    if (seen.isEmpty())
        return;
    Map &known = s_Scopes[scope];
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        known.insert(it.key(), it.value());
}
