/*
 * Drives the wizard through the controller and checks after each step which page is current, which
 * pages are visible and how the buttons stand. init() builds the fixture, the modal answers and
 * the controller in that order and shows the wizard, so a test starts on page 0; cleanup() undoes
 * this in reverse. The tests click buttons, send keys, emit page signals or call the wizard
 * directly, then read the outcome through currentID() and visiblePages().
 */
#include <QPushButton>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CWizardFixture.h"
#include "gui/CController.h"
#include "spaceWizard/CSpaceCreateNew.h"
#include "spaceWizard/CSpaceSummaryNew.h"
#include "spaceWizard/CSpaceWizType.h"
#include "spaceWizard/ZQSpaceWizard.h"

// The wizard frame with the type page: which page shows, which buttons it
// offers, how Next, Back, Cancel and closing walk the pages.
class ZQSpaceWizardTest : public QObject
{
    Q_OBJECT

    CWizardFixture f;
    // Null outside init() and cleanup(), so wizard() and the helpers built on it work only between
    // the two.
    QScopedPointer<CController> m_Controller;
    // No dialog of a test waits for a person.
    QScopedPointer<CModalAnswers> m_Answers;

    ZQSpaceWizard *wizard() const { return m_Controller->wizard(); }
    // The cast is unchecked and relies on page 0 being the type page.
    CSpaceWizType *typePage() const { return static_cast<CSpaceWizType *>(wizard()->page(0)); }
    // A wizard without a current page gives -1, so a closed wizard can be compared like a page
    // number.
    int currentID() const { return wizard()->currentPage() ? wizard()->currentPage()->getID() : -1; }

    // Asks the pages themselves instead of the wizard's current page, so a page left open behind
    // another one shows up as an extra entry.
    QList<CWizardPageBase *> visiblePages() const
    {
        QList<CWizardPageBase *> shown;
        // The result follows the order of these ids, which matters because the tests compare whole
        // lists.
        for (int id : { 0, 1, 4, 5, 6 })
            if (wizard()->page(id)->isVisible())
                shown << wizard()->page(id);
        return shown;
    }

private slots:
    void init()
    {
        // A failing QVERIFY returns from init(), so no controller is built on a fixture that did
        // not come up.
        QVERIFY(f.setUpWizard());
        m_Answers.reset(new CModalAnswers);
        m_Controller.reset(new CController);
        m_Controller->showSpaceWizard();
    }
    void cleanup()
    {
        // The controller goes first, while the answers and the fixture it was created after still
        // exist.
        m_Controller.reset();
        m_Answers.reset();
        f.tearDownWizard();
    }

    void opensOnTypePage()
    {
        QCOMPARE(currentID(), 0);
        QCOMPARE(visiblePages(), QList<CWizardPageBase *>({ typePage() }));
        QVERIFY(typePage()->ui.pshBtnPrev->isHidden());
        // Hidden and enabled are separate states: the type page offers no Next button, yet the
        // button stays enabled.
        QVERIFY(typePage()->ui.pshBtnNext->isHidden());
        QVERIFY(typePage()->ui.pshBtnNext->isEnabled());
        QCOMPARE(typePage()->windowModality(), Qt::ApplicationModal);
    }

    // The page column holds the id expected after the input: 1 or 6 for a step forward, 0 for
    // staying, -1 for a closed wizard.
    void typeChoice_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("page");
        QTest::newRow("N") << "N" << 1;
        QTest::newRow("E") << "E" << 6;
        QTest::newRow("Ctrl+N") << "Ctrl+N" << 1;
        QTest::newRow("Alt+E") << "Alt+E" << 6;
        QTest::newRow("new picture") << "new" << 1;
        QTest::newRow("existing picture") << "existing" << 6;
        QTest::newRow("Escape") << "Escape" << -1;
        QTest::newRow("other key") << "X" << 0;
    }

    void typeChoice()
    {
        QFETCH(QString, input);
        QFETCH(int, page);
        // The words "new" and "existing" stand for clicks on the picture buttons. Other inputs are
        // parsed as key sequences, so "Ctrl+N" becomes N pressed with Ctrl.
        if (input == QLatin1String("new"))
            typePage()->ui.tBtnNewSpace->click();
        else if (input == QLatin1String("existing"))
            typePage()->ui.tBtnExistingFolder->click();
        else
            QTest::keySequence(typePage(), QKeySequence(input));
        QCOMPARE(currentID(), page);
        // Only a step forward has a way back: for the row "N", page 1 must be the one visible page
        // and name page 0 as its previous page.
        if (page > 0) {
            QCOMPARE(visiblePages(), QList<CWizardPageBase *>({ wizard()->page(page) }));
            QCOMPARE(wizard()->page(page)->getPreviousPageID(), 0);
            QVERIFY(wizard()->page(page)->getBackButton()->isEnabled());
            QVERIFY(!wizard()->page(page)->getBackButton()->isHidden());
        }
        if (page == -1)
            QVERIFY(visiblePages().isEmpty());
    }

    void backThenTheOtherWay()
    {
        typePage()->ui.tBtnNewSpace->click();
        QCOMPARE(currentID(), 1);
        wizard()->page(1)->getBackButton()->click();
        QCOMPARE(currentID(), 0);
        QCOMPARE(visiblePages(), QList<CWizardPageBase *>({ typePage() }));
        // The second choice must not remember the first: page 6 has to name page 0 as previous,
        // although page 1 was visited in between.
        typePage()->ui.tBtnExistingFolder->click();
        QCOMPARE(currentID(), 6);
        QCOMPARE(wizard()->page(6)->getPreviousPageID(), 0);
        wizard()->page(6)->getBackButton()->click();
        QCOMPARE(currentID(), 0);
    }

    // Page 1 without any server cannot move on: it stays as it was.
    void refusedStepKeepsPage()
    {
        typePage()->ui.tBtnNewSpace->click();
        CWizardPageBase *page = wizard()->page(1);
        QVERIFY(!page->getNextButton()->isEnabled());
        // The button starts disabled, so it is enabled by hand; otherwise the check after the
        // refused step could not tell an untouched button from one that was switched off.
        page->getNextButton()->setEnabled(true);
        wizard()->onNextPage();
        QCOMPARE(currentID(), 1);
        QVERIFY(page->getNextButton()->isEnabled());
        QVERIFY(page->getBackButton()->isEnabled());
    }

    void validationSignal()
    {
        typePage()->ui.tBtnNewSpace->click();
        CWizardPageBase *page = wizard()->page(1);
        emit page->validationChanged(true, 1);
        QVERIFY(page->getNextButton()->isEnabled());
        emit page->validationChanged(false, 1);
        QVERIFY(!page->getNextButton()->isEnabled());
        // Enables the button once more, so that the false sent after closing would have something
        // to change if the wizard still reacted to it.
        emit page->validationChanged(true, 1);
        QVERIFY(page->getNextButton()->isEnabled());
        // After closing there is no page to update.
        wizard()->closePages();
        emit page->validationChanged(false, 1);
        QVERIFY(page->getNextButton()->isEnabled());
    }

    // A summary page names its Next button OK, and OK closes the wizard.
    // Without a server the creation fails at once.
    void summaryOkCloses()
    {
        m_Controller->setSpaceRequest(QStringLiteral("Docs"), CPath(f.path(QStringLiteral("spaces"))), 77, true, -1,
                                      true);
        // Nothing waits between this call and the checks, so the failed creation must already be
        // on the label when showPage() returns.
        wizard()->showPage(wizard()->page(4), true);
        auto *summary = static_cast<CSpaceSummaryNew *>(wizard()->page(4));
        QCOMPARE(summary->ui.pshBtnNext->text(), QString("OK"));
        QVERIFY(summary->ui.pshBtnPrev->isHidden());
        QCOMPARE(summary->ui.lblHostConnection->text(), QString("<b>An error has occurred:</b> Error creating Space ..."));
        QVERIFY(summary->ui.pshBtnNext->isEnabled());
        summary->ui.pshBtnNext->click();
        QCOMPARE(currentID(), -1);
        QVERIFY(visiblePages().isEmpty());
    }

    void closingHidesEveryPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("byWindow");
        QTest::newRow("cancel on type page") << 0 << false;
        QTest::newRow("cancel on page 6") << 6 << false;
        QTest::newRow("window of type page") << 0 << true;
        QTest::newRow("window of page 1") << 1 << true;
    }

    void closingHidesEveryPage()
    {
        QFETCH(int, page);
        QFETCH(bool, byWindow);
        // init() already shows page 0, so only the other pages need to be brought up.
        if (page)
            wizard()->showPage(wizard()->page(page), true);
        // close() returns false when the widget ignores its close event. The page must therefore
        // refuse to close by itself and still end up hidden, as the checks below demand.
        if (byWindow)
            QVERIFY(!wizard()->page(page)->close());
        else
            wizard()->page(page)->getCancelButton()->click();
        QCOMPARE(currentID(), -1);
        QVERIFY(visiblePages().isEmpty());
        QVERIFY(!wizard()->isShowing());
        QCOMPARE(wizard()->page(page)->getPreviousPageID(), -1);
    }

    void showWizardAgain()
    {
        CWizardPageBase *first = typePage();
        typePage()->ui.tBtnNewSpace->click();
        // Showing a wizard that is already open must keep page 1, whereas showing it after a
        // cancel starts again at page 0 with the same page object.
        wizard()->showWizard();
        QCOMPARE(currentID(), 1);
        wizard()->doCancelWizard();
        m_Controller->showSpaceWizard();
        QCOMPARE(currentID(), 0);
        QCOMPARE(typePage(), first);
        QVERIFY(typePage()->getBackButton()->isHidden());
    }

    void pageWithoutPage()
    {
        // Must exist before the call to catch the assertion. A null page has to be reported and
        // must leave the current page alone.
        CAssertSpy spy;
        wizard()->showPage(nullptr, true);
        QVERIFY(spy.contains(QStringLiteral("to_show")));
        QCOMPARE(currentID(), 0);
    }
};

ZQ_GUI_TEST_MAIN(ZQSpaceWizardTest)
#include "ZQSpaceWizardTest.moc"
