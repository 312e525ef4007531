// validate calls per second of the file-name validator with the flags of the
// create-folder and rename dialog (0x57: name rules, length, filter, disk and
// database, letter case ignored, so the parent folder is listed on disk and
// in the database) on a parent folder holding 10 000 entries on disk and in
// the database; what a keystroke costs in a large folder:
//   bench_validator [calls]
// once for a free name (every test runs to its end) and once for an existing
// name in other letter case (found on disk); and the disk and the database
// tests alone (flags 0x17 and 0x47) for a free name.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "support/CBenchArguments.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "gui/CFileNameValidator.h"
#include "support/CBenchDatabase.h"

namespace {

constexpr int Entries = 10000;

// Fixed answers of a logged-in, enabled user, so that the benchmark runs without a registration
// server: pingRegServer() reports NoConnection and sendMessage() reports failure at once.
class CBenchLogin : public ICoreRegServer
{
public:
    bool isUserDisabled() const override { return false; }
    bool isStarted() const override { return true; }
    void syncNow() override {}
    QString getUserName() const override { return QStringLiteral("bench"); }
    int getLoginState() const override { return LS_LoggedIn; }
    quint32 getRegistrationID() const override { return 1; }
    int pingRegServer() override { return NoConnection; }
    bool sendMessage(quint32, quint32, quint32, const QString &, const QStringList &, const QString &) override
    {
        return false;
    }
    CTransferUrl getUpdateProgramUrl() const override { return CTransferUrl(); }
    CTransferUrl getLogUploadUrl() const override { return CTransferUrl(); }
    QString getRegServerName() const override { return QString(); }
    QString getCurrentUserEmail() const override { return QString(); }
    QString getDisplayName() const override { return getUserName(); }
    QString getDeviceName() const override { return QString(); }
};

// Pads the number to five digits, so entryName(42) gives "entry 00042.txt". fill() uses it for
// both the disk and the database, and main() for the existing name; all three must agree or the
// lookup finds nothing.
QString entryName(int i)
{
    return QStringLiteral("entry %1.txt").arg(i, 5, 10, QLatin1Char('0'));
}

// Returns the ID of the new Space, or 0 when encrypting or inserting fails; main() takes 0 as
// failure. The URL and the key go into the row encrypted, under the same user name that
// CBenchLogin reports.
quint32 insertSpace(const QString &root)
{
    CUserDataCrypter crypter(QStringLiteral("bench"));
    QByteArray url;
    QByteArray key;
    if (!crypter.encrypt("https://host/bench", url) || !crypter.encrypt("a2V5", key))
        return 0;
    CDBAPI api;
    quint32 id = 0;
    if (!api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Bench"), url, "BENCHSPACE", root, QString(), 10, key, 1, 0,
                         QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0))
        return 0;
    return id;
}

// Gives every entry both a file and a database row of the same name. One transaction spans all
// inserts, which spares a commit per row; the first failure returns before commit().
bool fill(quint32 spaceID, const QString &root)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    for (int i = 0; i < Entries; ++i) {
        // Opening for writing creates an empty file, and the destructor closes it at the end of
        // the round, so only one of these files is open at a time.
        QFile file(root + QLatin1Char('/') + entryName(i));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        quint32 id = 0;
        if (!api.insertFile(spaceID, 1, 0, 0, QStringLiteral("/"), entryName(i), "FILE" + QByteArray::number(i), 0,
                            CDBFileFlag::Visible, 0, 0x644, &id, 1000, 0))
            return false;
    }
    return guard.commit();
}

// Hands back the rate, and in state the verdict of the last call, so that the caller can tell
// whether the intended path was measured. 200 calls in 50 ms are 200 / 0.05 = 4000 per second.
double callsPerSecond(const CFileNameValidator &validator, const QString &name, int calls, int &state)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < calls; ++i) {
        // validate() takes the text and the position by reference and may change them, so each
        // call starts from fresh ones.
        QString text = name;
        int pos = 0;
        state = validator.validate(text, pos);
    }
    // At least 1 ns is assumed, which rules out a division by zero.
    return calls / (qMax<qint64>(timer.nsecsElapsed(), 1) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CBenchArguments arguments(QStringLiteral(
        "Calls per second of the file-name validator with the create-folder and\n"
        "rename dialog's flags on a parent folder of 10,000 entries: what a keystroke\n"
        "costs in a large folder."));
    arguments.value(QStringLiteral("calls"), QStringLiteral("validator calls per case (default 200)"));
    arguments.parse(app.arguments());
    // Zero or a negative argument still makes one call, so each case gets a verdict.
    const int calls = qMax(1, int(arguments.valueNumber(0, 200)));
    QTemporaryDir folder;
    CBenchSettings settings(folder.path());
    if (!folder.isValid() || !openBenchDatabase(settings)) {
        std::fprintf(stderr, "cannot create the benchmark database\n");
        return 1;
    }
    CBenchLogin login;
    ICoreRegServer::install(&login);
    CSwitchBoard::instance();
    // The Space has its own subfolder, so the listing of the parent holds just the files made by
    // fill().
    const QString root = folder.filePath(QStringLiteral("Bench"));
    QDir().mkpath(root);
    const quint32 spaceID = insertSpace(root);
    if (spaceID == 0 || !fill(spaceID, root)) {
        std::fprintf(stderr, "cannot fill the benchmark Space\n");
        return 1;
    }
    int status = 0;
    {
        // The braces end the manager and the validators before the login is taken out and the
        // database is shut down below. The manager is initialised only now, when the Space row and
        // its files exist.
        CSpaceManager manager;
        manager.init();
        CFileNameValidator validator(false, 0x57);
        validator.setParentPath(CPath::fromLocalPath(root), false);
        validator.setSpaceID(spaceID);
        int freeState = -1;
        int takenState = -1;
        const double free = callsPerSecond(validator, QStringLiteral("a fresh name.txt"), calls, freeState);
        // Entry 5000 becomes "ENTRY 05000.TXT". No file has exactly this name, so it is found only
        // when letter case is ignored.
        const double taken = callsPerSecond(validator, entryName(Entries / 2).toUpper(), calls, takenState);
        // Both values share the bits 0x07; 0x10 adds the disk test and 0x40 the database test.
        // Together they make the 0x57 used above.
        for (int flags : { 0x17, 0x47 }) {
            CFileNameValidator part(false, flags);
            part.setParentPath(CPath::fromLocalPath(root), false);
            part.setSpaceID(spaceID);
            int state = 0;
            std::printf("flags 0x%x free name:  %10.1f validate/s\n", flags,
                        callsPerSecond(part, QStringLiteral("a fresh name.txt"), calls, state));
        }
        std::printf("%d entries, flags 0x57\n", Entries);
        std::printf("free name:                %10.1f validate/s\n", free);
        std::printf("existing, other case:     %10.1f validate/s\n", taken);
        // A free name has to be acceptable and a taken one intermediate. With other verdicts the
        // printed rates belong to a different path, so the program ends with status 1.
        if (freeState != QValidator::Acceptable || takenState != QValidator::Intermediate) {
            std::fprintf(stderr, "unexpected verdicts %d and %d\n", freeState, takenState);
            status = 1;
        }
    }
    // login and settings are locals of main(), so the global pointers are cleared before they are
    // destroyed. The database shuts down while its settings are still installed.
    ICoreRegServer::install(nullptr);
    CDataBase::instance()->shutDown();
    IDBSettings::install(nullptr);
    return status;
}
