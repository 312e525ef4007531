#include "transfer/CNetworkManagerRegistry.h"

#include "transfer/CProxyCredentials.h"

#include <QHash>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QThread>

namespace {

struct Registry
{
    QMutex mutex;
    QHash<QThread *, QNetworkAccessManager *> managers;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// A finished thread's manager goes with it: its replies can no longer be
// delivered, and a later thread at the same address must not inherit it.
void forgetThread(QThread *thread)
{
    QNetworkAccessManager *manager = nullptr;
    {
        QMutexLocker locker(&registry().mutex);
        manager = registry().managers.take(thread);
    }
    delete manager;
}

} // namespace

QNetworkAccessManager *CNetworkManagerRegistry::forCurrentThread()
{
    QThread *thread = QThread::currentThread();
    QMutexLocker locker(&registry().mutex);
    QNetworkAccessManager *&manager = registry().managers[thread];
    if (!manager) {
        manager = new QNetworkAccessManager;
        new CProxyCredentials(manager);
        // finished is emitted by the ending thread itself, the manager's own.
        QObject::connect(thread, &QThread::finished, thread, [thread] { forgetThread(thread); },
                         Qt::DirectConnection);
    }
    return manager;
}

void CNetworkManagerRegistry::deleteAll()
{
    QMutexLocker locker(&registry().mutex);
    for (QNetworkAccessManager *manager : qAsConst(registry().managers))
        manager->deleteLater();
    registry().managers.clear();
}

int CNetworkManagerRegistry::count()
{
    QMutexLocker locker(&registry().mutex);
    return registry().managers.size();
}
