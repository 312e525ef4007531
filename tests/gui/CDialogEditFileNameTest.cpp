/*
 * Opens the create and rename dialog modally and checks what it proposes, accepts and refuses. The
 * cases first lay out a folder as database rows, entries on disk or both, then call execDialog().
 * While that call blocks, a CModalAnswers handler inspects the dialog, types and clicks. The Space
 * is set up once in initTestCase() and shared by the cases, so leftovers in a reused folder would
 * change the names proposed.
 */
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "../ZQ2DataModules/CFileModelFixture.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "core/CTaskManager.h"
#include "gui/CDialogEditFileName.h"

// The create-folder and rename dialog on a Space folder with its rows: the
// proposed free name, the button rule and the banner's reasons. Each case
// works in a folder of its own.
class CDialogEditFileNameTest : public QObject, public CFileModelFixture
{
    Q_OBJECT

    struct Shown
    {
        // The snapshot holds copies, so it can be compared after open() has destroyed the dialog.
        // If the handler never ran, the texts stay empty and the flags false.
        QString text;
        QString selected;
        bool buttonEnabled = false;
        // Read even while the frame is hidden, so it means something only together with
        // bannerVisible.
        QString banner;
        bool bannerVisible = false;
        QString title;
        QString button;
    };

    static Shown look(CDialogEditFileName &dialog)
    {
        Shown shown;
        shown.text = dialog.ui.lnEditFileName->text();
        shown.selected = dialog.ui.lnEditFileName->selectedText();
        shown.buttonEnabled = dialog.ui.pshButtonOk->isEnabled();
        shown.banner = dialog.ui.lblEditFileNameErrors->text();
        shown.bannerVisible = dialog.messageFrame().isShown();
        shown.title = dialog.windowTitle();
        shown.button = dialog.ui.pshButtonOk->text();
        return shown;
    }

    // Only builds the path below the Space root; a case that needs the folder on disk creates it
    // with mkpath().
    CPath folder(const QString &name) const { return CPath::fromLocalPath(spaceRoot()).childPath(name); }

    // Runs the dialog on the folder and looks at it as it opens.
    Shown open(int mode, const QString &folderName, const QString &name, int *result = nullptr,
               std::function<void(CDialogEditFileName &)> act = {})
    {
        Shown shown;
        // The handler must exist before execDialog() is called, since that call returns only when
        // the dialog is done. It hands back dialog.result(), which is what a click in act has set,
        // or 0 (Rejected) if nothing closed the dialog.
        CModalAnswers answers([&](QDialog &dialog) {
            // The cast is unchecked and relies on no dialog of another class opening during the
            // call.
            auto &edit = static_cast<CDialogEditFileName &>(dialog);
            // Taken before act runs, so the returned snapshot shows the opening state and not the
            // effect of later typing.
            shown = look(edit);
            if (act)
                act(edit);
            return dialog.result();
        });
        CDialogEditFileName dialog(mode);
        const int code = dialog.execDialog(m_SpaceID, folder(folderName), name, false, true);
        if (result)
            *result = code;
        return shown;
    }

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase()
    {
        tearDown();
        sTaskManager()->stop();
    }

    void proposals_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("onDisk");
        QTest::addColumn<QString>("proposal");
        QTest::addColumn<bool>("enabled");

        // The two taken names come from different sources: "New Folder" is only a row and "New
        // Folder (2)" exists only on disk. Reaching "(3)" proves that both are consulted.
        QTest::newRow("create, two taken") << int(CDialogEditFileName::eCreateFolder) << QString()
                                           << QStringList { "New Folder" } << QStringList { "New Folder (2)" }
                                           << "New Folder (3)" << true;
        QTest::newRow("create, free") << int(CDialogEditFileName::eCreateFolder) << QString() << QStringList()
                                      << QStringList() << "New Folder" << true;
        // The number goes before the first dot, not the last, giving "report (2).final.pdf". The
        // clash is with the row that differs only in case; the file's own row does not count as
        // taken.
        QTest::newRow("file with two suffixes")
            << int(CDialogEditFileName::eRenameFile) << "report.final.pdf"
            << QStringList { "report.final.pdf", "REPORT.final.pdf" } << QStringList() << "report (2).final.pdf"
            << true;
        // A folder name has no suffix to keep, so the number goes at the very end, after "2012".
        QTest::newRow("folder with a dot") << int(CDialogEditFileName::eRenameFolder) << "Photos.2012"
                                           << QStringList { "Photos.2012", "photos.2012" } << QStringList()
                                           << "Photos.2012 (2)" << true;
        QTest::newRow("a.tar.gz beside A.TAR.GZ") << int(CDialogEditFileName::eRenameFile) << "a.tar.gz"
                                                  << QStringList { "a.tar.gz", "A.TAR.GZ" } << QStringList()
                                                  << "a (2).tar.gz" << true;
        QTest::newRow("file without a dot") << int(CDialogEditFileName::eRenameFile) << "name"
                                            << QStringList { "name", "NAME" } << QStringList() << "name (2)" << true;
        // The entry's own name, present both as a row and on disk, is no clash and gets no number.
        // The button is still off because nothing has changed yet.
        QTest::newRow("rename, own name") << int(CDialogEditFileName::eRenameFile) << "Report.txt"
                                          << QStringList { "Report.txt" } << QStringList { "Report.txt" }
                                          << "Report.txt" << false;
        // The clash with "DUP" leaves the name as it is: a Space is not given a number, and the
        // button stays off.
        QTest::newRow("Space, no numbering") << int(CDialogEditFileName::eRenameSpace) << "Dup"
                                             << QStringList { "Dup", "DUP" } << QStringList() << "Dup" << false;
    }

    void proposals()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, onDisk);
        QFETCH(QString, proposal);
        QFETCH(bool, enabled);

        // Gives each data row its own folder, for example "create, free" becomes "pcreate,free".
        // Tags must therefore stay distinct once spaces are removed, and may hold only characters
        // allowed in a folder name.
        const QString place = QStringLiteral("p%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' '));
        QVERIFY(QDir().mkpath(folder(place).toString()));
        // The parent path is relative to the Space root and has a slash at both ends. Only the
        // file mode inserts files; the create, folder and Space modes insert directories.
        for (const QString &row : rows)
            insertFile(QLatin1Char('/') + place + QLatin1Char('/'), row,
                       mode == CDialogEditFileName::eRenameFile ? File : Dir);
        for (const QString &entry : onDisk) {
            const QString path = folder(place).childPath(entry).toString();
            if (mode == CDialogEditFileName::eRenameFile) {
                QFile file(path);
                // Opening for writing is enough to create the empty file; the QFile destructor
                // closes it.
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                QVERIFY(QDir().mkpath(path));
            }
        }

        const Shown shown = open(mode, place, name);
        QCOMPARE(shown.text, proposal);
        // The whole proposal is selected, suffix included, so the first key typed replaces all of
        // it.
        QCOMPARE(shown.selected, proposal);
        QCOMPARE(shown.buttonEnabled, enabled);
    }

    void modeTexts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::newRow("create") << int(CDialogEditFileName::eCreateFolder) << "Create New Folder" << "Create";
        QTest::newRow("folder") << int(CDialogEditFileName::eRenameFolder) << "Rename Folder" << "Rename";
        QTest::newRow("file") << int(CDialogEditFileName::eRenameFile) << "Rename File" << "Rename";
        QTest::newRow("Space") << int(CDialogEditFileName::eRenameSpace) << "Rename Space" << "Rename";
    }

    void modeTexts()
    {
        QFETCH(int, mode);
        QFETCH(QString, title);
        QFETCH(QString, button);
        CDialogEditFileName dialog(mode);
        // The dialog is not run here, so the constructor alone must set texts and icon from the
        // mode.
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(dialog.ui.lblHeadlineText->text(), title);
        QCOMPARE(dialog.ui.pshButtonOk->text(), button);
        QVERIFY(!dialog.ui.lblIcon->pixmap(Qt::ReturnByValue).isNull());
    }

    // The button follows the text; the banner names the reason.
    void typingShowsReasons()
    {
        // "Sub" exists on disk and as a row, while the two files are rows only.
        QVERIFY(QDir().mkpath(folder("typing").childPath("Sub").toString()));
        insertFile("/typing/", "Report.txt", File);
        insertFile("/typing/", "Sub", Dir);
        insertFile("/typing/", "Other.txt", File);
        QStringList banners;
        QList<bool> buttons;
        int result = -1;
        const Shown opened = open(CDialogEditFileName::eRenameFile, "typing", "Report.txt", &result,
                                  [&](CDialogEditFileName &dialog) {
                                      // The order matters. "report.TXT" changes only the case of
                                      // the own name and is allowed; "other.txt" and "sub" clash
                                      // regardless of case; the empty text is refused. "Fresh.txt"
                                      // comes last because the click below works only on an
                                      // enabled button.
                                      for (const char *text : { "report.TXT", "other.txt", "sub", "", "Fresh.txt" }) {
                                          dialog.ui.lnEditFileName->setText(QString::fromUtf8(text));
                                          // A hidden banner is recorded as an empty string, so
                                          // text left in the label cannot pass for a current
                                          // reason.
                                          banners << (dialog.messageFrame().isShown()
                                                          ? dialog.ui.lblEditFileNameErrors->text()
                                                          : QString());
                                          buttons << dialog.ui.pshButtonOk->isEnabled();
                                      }
                                      dialog.ui.pshButtonOk->click();
                                  });
        QCOMPARE(opened.text, QString("Report.txt"));
        QCOMPARE(opened.selected, QString("Report.txt"));
        // The unchanged name disables the button without being reported as an error.
        QVERIFY(!opened.buttonEnabled);
        QVERIFY(!opened.bannerVisible);
        QCOMPARE(banners, QStringList({ QString(), "File already exists.", "Directory already exists.",
                                        "Filename is empty.", QString() }));
        QCOMPARE(buttons, QList<bool>({ true, false, false, false, true }));
        QCOMPARE(result, int(QDialog::Accepted));
    }

    // A name that changes the writing direction, breaks the line or holds a
    // character that is not shown is refused with its reason;
    // at the path limit the next keystroke is dropped and the banner says
    // why typing stopped.
    void directionMarksAndPathLimit()
    {
        QVERIFY(QDir().mkpath(folder("limits").toString()));
        QStringList banners;
        QList<bool> buttons;
        QString typed;
        open(CDialogEditFileName::eCreateFolder, "limits", QString(), nullptr, [&](CDialogEditFileName &dialog) {
            QLineEdit *edit = dialog.ui.lnEditFileName;
            // Four texts with direction characters come first, then five with a line separator or
            // invisible characters, then one valid name. The expected lists below follow this
            // order.
            for (const QString &text :
                 { QStringLiteral("doc\u202Efdp.exe"), QStringLiteral("a\u200Fb"), QStringLiteral("a\u2068b"),
                   QStringLiteral("a\u061Cb"), QStringLiteral("line\u2028two"), QStringLiteral("a\u200Bb"),
                   QStringLiteral("\uFEFFa"), QStringLiteral("soft\u00ADhyphen"), QStringLiteral("a\u034Fb"),
                   QStringLiteral("plain") }) {
                edit->setText(text);
                banners << (dialog.messageFrame().isShown() ? dialog.ui.lblEditFileNameErrors->text() : QString());
                buttons << dialog.ui.pshButtonOk->isEnabled();
            }
            edit->clear();
            // Sends single key events, as a user would, so the dialog can drop one key at a time;
            // setText() would pass all 300 characters at once.
            QTest::keyClicks(edit, QString(300, QLatin1Char('x')));
            typed = edit->text();
            banners << (dialog.messageFrame().isShown() ? dialog.ui.lblEditFileNameErrors->text() : QString());
        });
        const QString direction = QStringLiteral("The name contains a character that changes the writing direction.");
        const QString invisible = QStringLiteral("The name contains a line break or a character that is not shown.");
        QCOMPARE(banners, QStringList({ direction, direction, direction, direction, invisible, invisible, invisible,
                                        invisible, invisible, QString(), "Filename/Path too long." }));
        // Ten entries against eleven banners: the typing at the path limit records a banner but no
        // button state.
        QCOMPARE(buttons, QList<bool>({ false, false, false, false, false, false, false, false, false, true }));
        // Asserts only that some keys were taken and some dropped, not the exact length.
        QVERIFY(typed.size() > 0 && typed.size() < 300);
    }

    void acceptedNameAndRejectedProposal()
    {
        CModalAnswers answers([](QDialog &dialog) {
            auto &edit = static_cast<CDialogEditFileName &>(dialog);
            edit.ui.lnEditFileName->setText(QStringLiteral("Plans"));
            edit.ui.pshButtonOk->click();
            return dialog.result();
        });
        CDialogEditFileName accepted(CDialogEditFileName::eCreateFolder);
        QCOMPARE(accepted.execDialog(m_SpaceID, folder("accept"), QString(), false, true), int(QDialog::Accepted));
        QCOMPARE(accepted.getName(), QString("Plans"));

        // Both handlers live until the function ends. The second dialog must be answered by this
        // later one, or it would be accepted as "Plans".
        CModalAnswers cancel([](QDialog &dialog) {
            static_cast<CDialogEditFileName &>(dialog).ui.pshButtonDecline->click();
            return dialog.result();
        });
        CDialogEditFileName rejected(CDialogEditFileName::eCreateFolder);
        QCOMPARE(rejected.execDialog(m_SpaceID, folder("accept"), QString(), false, true), int(QDialog::Rejected));
        // getName() still returns the proposal after a rejection, so the name alone does not tell
        // a caller that the user agreed.
        QCOMPARE(rejected.getName(), QString("New Folder"));
    }

    // A proposal that meets another error than a taken name stops there and
    // shows that error: here "New Folder (2)" makes the path too long.
    void proposalStopsAtOtherError()
    {
        // A folder's path below the Space root may have 144 characters: a
        // folder of 133 holds "New Folder" (144) but not "New Folder (2)".
        QVERIFY(spaceRoot().length() < 100);
        // With the separating slash, 133 + 1 + 10 gives exactly 144 for "New Folder", while "New
        // Folder (2)" gives 133 + 1 + 14 = 148.
        const QString deep(133, QLatin1Char('d'));
        // The row makes the first proposal a taken name and so forces the step to "(2)".
        insertFile(QLatin1Char('/') + deep + QLatin1Char('/'), "New Folder", Dir);
        const Shown shown = open(CDialogEditFileName::eCreateFolder, deep, QString());
        // The name that failed stays in the field; the search does not go on to "(3)".
        QCOMPARE(shown.text, QString("New Folder (2)"));
        QVERIFY(!shown.buttonEnabled);
        QVERIFY(shown.bannerVisible);
        QCOMPARE(shown.banner, QString("Filename/Path too long."));
    }
};

ZQ_GUI_TEST_MAIN(CDialogEditFileNameTest)
#include "CDialogEditFileNameTest.moc"
