/*
 * Checks the banner without waiting for its animations in real time. Each Banner is a visible
 * window with a frame and a label; a test sets or clears the text, one turn of the event loop
 * starts the pending animation, and runAnimation() jumps to its end. The style sheet decides the
 * kind: with the alpha marker the background colour fades, without it the height of the frame
 * changes.
 */
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "../support/CGuiTest.h"
#include "gui/CMessageFrame.h"

// The banner of a dialog: fades (or slides) in when a text arrives and out
// when it is cleared; a text while shown only replaces the text.
class CMessageFrameTest : public QObject
{
    Q_OBJECT

    struct Banner {
        // The window comes first because the frame and the label are created inside it and belong
        // to it. Members are destroyed in reverse order, so the banner goes before the widgets it
        // points to.
        QWidget window;
        QFrame *frame = new QFrame(&window);
        QLabel *label = new QLabel(frame);
        CMessageFrame banner;

        explicit Banner(const QString &sheet)
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(frame);
            (new QVBoxLayout(frame))->addWidget(label);
            frame->setStyleSheet(sheet);
            window.show();
            banner.setWidgets(frame, label);
        }
        // The pending start, then the time line to its end.
        void runAnimation()
        {
            QCoreApplication::processEvents();
            QTimeLine *timeLine = banner.timeLine();
            if (timeLine->state() == QTimeLine::Running) {
                // Jumps to the last value instead of waiting. stop() emits no finished signal, so
                // the closing slot is called by name to make sure it has run; a renamed slot would
                // fail only at run time.
                timeLine->setCurrentTime(timeLine->duration());
                timeLine->stop();
                QMetaObject::invokeMethod(&banner, "onTimeLineFinished");
            }
        }
    };

    // The marker stands where the alpha value goes: a finished fade in leaves rgba(167,38,47
    // ,255), a finished fade out rgba(167,38,47 ,0).
    static const QString &fadingSheet()
    {
        static const QString sheet = QStringLiteral("QFrame { background: rgba(167,38,47 /*alpha*/); }");
        return sheet;
    }

private slots:
    void fadesInReplacesAndFadesOut()
    {
        Banner b(fadingSheet());
        QVERIFY(b.frame->isHidden());
        b.banner.setMessage(QStringLiteral("Wrong port"));
        QVERIFY(b.frame->isHidden()); // shown on the next turn of the event loop
        QCoreApplication::processEvents();
        QVERIFY(b.frame->isVisible());
        QCOMPARE(b.banner.timeLine()->duration(), 500);
        QCOMPARE(b.banner.timeLine()->state(), QTimeLine::Running);
        b.runAnimation();
        QVERIFY(b.frame->styleSheet().contains(QStringLiteral("rgba(167,38,47 ,255)")));

        // The frame is already visible, so the text changes at once and no time line starts. The
        // second and third arguments end up as a dynamic property of the frame.
        b.banner.setMessage(QStringLiteral("Wrong host"), "warning", true);
        QCOMPARE(b.label->text(), QStringLiteral("Wrong host"));
        QCOMPARE(b.frame->property("warning"), QVariant(true));
        QCoreApplication::processEvents();
        QCOMPARE(b.banner.timeLine()->state(), QTimeLine::NotRunning);

        b.banner.clearMessage();
        b.runAnimation();
        QVERIFY(b.frame->isHidden());
        QVERIFY(b.label->text().isEmpty());
        QVERIFY(b.frame->styleSheet().contains(QStringLiteral("rgba(167,38,47 ,0)")));
    }

    void slidesWithoutTheMarker()
    {
        Banner b(QStringLiteral("QFrame { background: red; }"));
        b.banner.setMessage(QStringLiteral("Name taken"));
        b.runAnimation();
        QVERIFY(b.frame->isVisible());
        QCOMPARE(b.frame->height(), b.frame->sizeHint().height());
        b.banner.clearMessage();
        // Starts the pending slide out, so that the half-way value below meets a closing banner
        // and runAnimation() finds the time line running.
        QCoreApplication::processEvents();
        b.banner.onTimeLineValueChanged(0.5);
        QVERIFY(b.frame->height() > 0);
        b.runAnimation();
        // A maximum height of 0 is what keeps the frame closed after the slide.
        QCOMPARE(b.frame->maximumHeight(), 0);
        QVERIFY(b.frame->isHidden());
    }

    // The start waits for the next turn of the event loop, so a clear in the same turn cancels it
    // before anything is shown.
    void textThenClearInOneTurnStaysHidden()
    {
        Banner b(fadingSheet());
        b.banner.setMessage(QStringLiteral("Gone soon"));
        b.banner.clearMessage();
        QCoreApplication::processEvents();
        QVERIFY(b.frame->isHidden());
        QCOMPARE(b.banner.timeLine()->state(), QTimeLine::NotRunning);
    }

    void missingWidgetsLeaveTheBannerAlone()
    {
        CMessageFrame banner;
        CAssertSpy spy;
        banner.setMessage(QStringLiteral("text"));
        QVERIFY(spy.contains(QStringLiteral("m_Label")));
        QLabel label;
        // With a label but no frame the text must not be written either, so the label stays empty.
        banner.setWidgets(nullptr, &label);
        banner.setMessage(QStringLiteral("text"));
        QVERIFY(spy.contains(QStringLiteral("m_Frame")));
        QVERIFY(label.text().isEmpty());
    }
};

ZQ_GUI_TEST_MAIN(CMessageFrameTest)
#include "CMessageFrameTest.moc"
