#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSharedPointer>
#include <QString>

#include "core/CGlobal.h"
#include "core/CServer.h"
#include "core/CServerIterator.h"
#include "core/CServerUnlocker.h"
#include "core/CSpaceManager.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"
#include "transfer/CTransferUrl.h"

// What the personal-server and WebDAV server access dialogs share. Every
// record is locked only while it is looked at.
namespace ServerAccessDialogSupport {

const int WithoutCredentials = CTransferUrl::eAllParts & ~(CTransferUrl::eUserName | CTransferUrl::ePassword);

// Whether a record other than exceptID has exactly that name.
inline bool isServerNameUsed(const QString &name, quint32 exceptID)
{
    CServerIterator servers = sSpaceManager()->getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        CServerUnlocker unlocker(server);
        if (server->getID() != exceptID && server->getServerName() == name)
            return true;
    }
    return false;
}

// The name of a record other than exceptID that reaches the same server
// (the URL apart from user name and password); empty when there is none.
inline QString sameServerName(const CTransferUrl &url, quint32 exceptID)
{
    CServerIterator servers = sSpaceManager()->getServerIterator(false);
    QSharedPointer<CServer> server;
    while (servers.next(server)) {
        CServerUnlocker unlocker(server);
        if (server->getID() != exceptID
            && server->getServerURL().asString(WithoutCredentials) == url.asString(WithoutCredentials))
            return server->getServerName();
    }
    return QString();
}

// default-server becomes the record's name; nothing when it is gone.
inline void makeDefaultServer(quint32 serverID)
{
    const QSharedPointer<CServer> server = sSpaceManager()->getServer(serverID, __FILE__, __LINE__);
    if (!server)
        return;
    CServerUnlocker unlocker(server);
    sSettings()->setSetting(SettingID::DefaultServer, server->getServerName());
}

// Stores a tested access: the record serverID takes the URL (its members
// told), or, for 0, a record is made and serverID names it. False when the
// record is gone or could not be written.
inline bool storeServer(quint32 &serverID, const QString &name, const CTransferUrl &url, int logPageSize)
{
    if (serverID == 0) {
        quint32 created = 0;
        if (!sSpaceManager()->createServer(created, name, url, logPageSize))
            return false;
        serverID = created;
        return true;
    }
    const QSharedPointer<CServer> server = sSpaceManager()->getServer(serverID, __FILE__, __LINE__);
    if (!server) {
        ZQ_CRITICAL << "error no server access key file" << serverID;
        return false;
    }
    CServerUnlocker unlocker(server);
    return server->setServerParameters(server->getServerName(), url, true);
}

// Why the form cannot be tested, shown in the info strip with the error
// icon. The fields keep what was typed.
inline void showInputProblem(QWidget *strip, QLabel *icon, const QPixmap &errorPixmap, QLabel *text,
                             const QString &problem)
{
    strip->show();
    icon->setPixmap(errorPixmap);
    text->setText(problem);
}

// One more progress dot: from one to 21, then one again.
inline void growProgressDots(QLabel *label)
{
    const int maxDotsBeforeRestart = 20;
    label->show();
    const QString dots = label->text();
    label->setText(dots.size() <= maxDotsBeforeRestart ? dots + QLatin1Char('.') : QStringLiteral("."));
}

// After the server record was stored: "Make Default" may be ticked and the
// close button, the default, takes the place of the test button.
inline void showStoredState(QCheckBox *makeDefault, QPushButton *next, QPushButton *close)
{
    makeDefault->setEnabled(true);
    next->hide();
    close->show();
    close->setEnabled(true);
    close->setDefault(true);
    close->setAutoDefault(true);
    close->setFocus();
}

} // namespace ServerAccessDialogSupport
