/*
 * Runs the real client against local test servers, either for a person to use until the first
 * client ends or as an automatic check whose result becomes the exit code. run() fixes the order:
 * display, servers, device folders, clients. The stages pass their results on through members such
 * as m_Display, m_ShareUrl, the registration server options and m_Devices. A harness client
 * prepares each data folder and must have quit before the real client starts on it. An empty
 * checkFolder selects the interactive run, and an empty m_Invitee.home means there is no second
 * account. stopAll() takes everything down again, clients first.
 */
#include "CLocalRun.h"

#include "CTestChildProcess.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include "RegServerCom/CRegServer.h"
#include "core/CServer.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "CDesktopUser.h"
#include "CSupportFormUser.h"
#include "CTrayIconUser.h"

namespace {

// Set once and never reset, so after a signal every later loop that polls it gives up as well.
// This is the type the language lets a signal handler write.
volatile std::sig_atomic_t s_Interrupted = 0;

// Does nothing but set the flag: printing, stopping processes or freeing memory is not allowed
// inside a signal handler. The polling loops notice the flag and the normal return path does the
// cleanup.
void onSignal(int)
{
    s_Interrupted = 1;
}

const QString SpaceName = QStringLiteral("Documents");

// Replaces a file that exists already. The size comparison turns a short write into a failure, as
// on a full disk.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A missing or unreadable file gives the same empty array as an empty one, so callers that poll
// for content can simply compare and try again.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The invitations a client keeps for its user, read from its database (-1
// while there is none to read).
int invitationsOf(const QString &home)
{
    // The first match is the one read, which relies on the client keeping a single database below
    // .local.
    QDirIterator files(home + QStringLiteral("/.local"), { QStringLiteral("*.db"), QStringLiteral("*.sqlite") },
                       QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    if (!files.hasNext())
        return -1;
    const QString path = files.next();
    const QString name = QStringLiteral("invitations");
    // Stays -1 when the database does not open or the table does not exist yet, so a caller can
    // tell "not ready" from a count of 0.
    int count = -1;
    {
        // The connection and the query live in a block of their own: Qt wants every object using a
        // named connection gone before removeDatabase() is called for that name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The client may be writing to this database at the same time. Read-only access keeps the
        // count from changing or creating anything, and the busy timeout waits up to 10 seconds
        // for a lock instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM tbl_invitation")) && query.next())
                count = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

// One entry of a zip archive held in memory; empty when it cannot be read.
QByteArray zipEntry(QByteArray archive, const QString &name)
{
    // QBuffer works on the array it is given without owning it, which is why the archive is a
    // by-value parameter: it outlives the buffer, the zip and the entry opened on top of it.
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(name))
        return QByteArray();
    // Reads the entry selected by setCurrentFile(), so that call has to come first. At most 1 MiB
    // is returned; a longer entry is cut there.
    QuaZipFile file(&zip);
    return file.open(QIODevice::ReadOnly) ? file.read(1024 * 1024) : QByteArray();
}

} // namespace

// The handlers apply to the whole process. Without them a signal would end the program at once,
// the destructor would not run, and the servers and clients would be left behind.
CLocalRun::CLocalRun(const Options &options)
    : m_Options(options)
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
}

CLocalRun::~CLocalRun()
{
    // Covers the early returns of run(). After a check stopAll() has run already; then no device
    // is left, but the stop() of each server and of the display is called a second time and has to
    // bear that.
    stopAll();
}

void CLocalRun::say(const QString &text)
{
    // The text goes through "%s" because it can hold file paths and log lines with percent signs.
    // The flush shows progress at once even when stdout is a pipe, which is otherwise buffered in
    // blocks.
    printf("%s\n", qPrintable(text));
    fflush(stdout);
}

int CLocalRun::run()
{
    // The order matters: clients need the display, the devices need the share and the registration
    // server, and the clients need the prepared folders. The first stage that fails ends the run
    // with 1, and the destructor stops what had been started.
    if (!startDisplay() || !startServers() || !prepareDevices() || !startClients())
        return 1;
    if (!m_Options.checkFolder.isEmpty()) {
        const int code = check();
        // The paths are copied because stopAll() clears m_Devices and m_Invitee. The folders are
        // removed only after it, when no client can write into them any more.
        QStringList homes;
        for (const Device &device : m_Devices)
            homes << device.home;
        if (!m_Invitee.home.isEmpty())
            homes << m_Invitee.home;
        stopAll();
        // A passed check leaves nothing behind; a failed one its folders.
        for (const QString &home : homes) {
            if (code == 0)
                QDir(home).removeRecursively();
        }
        return code;
    }
    say(QStringLiteral("\nThe client runs with its window; its Space folder:\n  %1").arg(m_Devices.front().spaceRoot));
    if (m_Devices.size() > 1)
        say(QStringLiteral("The second device keeps this folder in step:\n  %1").arg(m_Devices.back().spaceRoot));
    if (!m_Invitee.home.isEmpty())
        say(QStringLiteral("The second account, %1, runs with a window of its own: invite it into the Space.")
                .arg(m_Options.inviteeName));
    say(QStringLiteral("Drop a file into it: it is versioned and uploaded. Quit the client (its File menu or "
                       "tray menu, or Ctrl+C here) to end the run."));
    waitForClients();
    return 0;
}

// Settles m_Display, which environment() hands to every client and tool: the caller's own display,
// or a private Xvfb.
bool CLocalRun::startDisplay()
{
    if (!m_Options.ownDisplay) {
        m_Display = qEnvironmentVariable("DISPLAY");
        return true;
    }
    if (!m_Xvfb.start()) {
        say(m_Xvfb.errorText());
        return false;
    }
    m_Display = m_Xvfb.display();
    say(QStringLiteral("Xvfb on display %1 with a tray host").arg(m_Display));
    return true;
}

// Settles m_ShareUrl and the registration server options that prepareDevices() passes to the
// harness. A WebDAV or registration server named in the options is used as it is, and no local one
// is started in its place.
bool CLocalRun::startServers()
{
    if (m_Options.webdavUrl.isEmpty()) {
        if (!m_Dav.start()) {
            say(QStringLiteral("Apache WebDAV did not start: ") + m_Dav.errorText());
            return false;
        }
        m_ShareUrl = m_Dav.shareUrl();
        say(QStringLiteral("Apache WebDAV at %1/dav/").arg(m_Dav.baseUrl()));
    } else {
        m_ShareUrl = m_Options.webdavUrl;
    }
    // The Space's access names WebDAV by its own scheme (dav, davs).
    if (m_ShareUrl.startsWith(QLatin1String("http")))
        m_ShareUrl.replace(0, 4, QStringLiteral("dav"));
    if (!m_Options.regServerUrl.isEmpty())
        return true;
    // Has to be settled before the accounts are added, since the same value is hashed here for the
    // server and later given to the harness for the login. Both accounts share it. A registration
    // server from the options never gets this default.
    if (m_Options.password.isEmpty())
        m_Options.password = QStringLiteral("local-run");
    // The account's own storage, which the registration server hands out,
    // is the WebDAV share.
    if (!m_RegServer.start(QStringLiteral("local"))
        || !m_RegServer.addMember(m_Options.userName, m_Options.userName + QStringLiteral("@example.org"),
                                  CRegServer::getPasswordMD5(m_Options.password), true)
        || (!m_Options.inviteeName.isEmpty()
            && !m_RegServer.addMember(m_Options.inviteeName, m_Options.inviteeName + QStringLiteral("@example.org"),
                                      CRegServer::getPasswordMD5(m_Options.password), true))
        || !m_RegServer.setDepot(depotDocument(m_ShareUrl))) {
        say(QStringLiteral("the test registration server did not start"));
        return false;
    }
    // From here on the local server stands in the options exactly as an outside one would, so the
    // later stages need not tell the two apart.
    const QJsonObject prints = m_RegServer.fingerprints();
    m_Options.regServerName = m_RegServer.name();
    m_Options.regServerUrl = m_RegServer.url();
    // Two name=key pairs under the same name, separated by a space: with the name N and the prints
    // A and B the result is "N=A N=B".
    m_Options.regServerKeys = QStringLiteral("%1=%2 %1=%3")
                                  .arg(m_RegServer.name(), prints.value("publickey").toString(),
                                       prints.value("publickey2").toString());
    say(QStringLiteral("Test registration server at %1").arg(m_RegServer.url()));
    return true;
}

// Builds the storage description for setDepot(). The writer collects the elements first, and
// writeEncrypted() then puts the finished document, encrypted with the static master crypter, into
// the byte array.
QByteArray CLocalRun::depotDocument(const QString &url)
{
    CEncryptedXMLWriter writer;
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("document"));
    writer.writeTextElement(QStringLiteral("RepositoryName"), QStringLiteral("Local WebDAV"));
    writer.writeTextElement(QStringLiteral("globalDepotID"), QStringLiteral("LOCALRUNDEPOT"));
    writer.writeTextElement(QStringLiteral("HostUrl"), url);
    // The page size the WebDAV server dialog gives a new server.
    writer.writeNumberElement(QStringLiteral("logPageSize"), CServer::DefaultLogPageSize);
    writer.writeEndElement();
    writer.writeEndDocument();
    CStaticMasterCrypter master;
    QByteArray document;
    writer.writeEncrypted(&master, &document);
    return document;
}

// A harness client logs each device in and records the Space: the first
// creates it on the share with two files, the second joins it.
bool CLocalRun::prepareDevices()
{
    if (!m_Options.inviteeName.isEmpty() && !prepareInvitee())
        return false;
    QString access;
    const int count = m_Options.secondDevice ? 2 : 1;
    // The devices are prepared strictly one after the other: the second can only join with the
    // access that the first one's answer supplied, and each harness process has quit before the
    // next round begins.
    for (int i = 0; i < count; ++i) {
        CHarnessProcess device(m_Options.harness, m_Options.userName, 0, m_Options.stateFolder);
        device.useRegServer(m_Options.regServerName, m_Options.regServerUrl, m_Options.regServerKeys,
                            m_Options.password);
        if (!device.start()) {
            say(QStringLiteral("preparing device %1 failed: %2").arg(i + 1).arg(device.errorOutput()));
            return false;
        }
        const QString answer = i == 0 ? device.command(QStringLiteral("create %1 %2").arg(SpaceName, m_ShareUrl))
                                      : device.command(QStringLiteral("join %1 %2 %3").arg(SpaceName, access,
                                                                                          m_Options.userName));
        if (!answer.startsWith(QLatin1String("ok"))) {
            say(QStringLiteral("device %1 could not record the Space: %2 %3").arg(i + 1).arg(answer, device.errorOutput()));
            return false;
        }
        // Words two to four of the answer, counted from zero, are the access data: "ok 7 a b c"
        // gives "a b c", which goes unchanged into the join command of the second device.
        if (i == 0)
            access = answer.section(QLatin1Char(' '), 2, 4);
        // Maps a Space ID to a pair whose second part is the local folder. first() and firstKey()
        // need at least one entry, hence the check for an empty result.
        const auto spaces = device.spaces();
        if (spaces.isEmpty()) {
            say(QStringLiteral("device %1 has no Space").arg(i + 1));
            return false;
        }
        Device prepared;
        prepared.home = device.home();
        prepared.spaceRoot = spaces.first().second;
        // The check's invitation, through the invite dialog of the first
        // device; it goes out from here or from the client later.
        if (i == 0 && !m_Options.inviteeName.isEmpty() && !m_Options.checkFolder.isEmpty()) {
            // Must come before the invite command, because an invitation queued too early would
            // wait for the sender's next try.
            if (!waitUntilSetUp(device, spaces.firstKey()))
                return false;
            const QString invited = device.command(
                QStringLiteral("invite %1 %2").arg(spaces.firstKey()).arg(m_Options.inviteeName), 120000);
            if (!invited.startsWith(QLatin1String("ok"))) {
                say(QStringLiteral("FAIL: %1 could not be invited: %2").arg(m_Options.inviteeName, invited));
                return false;
            }
            // Sent from here, so that the client shows no notice of it.
            QDeadlineTimer sent(120000);
            // Starts empty, so the first round always sleeps and then asks. The answer is split
            // into words so that 100 has to match as a whole: "1000" does not count. A 102 ends
            // the wait as a failure without using up the deadline.
            QString shown;
            while (!shown.split(QLatin1Char(' ')).contains(QStringLiteral("100"))) {
                if (sent.hasExpired() || shown.split(QLatin1Char(' ')).contains(QStringLiteral("102"))) {
                    say(QStringLiteral("FAIL: the invitation of %1 was not sent: %2 %3")
                            .arg(m_Options.inviteeName, shown, device.errorOutput().right(2000)));
                    return false;
                }
                QThread::msleep(500);
                shown = device.command(QStringLiteral("notifications"));
            }
            say(QStringLiteral("%1 invited into the Space").arg(m_Options.inviteeName));
        }
        if (i == 0) {
            writeFile(prepared.spaceRoot + QStringLiteral("/Welcome.txt"),
                      "Files in this folder are kept in step with every device of the Space.\n");
            writeFile(prepared.spaceRoot + QStringLiteral("/Notes.txt"), "A second file.\n");
        }
        // The real client is started on this same home later, so the harness process must have let
        // go of it first.
        if (!device.quit()) {
            say(QStringLiteral("device %1 did not end cleanly: %2").arg(i + 1).arg(device.errorOutput()));
            return false;
        }
        // Moved because a Device owns its client through a unique_ptr and cannot be copied. The
        // client pointer is still empty here; startClient() fills it.
        m_Devices.push_back(std::move(prepared));
    }
    return true;
}

// An invitation goes out once the Space is set up (its owner known from
// its own log); one queued before waits for the sender's next try. The
// device syncs until then.
bool CLocalRun::waitUntilSetUp(CHarnessProcess &device, quint32 spaceID)
{
    QDeadlineTimer deadline(120000);
    // "ok 0" is the answer while no owner is known. Each round runs a sync, since the owner comes
    // from the Space's log, and the loop ends with the first answer that differs.
    while (device.command(QStringLiteral("owner %1").arg(spaceID)) == QLatin1String("ok 0")) {
        if (deadline.hasExpired() || s_Interrupted) {
            say(QStringLiteral("FAIL: the Space was not set up: ") + device.errorOutput().right(2000));
            return false;
        }
        device.command(QStringLiteral("sync"));
        QThread::msleep(200);
    }
    return true;
}

// A harness client logs the second account in on a device of its own,
// without a Space.
bool CLocalRun::prepareInvitee()
{
    CHarnessProcess device(m_Options.harness, m_Options.inviteeName, 0, m_Options.stateFolder);
    device.useRegServer(m_Options.regServerName, m_Options.regServerUrl, m_Options.regServerKeys, m_Options.password);
    if (!device.start() || !device.command(QStringLiteral("login")).startsWith(QLatin1String("ok"))) {
        say(QStringLiteral("preparing the account %1 failed: %2").arg(m_Options.inviteeName, device.errorOutput()));
        return false;
    }
    // Setting the home is what switches the second account on: startClients(), check(), run() and
    // troubleInLogs() all test it for being empty.
    m_Invitee.home = device.home();
    if (!device.quit()) {
        say(QStringLiteral("the account %1's device did not end cleanly: %2")
                .arg(m_Options.inviteeName, device.errorOutput()));
        return false;
    }
    return true;
}

// Points every per-user folder into the device's home, so that several clients run side by side
// without sharing settings or data, or touching those of the person running it. The searches for
// databases and logs below .local rely on these paths. QT_QPA_PLATFORM is dropped because an
// inherited value such as "offscreen" would keep the windows off the display.
QProcessEnvironment CLocalRun::environment(const QString &home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/.run"));
    env.insert(QStringLiteral("DISPLAY"), m_Display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// Returns the tool's exit code, or -1 when it timed out, crashed or could not be started. Its
// output is collected and thrown away with the process object.
int CLocalRun::runTool(const QString &home, const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment(home));
    process.setProcessChannelMode(QProcess::MergedChannels);
    CTestChildProcess::start(process, program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Each client in a process group of its own: Ctrl+C in the terminal reaches
// this program, which then asks the clients to quit in order.
bool CLocalRun::startClients()
{
    // Stops at the first failure; the clients started before it are ended by the destructor's
    // stopAll().
    for (Device &device : m_Devices) {
        if (!startClient(device))
            return false;
    }
    return m_Invitee.home.isEmpty() || startClient(m_Invitee);
}

bool CLocalRun::startClient(Device &device)
{
    // The folder has to exist before the client starts, because environment() names it as
    // XDG_RUNTIME_DIR. That directory must be accessible to its owner alone, which the three flags
    // give (mode 0700).
    const QString runtime = device.home + QStringLiteral("/.run");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    device.client.reset(new QProcess);
    device.client->setProcessEnvironment(environment(device.home));
    device.client->setProcessChannelMode(QProcess::MergedChannels);
    // A file rather than a pipe: nothing here reads the output while the client runs, and a full
    // pipe would block it. waitForWindow() quotes the end of this file when no window appears.
    device.client->setStandardOutputFile(device.home + QStringLiteral("/client-output.txt"), QIODevice::Append);
    CTestChildProcess::start(*device.client, m_Options.client, QStringList());
    if (!device.client->waitForStarted()) {
        say(QStringLiteral("the client did not start: ") + m_Options.client);
        return false;
    }
    return true;
}

bool CLocalRun::waitForWindow()
{
    const Device &device = m_Devices.front();
    CDesktopUser user(environment(device.home), device.client->processId());
    CDesktopUser::Window window;
    if (user.waitForWindow(windowTitle(), 90000, &window))
        return true;
    say(QStringLiteral("FAIL: %1").arg(user.errorText()));
    if (device.client->state() == QProcess::NotRunning)
        say(QStringLiteral("the client ended with %1").arg(device.client->exitCode()));
    const QStringList output = QString::fromUtf8(readFile(device.home + QStringLiteral("/client-output.txt")))
                                   .split(QLatin1Char('\n'));
    // Prints the last 30 lines: of 100 lines it starts at index 70, while of 10 lines qMax() keeps
    // the start at 0 and all are shown.
    for (const QString &line : output.mid(qMax(0, output.size() - 30)))
        say(QStringLiteral("  ") + line);
    return false;
}

// The steps build on one another. The second account's client is stopped before the tray menu is
// needed, quitting from the tray comes after every step that uses the first client's window, and
// the logs are read last so that they include its shutdown. Returns 0 or 1 and leaves the stopping
// to run().
int CLocalRun::check()
{
    if (!waitForWindow())
        return 1;
    const QString shot = QDir(m_Options.checkFolder).filePath(QStringLiteral("local-run.png"));
    QImage image;
    // The window maps before it has painted everything.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QThread::msleep(500);
        if (runTool(m_Devices.front().home, QStringLiteral("import"),
                    { QStringLiteral("-window"), QStringLiteral("root"), shot }, 30000)
            != 0)
            continue;
        image = QImage(shot);
        // On a bare screen the corner and the centre have the same colour, while a painted window
        // in the middle makes them differ. A black corner and a white centre end the loop.
        if (!image.isNull() && image.pixel(0, 0) != image.pixel(image.width() / 2, image.height() / 2))
            break;
    }
    // Tests again because the loop also ends after its 20 attempts. The image is still null if
    // "import" never delivered a readable picture.
    if (image.isNull() || image.pixel(0, 0) == image.pixel(image.width() / 2, image.height() / 2)) {
        say(QStringLiteral("FAIL: the screenshot %1 shows no window").arg(shot));
        return 1;
    }
    say(QStringLiteral("window shown; screenshot ") + shot);
    if (m_Devices.size() > 1 && !fileReachesSecondDevice())
        return 1;
    if (!m_Invitee.home.isEmpty() && !invitationReachesInvitee())
        return 1;
    // Only the test registration server shows what reached it.
    if (m_RegServer.port() != 0 && !supportRequestArrives())
        return 1;
    if (!quitFromTray(m_Devices.front()))
        return 1;
    return troubleInLogs() ? 1 : 0;
}

bool CLocalRun::fileReachesSecondDevice()
{
    // The time in milliseconds makes the content differ from run to run, so a file left in a
    // reused folder cannot pass for the new one.
    const QByteArray content = QByteArray("dropped at ") + QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1();
    const QString name = QStringLiteral("/from-the-first-device.txt");
    if (!writeFile(m_Devices.front().spaceRoot + name, content)) {
        say(QStringLiteral("FAIL: cannot write into ") + m_Devices.front().spaceRoot);
        return 1;
    }
    QDeadlineTimer deadline(300000);
    // Compares the whole content, not just the presence of the file, so a missing or half-written
    // copy keeps the loop waiting, for up to five minutes.
    while (readFile(m_Devices.back().spaceRoot + name) != content) {
        if (deadline.hasExpired() || s_Interrupted) {
            say(QStringLiteral("FAIL: the file did not reach the second device's folder ") + m_Devices.back().spaceRoot);
            return false;
        }
        QThread::msleep(500);
    }
    say(QStringLiteral("the file reached the second device"));
    return true;
}

// The second account's client fetches the invitation from its message box
// and keeps it for its user.
bool CLocalRun::invitationReachesInvitee()
{
    QDeadlineTimer deadline(300000);
    // Both -1 (no readable database yet) and 0 (no invitation yet) mean to go on waiting.
    while (invitationsOf(m_Invitee.home) < 1) {
        if (deadline.hasExpired() || s_Interrupted) {
            say(QStringLiteral("FAIL: the invitation did not reach %1's client").arg(m_Options.inviteeName));
            return false;
        }
        QThread::msleep(500);
    }
    say(QStringLiteral("the invitation reached %1's client").arg(m_Options.inviteeName));
    // Its notice of the invitation would lie over the first client's tray
    // menu: the second account's client ends here.
    stopClient(m_Invitee);
    // stopClient() may have had to kill the client, and QProcess reports that as a crash. Only a
    // client that ended by itself with 0 passes.
    if (m_Invitee.client->exitStatus() != QProcess::NormalExit || m_Invitee.client->exitCode() != 0) {
        say(QStringLiteral("FAIL: %1's client ended with %2").arg(m_Options.inviteeName).arg(m_Invitee.client->exitCode()));
        return false;
    }
    return true;
}

// The user sends a support request from the first device's window: Help >
// "Send Log Files...", the privacy note, the form filled in, "Next" packs
// the logs and "Send" posts them to the log-upload service of the
// registration data, then "Close".
bool CLocalRun::supportRequestArrives()
{
    Device &device = m_Devices.front();
    CSupportFormUser user(environment(device.home), device.client->processId(), windowTitle());
    const QString person = QStringLiteral("Local Run");
    const QString email = m_Options.userName + QStringLiteral("@example.org");
    const QString description = QStringLiteral("Sent by the check of the local run");
    // What the screen shows when a step fails.
    const QString shot = QDir(m_Options.checkFolder).filePath(QStringLiteral("support-form.png"));
    // Takes the screenshot while the failing state is still on the screen, and returns false so
    // that a caller can report and leave in one statement.
    auto failed = [&](const QString &text) {
        runTool(device.home, QStringLiteral("import"), { QStringLiteral("-window"), QStringLiteral("root"), shot }, 30000);
        say(QStringLiteral("FAIL: %1 (screenshot %2)").arg(text, shot));
        return false;
    };
    if (!user.openForm(120000) || !user.fill(person, email, description))
        return failed(QStringLiteral("the support form: ") + user.errorText());
    // A press on a button that is not enabled yet (the archive is still
    // being packed) does nothing: press until the form arrived.
    QJsonArray uploads;
    QDeadlineTimer deadline(300000);
    // The server is asked before each press, so pressing stops as soon as the request has arrived.
    // The same call presses "Next" and "Send", and "Close" further down.
    while ((uploads = m_RegServer.logUploads()).isEmpty()) {
        if (deadline.hasExpired() || s_Interrupted)
            return failed(QStringLiteral("no support request reached the registration server ") + user.errorText());
        user.clickStepButton();
        QThread::msleep(3000);
    }
    const QJsonObject upload = uploads.first().toObject();
    const QJsonObject fields = upload.value(QStringLiteral("fields")).toObject();
    if (fields.value(QStringLiteral("contactPerson")).toString() != person
        || fields.value(QStringLiteral("contactEmail")).toString() != email
        || fields.value(QStringLiteral("description")).toString() != description) {
        say(QStringLiteral("FAIL: the support request does not carry what was typed: ")
                + QString::fromUtf8(QJsonDocument(fields).toJson(QJsonDocument::Compact)));
        return false;
    }
    if (!supportFormCarriesClientValues(upload))
        return false;
    say(QStringLiteral("the support request reached the registration server"));
    // Reuses the deadline with a fresh two minutes, however long the upload took.
    deadline.setRemainingTime(120000);
    // "Close" is enabled once the answer arrived.
    while (user.formShows()) {
        if (deadline.hasExpired() || s_Interrupted)
            return failed(QStringLiteral("the support form does not close ") + user.errorText());
        user.clickStepButton();
        QThread::msleep(2000);
    }
    return true;
}

// The client's values in the form's fields and in the archive's
// "info.txt": none blank.
bool CLocalRun::supportFormCarriesClientValues(const QJsonObject &upload)
{
    const QJsonObject fields = upload.value(QStringLiteral("fields")).toObject();
    // Collects every gap instead of stopping at the first, so that one run reports them all. A
    // user name that is filled in but wrong is listed here too.
    QStringList blank;
    for (const char *name : { "OS", "version", "lastVersion", "userName", "deviceName", "registrationEmail", "language" }) {
        if (fields.value(QLatin1String(name)).toString().trimmed().isEmpty())
            blank << QLatin1String(name);
    }
    if (fields.value(QStringLiteral("userName")).toString() != m_Options.userName)
        blank << QStringLiteral("userName (not %1)").arg(m_Options.userName);
    const QJsonArray files = upload.value(QStringLiteral("files")).toArray();
    const QJsonObject file = files.isEmpty() ? QJsonObject() : files.first().toObject();
    if (files.size() != 1 || file.value(QStringLiteral("filename")).toString() != QLatin1String("korvalink-logs.zip")
        || file.value(QStringLiteral("type")).toString() != QLatin1String("application/zip")) {
        say(QStringLiteral("FAIL: the support request carries no log archive"));
        return false;
    }
    // The upload is JSON, which holds the archive as base64 text; it is decoded before the entry
    // is read.
    const QByteArray info = zipEntry(QByteArray::fromBase64(file.value(QStringLiteral("data")).toString().toLatin1()),
                                     QStringLiteral("logs/info.txt"));
    if (info.isEmpty()) {
        say(QStringLiteral("FAIL: the log archive holds no logs/info.txt"));
        return false;
    }
    // "Label:<tab>value" lines; the Space URLs follow their label, a line each.
    QMap<QString, QString> values;
    const QStringList lines = QString::fromUtf8(info).split(QStringLiteral("\r\n"));
    for (int i = 0; i < lines.size(); ++i) {
        // "Language:<tab>en" is stored as "Language:" with the value "en". Text before the tab
        // that does not end in a colon is no label and is skipped. For "Space URLS:" the value is
        // the following line, and lines.value() gives an empty string if that was the last one.
        const QString label = lines.at(i).section(QLatin1Char('\t'), 0, 0).trimmed();
        if (label.endsWith(QLatin1Char(':')))
            values.insert(label, label == QLatin1String("Space URLS:") ? lines.value(i + 1)
                                                                       : lines.at(i).section(QLatin1Char('\t'), 1));
    }
    for (const char *label : { "Version:", "Last Version:", "Operating System:", "USB:", "Language:", "Device Name:",
                               "User Name:", "Registration Email:", "Space URLS:" }) {
        // A label that is absent from the file gives an empty value as well, so missing and blank
        // entries are reported alike.
        if (values.value(QLatin1String(label)).trimmed().isEmpty())
            blank << QStringLiteral("info.txt ") + QLatin1String(label);
    }
    if (!blank.isEmpty()) {
        say(QStringLiteral("FAIL: the support request leaves blank: %1\n%2")
                .arg(blank.join(QStringLiteral(", ")), QString::fromUtf8(info)));
        return false;
    }
    return true;
}

// The user ends the client from its tray icon: a right click shows the
// menu, Quit ends the program with 0.
bool CLocalRun::quitFromTray(Device &device)
{
    // Each step needs the one before: the icon to click, then the open menu, whose last entry is
    // expected to be Quit.
    CTrayIconUser user(environment(device.home), device.client->processId());
    if (!user.findIcon(60000) || !user.openMenu(30000)) {
        say(QStringLiteral("FAIL: ") + user.errorText());
        return false;
    }
    say(QStringLiteral("tray menu shown at %1,%2 (%3x%4)")
            .arg(user.menuGeometry().x())
            .arg(user.menuGeometry().y())
            .arg(user.menuGeometry().width())
            .arg(user.menuGeometry().height()));
    if (!user.chooseLastEntry()) {
        say(QStringLiteral("FAIL: ") + user.errorText());
        return false;
    }
    if (!device.client->waitForFinished(60000)) {
        say(QStringLiteral("FAIL: Quit in the tray menu did not end the client"));
        return false;
    }
    if (device.client->exitStatus() != QProcess::NormalExit || device.client->exitCode() != 0) {
        say(QStringLiteral("FAIL: the client ended with %1 after Quit").arg(device.client->exitCode()));
        return false;
    }
    say(QStringLiteral("Quit in the tray menu ended the client"));
    return true;
}

// A normal run logs no critical line, error or assertion.
bool CLocalRun::troubleInLogs() const
{
    // Goes through all logs and prints each offending line rather than returning at the first. The
    // homes are those of every device and of the second account, also when their clients have
    // ended already.
    bool found = false;
    QStringList homes;
    for (const Device &device : m_Devices)
        homes << device.home;
    if (!m_Invitee.home.isEmpty())
        homes << m_Invitee.home;
    for (const QString &home : qAsConst(homes)) {
        QDirIterator logs(home + QStringLiteral("/.local/share"), { QStringLiteral("*.log") }, QDir::Files,
                          QDirIterator::Subdirectories);
        while (logs.hasNext()) {
            const QString path = logs.next();
            const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
            for (const QString &line : lines) {
                if (line.contains(QLatin1String("[Critical]")) || line.contains(QLatin1String("[Error]"))
                    || line.contains(QLatin1String("[Assert]"))) {
                    say(QStringLiteral("FAIL: %1: %2").arg(path, line));
                    found = true;
                }
            }
        }
    }
    return found;
}

void CLocalRun::waitForClients()
{
    // The run ends when the first device's client ends (or on a signal).
    QProcess *first = m_Devices.front().client.get();
    // waitForFinished() returns after at most half a second while the client runs, so a signal is
    // noticed that soon.
    while (!s_Interrupted && !first->waitForFinished(500)) {
    }
}

void CLocalRun::stopClients()
{
    for (Device &device : m_Devices)
        stopClient(device);
    stopClient(m_Invitee);
}

// Ends a client in growing steps: its own "shutdown" command, then SIGTERM, then SIGKILL. With
// every limit used up that takes about 45 seconds (10 + 20 + 10 + 5). A device without a client,
// or whose client has ended, is left alone, so repeated calls do no harm.
void CLocalRun::stopClient(Device &device)
{
    if (!device.client || device.client->state() == QProcess::NotRunning)
        return;
    runTool(device.home, m_Options.client, { QStringLiteral("shutdown") }, 10000);
    if (!device.client->waitForFinished(20000)) {
        device.client->terminate();
        if (!device.client->waitForFinished(10000))
            device.client->kill();
        device.client->waitForFinished(5000);
    }
}

// Clients go first so that they can shut down with their servers and display still there. Clearing
// the devices also empties the homes, so a caller that needs the paths must copy them before.
void CLocalRun::stopAll()
{
    stopClients();
    m_Devices.clear();
    m_Invitee = Device();
    m_RegServer.stop();
    m_Dav.stop();
    m_Xvfb.stop();
}
