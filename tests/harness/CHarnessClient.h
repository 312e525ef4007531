#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "../core/CFakeCoreServices.h"
#include "db/CDBSettingsStore.h"
#include "db/IDBStartHooks.h"
#include "kernel/ICurrentLogin.h"

class CFile;
class CSpace;

// The core of one client without GUI, for the two-client tests and the
// transfer benchmark: its own data folder (the process's HOME), the real
// task framework, watcher, scanner, archiver, synchroniser and transfer
// tasks, the network online. It reads one command a line on its standard
// input and answers on its standard output, one line each, "ok ..." or
// "error ...":
//   create <name> <server url>     a Space on a WebDAV server; answers
//                                  "ok <id> <space url> <key> <global id>"
//   invite <space id> <user>       the user may join with every right
//   join <name> <url> <key> <global id> <creator>
//                                  answers "ok <id>"
//   sync                           the log poller and the transfer-out task
//                                  of every Space, as the sync action does
//   status                         "ok <id>:<phase>:<root> ..."
//   offline, online                the network state: offline, nothing
//                                  is sent or fetched, changes wait;
//                                  online then syncs at once, as the
//                                  program's action going online does
//   owner <space id>               "ok <member id>" of the Space's owner,
//                                  0 until its own joining came back from
//                                  its log (invitations wait for it)
//   pending <space id>             "ok <files> <queued> <outgoing>": the
//                                  Space's files, its rows still waiting
//                                  in the event and transfer tables, and
//                                  of those the outgoing ones (archiver
//                                  queues, events and uploads to send)
//   login                          "ok <login state> <device id> <user>"
//   notifications                  "ok <type> ...": the notification types
//                                  shown so far
//   quit                           stops the tasks and ends the process
//
// By default the registration server is a double. With useRegServer the
// instance runs the real registration-server client instead, logged in at
// the given (test) registration server with its background tasks running;
// the device id then comes from that server. "invite" then queues the
// invitation through the invite dialog, reached by the window's action
// (answers "ok <member id>", or "error" and what the dialog said), and these
// commands work on the client's message box:
//   poll                           the message-box poller runs at once
//   invitations                    "ok <row id>:<global Space id>:<inviter> ..."
//                                  the received invitations
//   decline <row id>               queues the refusal, drops the invitation
//   accept <row id>                joins its Space; "ok <space id>"
//   email <address>                changes the registration e-mail address;
//                                  "ok -1" changed, "ok 0" pending
//   account                        "ok <e-mail> <pending e-mail or -> <0|1>"
//                                  the last the pending address's notice
//   contact <user> <e-mail>        an address-book entry without server
class CHarnessClient : public QObject, public IDBStartHooks, public ICurrentLogin
{
    Q_OBJECT

public:
    CHarnessClient(const QString &userName, quint32 deviceID);
    ~CHarnessClient() override;

    // The registration server the real client logs in at.
    struct RegServerLogin
    {
        QString name;
        QString url;
        // Items "name=hex" of reg-server-key-fingerprints.
        QString keyFingerprints;
        QString password;
    };
    void useRegServer(const RegServerLogin &login);

    // Sets up the services as the start-up does; false when one fails.
    bool start();

    // IDBStartHooks
    void showStartupMessage(const QString &) override {}
    bool convertData(int) override { return true; }
    bool removeSpaceDecorations() override { return true; }
    bool importLastBackup() override { return false; }
    // ICurrentLogin
    quint32 getDeviceID() const override { return m_DeviceID; }
    QString getDistributor() const override { return QString(); }

private slots:
    void onInput();

private:
    QString run(const QStringList &words);
    QString runMemberCommand(const QStringList &words);
    QString create(const QStringList &words);
    QString invite(const QStringList &words);
    QString join(const QStringList &words);
    static void forEachSpace(const std::function<void(CSpace &)> &action);
    QString sync();
    QString setOnline(bool online);
    QString status();
    QString owner(quint32 spaceID);
    QString pending(quint32 spaceID);
    QString login();
    void quit();

    // With the real registration-server client (CHarnessClientMembers.cpp).
    bool usesRegServer() const;
    QString queueInvitation(quint32 spaceID, const QString &userName);
    QString addContact(const QString &userName, const QString &email);
    QString invitations();
    QString decline(quint32 rowID);
    QString accept(quint32 rowID);
    QString poll();
    QString notifications();
    QString changeEmail(const QString &address);
    QString account();

    static constexpr quint32 AllRights = 0x7FF;

    // The login's data and the Spaces, with the double or the real client.
    bool startWithDouble();
    bool startWithRegServer();
    ICoreRegServer *regServer();

    const QString m_UserName;
    const quint32 m_DeviceID;
    CFakeRegServer m_RegServer;
    std::unique_ptr<RegServerLogin> m_RealLogin;
    CDBSettingsStore m_DBSettings;
    std::unique_ptr<QSocketNotifier> m_Input;
    QByteArray m_Pending;
};
