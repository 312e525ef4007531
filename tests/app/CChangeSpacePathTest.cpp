/*
 * Checks the dialog that confirms a new default folder: the path it shows, its header picture, the
 * replaced word for Spaces and its result. Each test builds its own dialog; what they share are
 * the program's settings and translator, which spaceWordReplaced restores before its check.
 */
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "../gui/CModalAnswers.h"
#include "../support/CGuiTest.h"
#include "ZQ2DataModules/CThemeIcons.h"
#include "app/CChangeSpacePath.h"
#include "kernel/CSettings.h"
#include "kernel/CTranslator.h"
#include "kernel/SettingData.h"

// The confirmation of a new default Spaces folder: the folder that will be
// used follows the box; only "Change" accepts.
class CChangeSpacePathTest : public QObject
{
    Q_OBJECT

private slots:
    void shownFolderFollowsTheBox()
    {
        CChangeSpacePath dialog;
        QVERIFY(dialog.ui.chkBoxCreateSpaceFolder->isChecked());
        // The dialog gets the parent folder and appends the Spaces folder itself while the box is
        // checked: "/home/ann" becomes "/home/ann/Spaces".
        dialog.setPath(CPath::fromLocalPath(QStringLiteral("/home/ann")));
        QCOMPARE(dialog.ui.lblChangedPath->text(), QStringLiteral("/home/ann/Spaces"));
        dialog.ui.chkBoxCreateSpaceFolder->setChecked(false);
        QCOMPARE(dialog.ui.lblChangedPath->text(), QStringLiteral("/home/ann"));
        dialog.ui.chkBoxCreateSpaceFolder->setChecked(true);
        QCOMPARE(dialog.ui.lblChangedPath->text(), QStringLiteral("/home/ann/Spaces"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Space Path"));
    }

    // The header's mark is the desktop theme's picture of the Space image,
    // as in every dialog header.
    void headerPictureFollowsTheTheme()
    {
        CChangeSpacePath dialog;
        const QString image = QStringLiteral(":/spaces/icons/spaces/space.png");
        // Without this check, two empty pictures would compare as equal and the test would prove
        // nothing.
        QVERIFY(!Icons::CThemeIcons::iconOfImage(image).isNull());
        QCOMPARE(dialog.ui.lblCopyFilesIcon->pixmap(Qt::ReturnByValue).toImage(),
                 Icons::CThemeIcons::pixmapOfImage(image).toImage());
    }

    void spaceWordReplaced()
    {
        sSettings()->setSetting(SettingID::SpaceReplacement, QStringLiteral("Vault"));
        sSettings()->setSetting(SettingID::SpacesReplacement, QStringLiteral("Vaults"));
        CTranslator translator;
        // Installed before the dialog is built, so that its texts already use the replaced word.
        QCoreApplication::installTranslator(&translator);
        CChangeSpacePath dialog;
        dialog.setPath(CPath::fromLocalPath(QStringLiteral("/home/ann")));
        // Translator and settings are put back before the comparison, since a failing QCOMPARE
        // returns at once and would leave them to the next test.
        QCoreApplication::removeTranslator(&translator);
        sSettings()->setSetting(SettingID::SpaceReplacement, QString());
        sSettings()->setSetting(SettingID::SpacesReplacement, QString());
        QCOMPARE(dialog.ui.lblChangedPath->text(), QStringLiteral("/home/ann/Vaults"));
    }

    void onlyChangeAccepts_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("change") << "pshButtonAccept" << int(QDialog::Accepted);
        QTest::newRow("cancel") << "pshButtonCancel" << int(QDialog::Rejected);
        QTest::newRow("closed") << "" << int(QDialog::Rejected);
    }
    void onlyChangeAccepts()
    {
        QFETCH(QString, how);
        // Answers CModalSeam::exec in place of a user. The dialog is shown first because QDialog's
        // close handling rejects only a visible dialog; an empty name stands for closing the
        // window.
        CModalAnswers answers([&how](QDialog &dialog) {
            dialog.show();
            if (how.isEmpty())
                dialog.close();
            else
                dialog.findChild<QPushButton *>(how)->click();
            return dialog.result();
        });
        CChangeSpacePath dialog;
        // QTEST compares with the row's "result" column directly, so that column needs no QFETCH.
        QTEST(CModalSeam::exec(dialog), "result");
    }
};

ZQ_GUI_TEST_MAIN(CChangeSpacePathTest)
#include "CChangeSpacePathTest.moc"
