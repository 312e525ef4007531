#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "gui/CDialogRepairSpaces.h"

// The repair question on a temporary database: the choice is written as the
// new phase of every listed Space, with the option to move files back from
// the backup folder, in one transaction.
class CDialogRepairSpacesTest : public QObject
{
    Q_OBJECT

    QScopedPointer<CDBTestDatabase> m_Database;

    static quint32 insertSpace(const QString &root, quint32 options = 0)
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertSpace(id, 1, CSpace::P_ACTIVE, options, 0, QStringLiteral("Team"), QByteArray("url"),
                        QByteArray("GLOBAL-") + root.toUtf8(), root, QString(), 10, QByteArray("key"), 1, 0,
                        QByteArray(), 0, QDateTime::fromMSecsSinceEpoch(1000), 0);
        return id;
    }
    static quint32 storedPhase(quint32 id)
    {
        return dbtest::scalar(QStringLiteral("SELECT Phase FROM tbl_space WHERE ID = %1").arg(id)).toUInt();
    }
    static QStringList listed(const CDialogRepairSpaces &dialog)
    {
        QStringList names;
        for (int row = 0; row < dialog.ui.lstwSpaces->count(); ++row)
            names << dialog.ui.lstwSpaces->item(row)->text();
        return names;
    }

private slots:
    void init()
    {
        m_Database.reset(new CDBTestDatabase);
        QVERIFY(m_Database->create());
    }
    void cleanup() { m_Database.reset(); }

    void choiceWritesPhase_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::addColumn<quint32>("phase");
        QTest::newRow("repair now") << "now" << 1 << quint32(CSpace::P_RECOVER_BACKUPFS);
        QTest::newRow("archive and repair later") << "later" << 1
                                                  << quint32(CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS);
        QTest::newRow("escape") << "escape" << 0 << quint32(CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS);
        QTest::newRow("close button") << "close" << 0 << quint32(CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS);
    }
    // Every listed Space gets the chosen phase in its low 16 bits and option
    // 1 added to the options it had; the list shows the folder names.
    void choiceWritesPhase()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        QFETCH(quint32, phase);
        const quint32 plain = insertSpace(QStringLiteral("/data/Plain"));
        const quint32 withOptions = insertSpace(QStringLiteral("/data/Options"), 2);
        QStringList names;
        CModalAnswers answers([&](QDialog &dialog) {
            auto &repair = static_cast<CDialogRepairSpaces &>(dialog);
            names = listed(repair);
            dialog.show();
            if (how == QLatin1String("now"))
                repair.ui.pbtnRepairNow->click();
            else if (how == QLatin1String("later"))
                repair.ui.pbtnRepairLater->click();
            else if (how == QLatin1String("escape"))
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
            return dialog.result();
        });
        bool ok = false;
        QCOMPARE(CDialogRepairSpaces::askRepair(&ok, { plain, withOptions }), result);
        QVERIFY(ok);
        QCOMPARE(names, QStringList({ QStringLiteral("Plain"), QStringLiteral("Options") }));
        QCOMPARE(storedPhase(plain), phase | (1u << 16));
        QCOMPARE(storedPhase(withOptions), phase | (3u << 16));
    }

    // An id without a row is not listed and fails the whole choice: no
    // listed Space changes, even those before it.
    void missingSpaceChangesNothing()
    {
        const quint32 first = insertSpace(QStringLiteral("/data/First"));
        const quint32 before = storedPhase(first);
        QStringList names;
        CModalAnswers answers([&](QDialog &dialog) {
            auto &repair = static_cast<CDialogRepairSpaces &>(dialog);
            names = listed(repair);
            repair.ui.pbtnRepairNow->click();
            return dialog.result();
        });
        bool ok = true;
        CDialogRepairSpaces::askRepair(&ok, { first, 999 });
        QVERIFY(!ok);
        QCOMPARE(names, QStringList({ QStringLiteral("First") }));
        QCOMPARE(storedPhase(first), before);
    }

    // An empty list asserts, writes nothing and counts as done; a null ok
    // is allowed.
    void emptyListIsDone()
    {
        CModalAnswers answers([](QDialog &dialog) {
            static_cast<CDialogRepairSpaces &>(dialog).ui.pbtnRepairLater->click();
            return dialog.result();
        });
        CAssertSpy spy;
        bool ok = false;
        QCOMPARE(CDialogRepairSpaces::askRepair(&ok, {}), 1);
        QVERIFY(ok);
        QVERIFY(spy.contains(QStringLiteral("!m_SpaceIDs.isEmpty()")));
        QCOMPARE(CDialogRepairSpaces::askRepair(nullptr, {}), 1);
    }
};

ZQ_GUI_TEST_MAIN(CDialogRepairSpacesTest)
#include "CDialogRepairSpacesTest.moc"
