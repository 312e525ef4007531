/*
 * Keeps the one process-wide pointer to the registration client, which install sets and current
 * reads from any thread.
 */
#include "core/ICoreRegServer.h"

#include <QSharedPointer>
#include <atomic>

#include "RegServerCom/CInvitationMessage.h"

namespace {
// Not owned: install replaces the pointer without deleting the old object.
std::atomic<ICoreRegServer *> s_RegServer { nullptr };
}

ICoreRegServer *ICoreRegServer::current()
{
    // Pairs with the release store in install, so the object's earlier writes are visible to the
    // reader.
    return s_RegServer.load(std::memory_order_acquire);
}

void ICoreRegServer::install(ICoreRegServer *regServer)
{
    s_RegServer.store(regServer, std::memory_order_release);
}

bool ICoreRegServer::addInvitationJob(const QSharedPointer<CInvitationMessage> &job)
{
    // The cast picks the base-message overload; without it this function would call itself
    // endlessly.
    return addInvitationJob(qSharedPointerCast<CRegServerMessage>(job));
}

QString ICoreRegServer::currentUserName()
{
    ICoreRegServer *regServer = current();
    return regServer ? regServer->getUserName() : QString();
}
