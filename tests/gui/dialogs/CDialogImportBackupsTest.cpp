#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "../../core/CLifeCycleTestSupport.h"
#include "../CModalAnswers.h"
#include "CGuiTest.h"
#include "core/CTaskManager.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CUserDataCrypter.h"
#include "gui/CModalSeam.h"
#include "gui/dialogs/CAdminPanel.h"
#include "gui/dialogs/CDialogImportBackups.h"

namespace {

struct SpaceEntry
{
    QByteArray globalID;
    QString name;
    QString creator;
};

QByteArray backupDocument(const QList<SpaceEntry> &spaces)
{
    QByteArray xml = "<?xml version=\"1.0\"?><document><ServerList/><SpaceList>";
    for (const SpaceEntry &space : spaces) {
        xml += "<Space><GlobalSpaceID>" + space.globalID
            + "</GlobalSpaceID><SpaceURL>zq2s://host.example.org/s</SpaceURL><SpaceName>" + space.name.toUtf8()
            + "</SpaceName><CreatorUserDisplayName>" + space.creator.toUtf8()
            + "</CreatorUserDisplayName><SpaceKey>a2V5</SpaceKey></Space>";
    }
    return xml + "</SpaceList><UserList/></document>";
}

} // namespace

// The import of backup files: the Spaces they list, the All row, what is
// imported and how a bad or plain file is met.
class CDialogImportBackupsTest : public QObject
{
    Q_OBJECT

    CLifeCycleFixture f;
    int m_Files = 0;

    CPath writeBackup(const QList<SpaceEntry> &spaces, bool encrypted = true)
    {
        const QString file = f.path(QStringLiteral("import-%1.zqbk").arg(++m_Files));
        const QByteArray xml = backupDocument(spaces);
        if (encrypted) {
            CUserDataCrypter crypter(QStringLiteral("alice"));
            CEncryptedXMLWriter writer(&crypter);
            writer.device()->write(xml);
            if (!writer.writeFileEncrypted(&crypter, CPath::fromLocalPath(file)))
                return CPath();
        } else {
            QFile plain(file);
            if (!plain.open(QIODevice::WriteOnly) || plain.write(xml) != xml.size())
                return CPath();
        }
        return CPath::fromLocalPath(file);
    }

    // Runs the dialog as the program does: the settings panel's "Import from
    // Backups..." with the files chosen; check inspects it while it is open.
    void run(const CPathList &files, const std::function<void(CDialogImportBackups &)> &check,
             CModalAnswers *boxes = nullptr)
    {
        std::unique_ptr<CModalAnswers> own;
        if (!boxes) {
            own = std::make_unique<CModalAnswers>();
            boxes = own.get();
        }
        bool ran = false;
        CModalSeam::setAnswerer([&](QDialog &dialog) -> int {
            if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
                boxes->m_Titles << box->windowTitle();
                boxes->m_Texts << box->text();
                return boxes->m_Buttons.isEmpty() ? int(QMessageBox::No) : int(boxes->m_Buttons.takeFirst());
            }
            auto *import = qobject_cast<CDialogImportBackups *>(&dialog);
            if (!import)
                return int(QDialog::Rejected);
            ran = true;
            check(*import);
            return int(QDialog::Accepted);
        });
        QStringList chosen;
        for (const CPath &file : files)
            chosen << QDir::toNativeSeparators(file.toString());
        CModalSeam::setFilesAnswerer([&](const QString &, const QString &) { return chosen; });
        {
            CAdminPanel panel;
            GuiTest::child<QPushButton>(&panel, "pshBtnImportPSS")->click();
        }
        CModalSeam::setFilesAnswerer({});
        CModalSeam::setAnswerer({});
        QVERIFY(ran);
    }

    static QStringList names(CDialogImportBackups &dialog)
    {
        QStringList texts;
        QTableWidget *table = dialog.uiDialogImportBackups.tblWidgetSpaces;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, 0)->text() + (table->item(row, 0)->checkState() == Qt::Checked ? "+" : "-")
                    + ((table->item(row, 0)->flags() & Qt::ItemIsEnabled) ? "" : " (off)");
        return texts;
    }

    static void click(CDialogImportBackups &dialog, int row, Qt::CheckState state)
    {
        QTableWidgetItem *item = dialog.uiDialogImportBackups.tblWidgetSpaces->item(row, 0);
        item->setCheckState(state);
        dialog.onSpaceItemClicked(item);
    }

private slots:
    void initTestCase() { sTaskManager()->stop(); }
    void init() { QVERIFY(f.setUpLifeCycle()); }
    void cleanup() { f.tearDownLifeCycle(); }

    // Sorted by name whatever the case; a Space known here is greyed out
    // and stays unchecked through the All row; the All row follows the
    // Space rows.
    void listAndAllRow()
    {
        const quint32 existing = f.insertSpace(CSpace::P_ACTIVE);
        CMemberFixture::loadSpaces();
        const QByteArray existingID = spaceColumn(existing, QStringLiteral("GlobalID")).toByteArray();
        const CPath file = writeBackup({ { "G-BETA", "beta", "Bob" },
                                         { existingID, "Here", "Carol" },
                                         { "G-ALPHA", "Alpha", "Alice" },
                                         { "G-GAMMA", "gamma", "Gus" } });
        run({ file }, [&](CDialogImportBackups &dialog) {
            QCOMPARE(names(dialog), QStringList({ "All+", "Alpha+", "beta+", "gamma+", "Here- (off)" }));
            QCOMPARE(dialog.uiDialogImportBackups.tblWidgetSpaces->item(1, 1)->text(), QStringLiteral("Alice"));
            QCOMPARE(dialog.uiDialogImportBackups.tblWidgetSpaces->item(1, 0)->data(Qt::UserRole).toString(),
                     QStringLiteral("G-ALPHA"));
            click(dialog, 0, Qt::Unchecked);
            QCOMPARE(names(dialog), QStringList({ "All-", "Alpha-", "beta-", "gamma-", "Here- (off)" }));
            click(dialog, 0, Qt::Checked);
            QCOMPARE(names(dialog), QStringList({ "All+", "Alpha+", "beta+", "gamma+", "Here- (off)" }));
            click(dialog, 2, Qt::Unchecked);
            QCOMPARE(names(dialog).first(), QStringLiteral("All-"));
            click(dialog, 2, Qt::Checked);
            QCOMPARE(names(dialog).first(), QStringLiteral("All+"));

            // Import needs something to import.
            dialog.uiDialogImportBackups.ckbxServers->setChecked(false);
            dialog.uiDialogImportBackups.ckbxUsers->setChecked(false);
            QVERIFY(dialog.uiDialogImportBackups.pshButtonImport->isEnabled());
            click(dialog, 0, Qt::Unchecked);
            QVERIFY(!dialog.uiDialogImportBackups.pshButtonImport->isEnabled());
            dialog.uiDialogImportBackups.ckbxUsers->setChecked(true);
            QVERIFY(dialog.uiDialogImportBackups.pshButtonImport->isEnabled());
        });
    }

    // The same Space in two files is listed once, with the later record.
    void laterFileWins()
    {
        const CPath first = writeBackup({ { "G-SAME", "Old name", "Ann" } });
        const CPath second = writeBackup({ { "G-SAME", "New name", "Ben" } });
        run({ first, second }, [](CDialogImportBackups &dialog) {
            QCOMPARE(names(dialog), QStringList({ "All+", "New name+" }));
            QCOMPARE(dialog.uiDialogImportBackups.tblWidgetSpaces->item(1, 1)->text(), QStringLiteral("Ben"));
        });
    }

    void importTakesTheCheckedSpaces()
    {
        const CPath file = writeBackup({ { "G-TAKEN", "Taken", "Ann" }, { "G-LEFT", "Left", "Ann" } });
        run({ file }, [this](CDialogImportBackups &dialog) {
            click(dialog, 1, Qt::Unchecked); // "Left" sorts first
            dialog.uiDialogImportBackups.pshButtonImport->click();
            QVERIFY(!dialog.uiDialogImportBackups.frameSelection->isEnabled());
            QVERIFY(!dialog.uiDialogImportBackups.pshButtonImport->isEnabledTo(&dialog));
            QTRY_COMPARE(dialog.uiDialogImportBackups.lblImportErrors->text(),
                         QStringLiteral("Backups successfully imported"));
            QCOMPARE(dialog.uiDialogImportBackups.frameErrors->property("green").toBool(), true);
        });
        QCOMPARE(f.spaceRows("G-TAKEN"), 1);
        QCOMPARE(f.spaceRows("G-LEFT"), 0);
    }

    // A Space that cannot be imported (a name that is no folder name) is
    // reported; the others stay imported.
    void partialFailureKeepsTheRest()
    {
        const QString file = f.path(QStringLiteral("partial.zqbk"));
        const QByteArray xml = backupDocument({ { "G-FINE", "Fine", "Ann" } }).replace(
            "</SpaceList>", "<Space><GlobalSpaceID>G-BROKEN</GlobalSpaceID><SpaceName>..</SpaceName></Space>"
                            "</SpaceList>");
        CUserDataCrypter crypter(QStringLiteral("alice"));
        CEncryptedXMLWriter writer(&crypter);
        writer.device()->write(xml);
        QVERIFY(writer.writeFileEncrypted(&crypter, CPath::fromLocalPath(file)));
        run({ CPath::fromLocalPath(file) }, [](CDialogImportBackups &dialog) {
            QCOMPARE(names(dialog), QStringList({ "All+", "..+", "Fine+" }));
            dialog.uiDialogImportBackups.pshButtonImport->click();
            QTRY_VERIFY(dialog.uiDialogImportBackups.lblImportErrors->text().startsWith(
                QStringLiteral("Failed to import space: ")));
            QCOMPARE(dialog.uiDialogImportBackups.frameErrors->property("green").toBool(), false);
        });
        QCOMPARE(f.spaceRows("G-FINE"), 1);
        QCOMPARE(f.spaceRows("G-BROKEN"), 0);
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("error"); // "" when the file is read
        QTest::newRow("corrupt") << "corrupt" << int(QMessageBox::Yes) << "Failed to decrypt file: %1";
        QTest::newRow("plain, declined") << "plain" << int(QMessageBox::No) << "Failed to decrypt file: %1";
        QTest::newRow("plain, accepted") << "plain" << int(QMessageBox::Yes) << "";
    }

    // A file that cannot be read lists no Space, also none of a good file;
    // a plain file is read only when the user agrees.
    void badFiles()
    {
        QFETCH(QString, kind);
        QFETCH(int, answer);
        QFETCH(QString, error);
        const CPath good = writeBackup({ { "G-GOOD", "Good", "Ann" } });
        CPath bad;
        if (kind == QLatin1String("plain")) {
            bad = writeBackup({ { "G-PLAIN", "Plain", "Ann" } }, false);
        } else {
            bad = CPath::fromLocalPath(f.path(QStringLiteral("corrupt.zqbk")));
            QFile file(bad.toString());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(300, '\x5a'));
        }
        CModalAnswers boxes;
        boxes.m_Buttons << QMessageBox::StandardButton(answer);
        run({ good, bad },
            [&](CDialogImportBackups &dialog) {
                if (error.isEmpty()) {
                    QCOMPARE(names(dialog), QStringList({ "All+", "Good+", "Plain+" }));
                    QVERIFY(!dialog.uiDialogImportBackups.frameErrors->property("green").isValid()
                            || dialog.uiDialogImportBackups.lblImportErrors->text().isEmpty());
                    return;
                }
                QCOMPARE(dialog.uiDialogImportBackups.tblWidgetSpaces->rowCount(), 0);
                QTRY_COMPARE(dialog.uiDialogImportBackups.lblImportErrors->text(), error.arg(bad.toString()));
                QCOMPARE(dialog.uiDialogImportBackups.frameErrors->property("green").toBool(), false);
            },
            &boxes);
        QCOMPARE(boxes.m_Titles.size(), kind == QLatin1String("plain") ? 1 : 0);
        if (kind == QLatin1String("plain"))
            QVERIFY(boxes.m_Texts.first().contains(QDir::toNativeSeparators(bad.toString())));
    }
};

ZQ_GUI_TEST_MAIN(CDialogImportBackupsTest)
#include "CDialogImportBackupsTest.moc"
