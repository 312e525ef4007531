/*
 * Drives the real Delete Space dialog through its widgets and reads their texts and states back.
 * Texts and names go in through setContent(), and clicks play the user. When a click opens a
 * further question, CModalAnswers supplies the scripted button and records title, text and icon.
 * Only result() runs the dialog modally; the other cases never show it. Each case builds its own
 * dialog, so no state passes between them.
 */
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "gui/CDialogDeleteSpace.h"

// The Delete Space confirmation: options hidden until the caller shows
// them, the list of names, and the second question for the server option.
class CDialogDeleteSpaceTest : public QObject
{
    Q_OBJECT

private slots:
    void freshDialog()
    {
        CDialogDeleteSpace dialog;
        for (QCheckBox *option : { dialog.ui.chkBoxDeleteSpaceObservation, dialog.ui.chkBoxDeleteSpaceFromArchiv,
                                   dialog.ui.chkBoxDeleteSpaceFromServer }) {
            // isHidden() reads the widget's own hide flag. isVisible() would prove nothing, being
            // false for any child of a dialog that is not shown.
            QVERIFY(option->isHidden());
            QVERIFY(!option->isChecked());
        }
        QCOMPARE(dialog.ui.pshButtonDeleteSpace->text(), QString("Delete"));
        dialog.setContent(QStringLiteral("Archive Space <b>x</b>"), QStringLiteral("Archive Space '<b>x</b>'?"),
                          QStringLiteral("Archive"), { QStringLiteral("<b>x</b>") });
        QCOMPARE(dialog.windowTitle(), QString("Archive Space <b>x</b>"));
        QCOMPARE(dialog.ui.lblTextDeleteSpace->text(), QString("Archive Space '<b>x</b>'?"));
        // Under Qt's automatic format the bold tags in this name would be taken as markup; plain
        // text shows them literally.
        QCOMPARE(dialog.ui.lblTextDeleteSpace->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.ui.pshButtonDeleteSpace->text(), QString("Archive"));
    }

    void nameList_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("none") << QStringList() << false << QStringList();
        // A single name still fills a row, but the list stays hidden.
        QTest::newRow("one") << QStringList({ "Team" }) << false << QStringList({ "Team" });
        // The names go in unsorted and are expected back in alphabetical order.
        QTest::newRow("three") << QStringList({ "Team", "Archive", "Photos" }) << true
                               << QStringList({ "Archive", "Photos", "Team" });
    }

    void nameList()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, listed);
        QFETCH(QStringList, shown);
        CDialogDeleteSpace dialog;
        dialog.setContent(QStringLiteral("Delete Spaces"), QStringLiteral("Delete?"), QStringLiteral("Delete"), names);
        QCOMPARE(!dialog.ui.liWtSpaces->isHidden(), listed);
        QStringList rows;
        for (int row = 0; row < dialog.ui.liWtSpaces->count(); ++row)
            rows << dialog.ui.liWtSpaces->item(row)->text();
        QCOMPARE(rows, shown);
    }

    void serverOption_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("OK") << int(QMessageBox::Ok) << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false;
        QTest::newRow("closed") << int(QMessageBox::NoButton) << false;
    }

    // Ticking asks once more and only OK keeps the tick; unticking asks
    // nothing.
    void serverOption()
    {
        QFETCH(int, answer);
        QFETCH(bool, ticked);
        CModalAnswers answers;
        // The answer has to be queued before the click, because the question opens inside click().
        answers.m_Buttons << QMessageBox::StandardButton(answer);
        CDialogDeleteSpace dialog;
        dialog.ui.chkBoxDeleteSpaceFromServer->show();
        dialog.ui.chkBoxDeleteSpaceFromServer->click();
        QCOMPARE(answers.m_Titles, QStringList({ "Confirm delete Space from server" }));
        QCOMPARE(answers.m_Texts, QStringList({ "Do you really want to delete the Space from the server?" }));
        QCOMPARE(answers.m_Icons.first(), QMessageBox::Warning);
        QCOMPARE(dialog.ui.chkBoxDeleteSpaceFromServer->isChecked(), ticked);
        // After a refusal the box is already unticked, so a further click would tick it and ask
        // again.
        if (!ticked)
            return;
        dialog.ui.chkBoxDeleteSpaceFromServer->click();
        QVERIFY(!dialog.ui.chkBoxDeleteSpaceFromServer->isChecked());
        QCOMPARE(answers.m_Titles.size(), 1);
    }

    void result_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }

    void result()
    {
        QFETCH(bool, confirm);
        CDialogDeleteSpace dialog;
        dialog.ui.chkBoxDeleteSpaceObservation->show();
        // exec() blocks, so the clicks are posted first and run once its event loop starts.
        // Capturing by reference works because the locals outlive exec().
        QTimer::singleShot(0, &dialog, [&]() {
            dialog.ui.chkBoxDeleteSpaceObservation->click();
            (confirm ? dialog.ui.pshButtonDeleteSpace : dialog.ui.pshButtonCancel)->click();
        });
        QCOMPARE(dialog.exec(), int(confirm ? QDialog::Accepted : QDialog::Rejected));
        // The tick survives Cancel too, so a caller must check the code from exec() before acting
        // on an option.
        QVERIFY(dialog.ui.chkBoxDeleteSpaceObservation->isChecked());
    }
};

ZQ_GUI_TEST_MAIN(CDialogDeleteSpaceTest)
#include "CDialogDeleteSpaceTest.moc"
