/*
 * Runs the client's core as a process that a test drives through pipes: one command per line on
 * standard input, one answer line starting with "ok" or "error" on standard output. start() brings
 * up settings, database, Spaces and tasks in a fixed order, either with a built-in
 * registration-server double or, if useRegServer() was called before, with a real login. It prints
 * "ready" once commands can be taken. From then on the event loop calls onInput(), which cuts the
 * bytes into lines, and run() picks the handler. Many handlers only wake background tasks, so a
 * test watches progress with "status" and "pending".
 */
#include "CHarnessClient.h"

#include <QCoreApplication>
#include <QDir>
#include <unistd.h>

#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "core/CCreateNewSpace.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "sync/CFileSystemWatcher.h"
#include "core/CUserManager.h"
#include "cryptography/CSecureRandom.h"
#include "db/CDBConnection.h"
#include "gui/CController.h"
#include "db/CDBQuery.h"
#include "db/CDBStartSequence.h"
#include "events/EventMetaTypes.h"
#include "events/IEventCreatorSource.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGlobalIDGenerator.h"
#include "transfer/CHostTransfer.h"
#include "transfer/TransferMetaTypes.h"
#include "transfer/TransferServices.h"
#include "transfer/CServerTrustStore.h"

namespace {


} // namespace

CHarnessClient::CHarnessClient(const QString &userName, quint32 deviceID)
    : m_UserName(userName)
    , m_DeviceID(deviceID)
{
    m_RegServer.m_UserName = userName;
}

CHarnessClient::~CHarnessClient() = default;

// Call it before start(): whether m_RealLogin is set decides there which server is installed and
// which start routine runs, and setOnline() reads it again later.
void CHarnessClient::useRegServer(const RegServerLogin &login)
{
    m_RealLogin.reset(new RegServerLogin(login));
}

// Gives whichever server start() installed, so the handlers need not know if it is the double or
// the real one.
ICoreRegServer *CHarnessClient::regServer()
{
    return ICoreRegServer::current();
}

// Returns false at the first stage that fails, and "ready" is then never printed. Messages about a
// failure go to stderr, because stdout carries the answers that the test parses.
bool CHarnessClient::start()
{
    // The switch board first, on the main thread: queued signals reach it.
    CSwitchBoard::instance();
    CSwitchBoard::registerMetaTypes();
    seedSecureRandom(0);
    registerEventMetaTypes();
    // As the program's start-up: the transfer layer behind the core.
    registerTransferMetaTypes();
    installTransferServices();
    CSwitchBoard *hub = CSwitchBoard::instance();
    CIniFileSettings::setSignalHub(hub, [hub] { emit hub->doProfileChanged(); });
    // The harness arguments are no settings.
    sSettings()->load(QStringList { QCoreApplication::arguments().first() });
    // On Unix homePath() follows HOME, so clients started with different HOME directories keep
    // separate Spaces folders on one machine. mkpath() also succeeds when the folder is already
    // there from an earlier run.
    const QString home = QDir::homePath();
    QDir().mkpath(home + QStringLiteral("/spaces"));
    sSettings()->setSetting(SettingID::SpacesPath, home + QStringLiteral("/spaces"));
    sSettings()->setSetting(SettingID::PerformBackup, 0);
    IDBSettings::install(&m_DBSettings);
    // With the double, this object itself serves as the current login and m_RegServer as the
    // server. Both are in place before the database start sequence runs.
    if (m_RealLogin) {
        sSettings()->setSetting(SettingID::RegServerKeyFingerprints, m_RealLogin->keyFingerprints);
        sRegServer()->installAsCurrent();
    } else {
        ICurrentLogin::install(this);
        ICoreRegServer::install(&m_RegServer);
    }
    CDBStartSequence database(this);
    if (!database.run()) {
        fprintf(stderr, "database: %s\n", qPrintable(database.getErrorMessage()));
        return false;
    }
    if (!(m_RealLogin ? startWithRegServer() : startWithDouble()))
        return false;
    // Created last, so commands written early wait in the pipe until everything is up. The
    // notifier fires only from the event loop, which keeps "ready" ahead of the first answer.
    m_Input.reset(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read));
    connect(m_Input.get(), &QSocketNotifier::activated, this, &CHarnessClient::onInput);
    printf("ready\n");
    // A piped stdout is fully buffered; without the flush the test would wait for a line that is
    // still in this process.
    fflush(stdout);
    return true;
}

bool CHarnessClient::startWithDouble()
{
    sUserManager()->loadAddressBook();
    // A history that cannot be opened ends the start before any Space is loaded.
    if (!sHistory()->initHistory())
        return false;
    sSpaceManager()->init();
    setEventCreatorSource(sSpaceManager()->getEventCreatorSource());
    sNetworkState()->setSyncState(CNetworkState::eSyncOnline);
    sTaskManager();
    // What the registration client's start does: the Spaces already
    // recorded start with the watcher, and their tasks run (the scan finds
    // what changed while the client was down).
    sSpaceManager()->start();
    sSpaceManager()->updateAllSpaceTasks();
    // The watcher decides the result: without it, changes to files would go unnoticed, so start()
    // fails instead of printing "ready".
    return sSpaceManager()->getFileSystemWatcher()->isRunning();
}

// As the program does: the stored login, else a login at the server and its
// activation check; the login starts the user's data (address book, Spaces,
// history), the background start the Spaces' watcher and tasks and the
// registration-server tasks.
bool CHarnessClient::startWithRegServer()
{
    // The server list built below appends ping.xml and upload.php directly to m_RealLogin->url, so
    // that url must end with a slash. Its section header carries m_RealLogin->name, the same name
    // that setRegServerName() selects before the login.
    CRegServer *client = sRegServer();
    QString error;
    if (!client->loadRegistrationData(error)) {
        fprintf(stderr, "registration: %s\n", qPrintable(error));
        return false;
    }
    // The ping tells the network state that the server is reachable; the
    // queued member messages wait for it. Support requests go to the
    // server's log-upload service.
    client->setRegServerList(QStringLiteral("[%1]\nreg-server-url=%2\nping-url=%2ping.xml\nlog-upload-url=%2upload.php\n")
                                 .arg(m_RealLogin->name, m_RealLogin->url)
                                 .toUtf8(), true);
    // Skipped when the stored registration data already gives a valid login, as on a restart with
    // the same home directory.
    if (client->getLoginState() != CRegServer::LoginOk) {
        client->setRegServerName(m_RealLogin->name);
        QString redirect;
        int result = client->login(m_UserName, m_RealLogin->password, QString(), redirect, error, nullptr);
        // The activation check runs only after a successful login and reuses result and error, so
        // the message below reports whichever of the two steps failed.
        if (result == 0)
            result = client->checkIfRegistrationActivated(error);
        if (result != 0) {
            fprintf(stderr, "login: %d %s\n", result, qPrintable(error));
            return false;
        }
    }
    // Checked on both paths, after a fresh login and after a stored one, because the steps below
    // rely on the user's data being loaded.
    if (!client->isStarted()) {
        fprintf(stderr, "login: not started in state %d\n", client->getLoginState());
        return false;
    }
    setEventCreatorSource(sSpaceManager()->getEventCreatorSource());
    sNetworkState()->setSyncState(CNetworkState::eSyncOnline);
    sTaskManager();
    client->setBackgroundEnabled();
    client->start();
    return true;
}

// A read may end in the middle of a line or hold several. If "sta" arrives and then "tus\nsync\n",
// the first call only stores three bytes, and the second runs "status" and then "sync". End of
// input counts as "quit", so the client does not outlive a test that closes the pipe.
void CHarnessClient::onInput()
{
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        quit();
        return;
    }
    m_Pending.append(buffer, int(count));
    int end = 0;
    while ((end = m_Pending.indexOf('\n')) >= 0) {
        // Decoded only once the line is complete; a UTF-8 character split between two reads would
        // be damaged if each piece were converted alone.
        const QString line = QString::fromUtf8(m_Pending.left(end)).trimmed();
        m_Pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        // Words are cut at spaces and there is no quoting, so no argument can contain one: "create
        // My Space URL" has four words and is refused as unknown.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Handled here and not in run(), because it has no answer line and must drop the lines
        // still pending.
        if (words.first() == QLatin1String("quit")) {
            quit();
            return;
        }
        printf("%s\n", qPrintable(run(words)));
        fflush(stdout);
    }
}

// A known command with the wrong number of words falls through to "error unknown command" where
// the count is tested; "sync", "status" and the like ignore extra words. An ID that is not a
// number reaches its handler as 0, the result of a failed toUInt().
QString CHarnessClient::run(const QStringList &words)
{
    const QString command = words.first();
    if (command == QLatin1String("create") && words.size() == 3)
        return create(words);
    if (command == QLatin1String("invite") && words.size() == 3)
        return invite(words);
    if (command == QLatin1String("join") && words.size() == 6)
        return join(words);
    if (command == QLatin1String("sync"))
        return sync();
    if (command == QLatin1String("status"))
        return status();
    if (command == QLatin1String("offline") || command == QLatin1String("online"))
        return setOnline(command == QLatin1String("online"));
    if (command == QLatin1String("owner") && words.size() == 2)
        return owner(words.at(1).toUInt());
    if (command == QLatin1String("pending") && words.size() == 2)
        return pending(words.at(1).toUInt());
    if (command == QLatin1String("login"))
        return login();
    if (command == QLatin1String("notifications"))
        return notifications();
    if (usesRegServer())
        return runMemberCommand(words);
    return QStringLiteral("error unknown command");
}

// Reached only when usesRegServer() holds, so with the double a command such as "poll" is answered
// as unknown.
QString CHarnessClient::runMemberCommand(const QStringList &words)
{
    const QString command = words.first();
    if (command == QLatin1String("poll"))
        return poll();
    if (command == QLatin1String("invitations"))
        return invitations();
    if (command == QLatin1String("decline") && words.size() == 2)
        return decline(words.at(1).toUInt());
    if (command == QLatin1String("accept") && words.size() == 2)
        return accept(words.at(1).toUInt());
    if (command == QLatin1String("email") && words.size() == 2)
        return changeEmail(words.at(1));
    if (command == QLatin1String("contact") && words.size() == 3)
        return addContact(words.at(1), words.at(2));
    if (command == QLatin1String("account"))
        return account();
    return QStringLiteral("error unknown command");
}

QString CHarnessClient::create(const QStringList &words)
{
    // The wizard's creation, without its pages: a server record for the
    // server, then the request on the Spaces folder.
    const QString name = words.at(1);
    const CTransferUrl server(words.at(2));
    CServerTrustStore::acceptPlainHttp(server.getUrl());
    quint32 serverID = 0;
    if (!sSpaceManager()->createServer(serverID, QStringLiteral("server-") + name, server, 2000))
        return QStringLiteral("error no server record");
    CController controller;
    controller.setSpaceRequest(name, sSettings()->getSpacesPath(), serverID, false, -1, false);
    // The call returns no result; success and error text are read from the controller afterwards.
    controller.createSpaceOnServer(false);
    if (!controller.lastCreationSucceeded())
        return QStringLiteral("error ") + controller.lastCreationError();
    // The controller does not hand back the new Space's ID, so the Space is found by its root
    // folder, the Spaces path plus the name.
    const CPath root = sSettings()->getSpacesPath() + CPath(name);
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        if (space->getSpaceRoot() != root)
            continue;
        // The three texts go into one arg() call, which fills them in a single pass. Chained calls
        // would take a "%3" inside the URL for a placeholder.
        const QString answer = QStringLiteral("ok %1 %2 %3 %4")
                                   .arg(space->getSpaceID())
                                   .arg(space->getSpaceURLString(), space->getSpaceKeyText(),
                                        QString::fromLatin1(space->getGlobalID()));
        // Leaving the loop early means releasing the Space here, after its values have been copied
        // into the answer.
        space->unlock();
        return answer;
    }
    return QStringLiteral("error the new Space is not listed");
}

QString CHarnessClient::invite(const QStringList &words)
{
    // With a registration server the invitation is queued for delivery; with the double it is only
    // recorded locally, and the test carries the access data to the other client through "join".
    if (usesRegServer())
        return queueInvitation(words.at(1).toUInt(), words.at(2));
    quint32 userID = 0;
    if (!sUserManager()->inviteUser(words.at(1).toUInt(), words.at(2), regServer()->getRegServerName(), QString(),
                                    QDateTime::currentDateTimeUtc(), true, AllRights, 0, &userID))
        return QStringLiteral("error the invitation was not recorded");
    return QStringLiteral("ok %1").arg(userID);
}

// Takes the access data in the order create() prints it. If "create docs URL" answered "ok 7 URL
// KEY GID", the other client is sent "join docs URL KEY GID CREATOR", leaving out the 7, which is
// an ID of the creating client. The joiner picks its own ID and returns it.
QString CHarnessClient::join(const QStringList &words)
{
    CSpaceAccessData data;
    data.m_SpaceURL = CTransferUrl(words.at(2));
    CServerTrustStore::acceptPlainHttp(data.m_SpaceURL.getUrl());
    data.m_GlobalSpaceID = words.at(4).toLatin1();
    data.m_FolderName = words.at(1);
    data.m_OriginalName = words.at(1);
    data.m_SpaceKey = words.at(3);
    data.m_SpaceRights = int(AllRights);
    data.m_CreationTime = QDateTime::currentDateTimeUtc();
    data.m_CreatorUserName = words.at(5);
    // Taken from this client's own server, so creator and joiner have to share one registration
    // server name.
    data.m_CreatorRegServer = regServer()->getRegServerName();
    CCreateNewSpace joiner;
    quint32 spaceID = 0;
    if (!joiner.createNewSpace(data, CUserProfile(), false, false, false, false, CPath(), false, spaceID))
        return QStringLiteral("error ") + joiner.getErrorMessage();
    return QStringLiteral("ok %1").arg(spaceID);
}

void CHarnessClient::forEachSpace(const std::function<void(CSpace &)> &action)
{
    for (quint32 spaceID : sSpaceManager()->getSpaceIDs()) {
        // A Space can disappear after the IDs were listed; the lookup then gives null and it is
        // passed over.
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (space)
            action(*space);
    }
}

// "ok" means the tasks were woken, not that they have finished.
QString CHarnessClient::sync()
{
    forEachSpace([](CSpace &space) {
        space.triggerLogPoller();
        space.triggerTransferOut();
    });
    return QStringLiteral("ok");
}

// As the program's action: the sync state, then, going online, a sync of
// every Space at once (the registration client's sync; the double's does
// nothing, so its Space tasks are woken here as the real one wakes them).
// Without it the tasks that held their work while offline wait out their
// hold before they look again.
QString CHarnessClient::setOnline(bool online)
{
    // Set before the tasks are woken, so that they find the new state when they look.
    sNetworkState()->setSyncState(online ? CNetworkState::eSyncOnline : CNetworkState::eSyncOffline);
    if (!online)
        return QStringLiteral("ok");
    if (m_RealLogin) {
        regServer()->syncNow();
        return QStringLiteral("ok");
    }
    forEachSpace([](CSpace &space) {
        space.triggerLogPoller();
        space.triggerDownloader();
        space.triggerMessageBuilder();
        space.triggerTransferOut();
    });
    return QStringLiteral("ok");
}

// One ID:phase:root entry per Space, such as "3:2:/tmp/a/spaces/docs", separated by spaces.
QString CHarnessClient::status()
{
    QStringList spaces;
    for (quint32 spaceID : sSpaceManager()->getSpaceIDs()) {
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (space)
            spaces << QStringLiteral("%1:%2:%3").arg(spaceID).arg(int(space->getPhase())).arg(space->getSpaceRoot().toString());
    }
    return QStringLiteral("ok ") + spaces.join(QLatin1Char(' '));
}

QString CHarnessClient::owner(quint32 spaceID)
{
    const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return QStringLiteral("error no such Space");
    return QStringLiteral("ok %1").arg(space->getSpaceOwner());
}

// Answers with files, all queued rows and outgoing rows, where the second number includes the
// third. Five files, two rows in tbl_eventout and one in tbl_transferin give "ok 5 3 2". A test
// can wait for the queue numbers to reach 0.
QString CHarnessClient::pending(quint32 spaceID)
{
    auto count = [spaceID](const QString &table, const QString &condition) {
        // Table names cannot be bound as SQL parameters, so the statement is put together as text
        // from the literals below and a numeric ID.
        CDBQuery query = CDBQuery::createUnprepared(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE SpaceID = %2 AND %3").arg(table).arg(spaceID).arg(condition));
        return query.execute() ? query.firstInt() : -1;
    };
    // Counts files with neither of the two lowest flag bits set: Flags 0 or 4 count, 1, 2, 3 and 5
    // do not.
    const int files = count(QStringLiteral("tbl_file"), QStringLiteral("(Flags & 3) = 0"));
    int outgoing = 0;
    for (const QString &table : { QStringLiteral("tbl_eventfs"), QStringLiteral("tbl_eventfsdelayed"),
                                  QStringLiteral("tbl_eventout"), QStringLiteral("tbl_transferout") })
        outgoing += count(table, QStringLiteral("1"));
    int queued = outgoing;
    for (const QString &table :
         { QStringLiteral("tbl_eventin"), QStringLiteral("tbl_transferin"), QStringLiteral("tbl_transferload") })
        queued += count(table, QStringLiteral("1"));
    return QStringLiteral("ok %1 %2 %3").arg(files).arg(queued).arg(outgoing);
}

QString CHarnessClient::login()
{
    // Device 0 stands for no current login.
    const quint32 device = ICurrentLogin::current() ? ICurrentLogin::current()->getDeviceID() : 0;
    return QStringLiteral("ok %1 %2 %3").arg(regServer()->getLoginState()).arg(device).arg(regServer()->getUserName());
}

void CHarnessClient::quit()
{
    m_Input.reset();
    sSpaceManager()->getFileSystemWatcher()->stop();
    // Tasks stop before the database connections are deleted, since they would otherwise lose them
    // in the middle of their work.
    sTaskManager()->stop();
    // It deletes the connections of every thread: shutdown only.
    CDBConnection::deleteAllConnections();
    // Only tells the event loop to end and then returns, so onInput() has to return right after
    // calling quit().
    QCoreApplication::exit(0);
}
