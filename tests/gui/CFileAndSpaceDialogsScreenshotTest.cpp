/*
 * Opens dialogs with sample data and keeps a screenshot of each, then fails the test if the
 * picture was not stored as expected. A test slot registers the handler from keep() through a
 * CModalAnswers object before the dialog runs, and the handler shows, photographs and rejects the
 * dialog. checkPicture() reads the stored file back and adds its name to m_Kept when it passes.
 * The slot then expects exactly one entry for its name, so a dialog that never ran, or ran twice,
 * fails as well.
 */
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include "../ZQ2DataModules/CFileModelFixture.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "core/CTaskManager.h"
#include "gui/CDialogAddVersionComment.h"
#include "gui/CDialogDeleteSpace.h"
#include "gui/CDialogEditFileName.h"
#include "gui/CDialogPublishVersionMail.h"
#include "gui/CDialogSolveConflict.h"
#include "gui/CDialogSpacePathCheck.h"

// The six file and Space dialogs, each seen once under Xvfb as its caller
// opens it, kept in the artefact folder. Each picture must be a PNG of the
// dialog's size.
class CFileAndSpaceDialogsScreenshotTest : public QObject, public CFileModelFixture
{
    Q_OBJECT

    QStringList m_Kept;

    // Shows the dialog that is about to run, keeps its picture and rejects it.
    CModalAnswers::DialogFunction keep(const QString &name, std::function<void(QDialog &)> prepare = {})
    {
        // The handler returns a value, so the Qt Test macros, which leave with a plain return, do
        // not fit here. Failures show up as a missing name in m_Kept instead. prepare is copied
        // into the handler, because keep() has returned by the time a dialog runs.
        return [this, name, prepare](QDialog &dialog) {
            dialog.show();
            // Without an exposed window there is nothing to photograph. Rejecting ends the dialog,
            // and the missing name in m_Kept then fails the calling test.
            if (!QTest::qWaitForWindowExposed(&dialog))
                return int(QDialog::Rejected);
            // Runs after the window is exposed, so it changes the dialog on top of whatever its
            // caller filled in.
            if (prepare)
                prepare(dialog);
            // Lays out and paints what the preparation changed before the
            // screen is read.
            QCoreApplication::sendPostedEvents();
            dialog.layout()->activate();
            dialog.repaint();
            QCoreApplication::processEvents();
            GuiTest::keepScreenshot(&dialog, name);
            // The size is taken while the dialog is still shown and after the preparation, so it
            // is the size the picture should have.
            checkPicture(name, dialog.size());
            dialog.hide();
            return int(QDialog::Rejected);
        };
    }

    void checkPicture(const QString &name, const QSize &size)
    {
        // Has to name the folder that GuiTest::keepScreenshot() writes to. With another folder the
        // reader finds no file, its format is empty and the name is not added.
        const QString folder =
            qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR") ? qEnvironmentVariable("ZQ_SCREENSHOT_DIR") : QDir::currentPath();
        QImageReader reader(QDir(folder).filePath(name + QStringLiteral(".png")));
        // The format is read from the file's content, so the .png ending alone is not enough. The
        // warning prints both sizes, because the failing count in the test would not tell which
        // condition was missed.
        if (reader.format() == "png" && reader.size() == size)
            m_Kept << name;
        else
            qWarning("%s: format %s, size %dx%d, dialog %dx%d", qPrintable(name), reader.format().constData(),
                     reader.size().width(), reader.size().height(), size.width(), size.height());
    }

    CPath root() const { return CPath::fromLocalPath(spaceRoot()); }

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase()
    {
        tearDown();
        sTaskManager()->stop();
    }

    void editFileName()
    {
        insertFile(QStringLiteral("/"), QStringLiteral("New Folder"), Dir);
        CModalAnswers answers(keep(QStringLiteral("gui-edit-file-name-dialog"), [](QDialog &dialog) {
            auto &edit = static_cast<CDialogEditFileName &>(dialog);
            edit.ui.lnEditFileName->setText(QStringLiteral("New Folder"));
        }));
        CDialogEditFileName dialog(CDialogEditFileName::eCreateFolder);
        dialog.execDialog(m_SpaceID, root(), QString(), false, true);
        QCOMPARE(m_Kept.count(QStringLiteral("gui-edit-file-name-dialog")), 1);
    }

    void solveConflict()
    {
        const quint32 fileID = insertFile(QStringLiteral("/"), QStringLiteral("plan.txt"), File);
        QList<CDBVersion> versions;
        // Prepending puts the highest number first: the list ends up as versions 3, 2, 1, created
        // with the values 3000, 2000 and 1000.
        for (quint32 number = 1; number <= 3; ++number)
            versions.prepend(CDBVersion::getByID(insertVersion(fileID, 1000 * number, number)));
        CModalAnswers answers(keep(QStringLiteral("gui-solve-conflict-dialog")));
        CDialogSolveConflict::solveConflict(versions, CDBFile::getByID(fileID), nullptr);
        QCOMPARE(m_Kept.count(QStringLiteral("gui-solve-conflict-dialog")), 1);
    }

    void versionComment()
    {
        CModalAnswers answers(keep(QStringLiteral("gui-version-comment-dialog"), [](QDialog &dialog) {
            CDialogAddVersionComment::Form &ui = static_cast<CDialogAddVersionComment &>(dialog).uiDialogComment;
            ui.txtEditVersionMessage->setPlainText(QStringLiteral("The figures of chapter 3 are final."));
            ui.chkBoxSendMail->setChecked(true);
            // item() returns null for a row that does not exist, so this relies on execDialog()
            // having filled at least three rows before the dialog runs, although only two
            // recipients are passed.
            ui.lstWidgetUsers->item(2)->setCheckState(Qt::Unchecked);
        }));
        CDialogAddVersionComment dialog;
        QStringList recipients { "alice", "bob" };
        dialog.execDialog(m_SpaceID, QStringLiteral("Team"), QStringLiteral("plan.txt"), &recipients, -1);
        QCOMPARE(m_Kept.count(QStringLiteral("gui-version-comment-dialog")), 1);
    }

    void publishLink()
    {
        CModalAnswers answers(keep(QStringLiteral("gui-publish-link-dialog")));
        CDialogPublishVersionMail dialog;
        dialog.execDialog(QStringLiteral("Team"), QStringLiteral("plan.txt"),
                          QStringLiteral("https://host.example/public/6f1e2d3c/plan.txt"), 1000);
        QCOMPARE(m_Kept.count(QStringLiteral("gui-publish-link-dialog")), 1);
    }

    void spacePathCheck()
    {
        CModalAnswers answers(keep(QStringLiteral("gui-space-path-check-dialog")));
        CDialogSpacePathCheck dialog({ m_SpaceID });
        dialog.checkNextSpace();
        QCOMPARE(m_Kept.count(QStringLiteral("gui-space-path-check-dialog")), 1);
    }

    void deleteSpace()
    {
        CDialogDeleteSpace dialog;
        dialog.setContent(QStringLiteral("Delete Spaces"), QStringLiteral("Delete the selected Spaces?"),
                          QStringLiteral("Delete"), { "Team", "Archive", "Photos" });
        // Both boxes are shown explicitly before the dialog runs, so that the picture includes
        // them.
        dialog.ui.chkBoxDeleteSpaceObservation->show();
        dialog.ui.chkBoxDeleteSpaceFromServer->show();
        CModalAnswers answers(keep(QStringLiteral("gui-delete-space-dialog")));
        // This dialog is run directly through the modal seam, after its content is set. The
        // handler only has to be registered before this call, not before the dialog is built.
        CModalSeam::exec(dialog);
        QCOMPARE(m_Kept.count(QStringLiteral("gui-delete-space-dialog")), 1);
    }
};

ZQ_GUI_TEST_MAIN(CFileAndSpaceDialogsScreenshotTest)
#include "CFileAndSpaceDialogsScreenshotTest.moc"
