/*
 * Sends made-up mouse events to clickable widgets and compares the signals that come out.
 * CCountingWidget wraps a widget type and counts the mouse events that get past the click filter
 * to the widget's own handlers; the count must stay zero. The table in clicks_data describes event
 * sequences as numbers, and clicks plays each of them on a label or a progress bar. These two emit
 * their signals through the event loop, while the filter on a plain widget is observed through its
 * own signals without it.
 */
#include <QMouseEvent>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CClickable.h"
#include "gui/CClickableLabel.h"
#include "gui/CClickableMacStyleSheetProgressBar.h"

namespace {

// Counts the mouse events that reach the widget itself.
template <typename T>
class CCountingWidget : public T
{
public:
    // Raised by each of the three overrides below before the base class sees the event.
    int received = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++received;
        T::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++received;
        T::mouseReleaseEvent(event);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        ++received;
        T::mouseDoubleClickEvent(event);
    }
};

void send(QWidget *widget, QEvent::Type type, const QPoint &position = QPoint(5, 5))
{
    // The buttons argument is the state after the event: a release leaves no button down, while
    // press and double click leave the left one down.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, widget->mapToGlobal(position), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class CClickableTest : public QObject
{
    Q_OBJECT

private slots:
    void clicks_data();
    void clicks();
    void nullParent();
    void plainParent();
};

void CClickableTest::clicks_data()
{
    QTest::addColumn<bool>("progressBar");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<QStringList>("signalsEmitted");
    const int press = QEvent::MouseButtonPress;
    const int release = QEvent::MouseButtonRelease;
    const int dbl = QEvent::MouseButtonDblClick;
    // The minus sign marks a release away from the widget; clicks() turns it back into the event
    // type and picks the outside position.
    const int releaseOutside = -release;
    for (bool bar : { false, true }) {
        const char *kind = bar ? "bar" : "label";
        QTest::addRow("%s: press, release", kind) << bar << QList<int> { press, release } << QStringList { "clicked" };
        // A release outside still counts as a click, because the press came first.
        QTest::addRow("%s: release outside", kind)
            << bar << QList<int> { press, releaseOutside } << QStringList { "clicked" };
        // The release that follows the double click must not produce a second "clicked".
        QTest::addRow("%s: double click", kind)
            << bar << QList<int> { press, release, dbl, release } << QStringList { "clicked", "doubleClicked" };
        QTest::addRow("%s: release alone", kind) << bar << QList<int> { release } << QStringList();
        QTest::addRow("%s: press alone", kind) << bar << QList<int> { press } << QStringList();
        QTest::addRow("%s: two clicks", kind)
            << bar << QList<int> { press, release, press, release } << QStringList { "clicked", "clicked" };
    }
}

void CClickableTest::clicks()
{
    QFETCH(bool, progressBar);
    QFETCH(QList<int>, events);
    QFETCH(QStringList, signalsEmitted);

    CCountingWidget<CClickableLabel> label;
    CCountingWidget<CClickableMacStyleSheetProgressBar> bar;
    // Both widgets are built in every row, but only the chosen one gets connections and events.
    QWidget *widget = progressBar ? static_cast<QWidget *>(&bar) : &label;
    widget->resize(100, 20);
    QStringList emitted;
    if (progressBar) {
        connect(&bar, &CClickableMacStyleSheetProgressBar::clicked, [&] { emitted << "clicked"; });
        connect(&bar, &CClickableMacStyleSheetProgressBar::doubleClicked, [&] { emitted << "doubleClicked"; });
    } else {
        connect(&label, &CClickableLabel::clicked, [&] { emitted << "clicked"; });
        connect(&label, &CClickableLabel::doubleClicked, [&] { emitted << "doubleClicked"; });
    }

    for (int type : events) {
        // The point (-40, 300) lies outside the widget, which was resized to 100 by 20.
        if (type < 0)
            send(widget, QEvent::Type(-type), QPoint(-40, 300));
        else
            send(widget, QEvent::Type(type));
    }
    QVERIFY(emitted.isEmpty()); // queued
    // Runs the queued signals, so the lambdas fill the list only now and in the order of the
    // clicks.
    QCoreApplication::processEvents();
    QCOMPARE(emitted, signalsEmitted);
    QCOMPARE(progressBar ? bar.received : label.received, 0);
}

void CClickableTest::nullParent()
{
    // The spy must exist before the constructor runs, or the failed assertion would not be
    // recorded.
    CAssertSpy spy;
    CClickable clickable(nullptr);
    QCOMPARE(spy.expressions(), QStringList("parent"));
}

// On a widget without signals of its own the filter's own signals tell the
// clicks; the widget still sees none of the mouse events.
void CClickableTest::plainParent()
{
    CCountingWidget<QWidget> plain;
    auto *clickable = new CClickable(&plain);
    QSignalSpy clicked(clickable, &CClickable::doClicked);
    QSignalSpy doubleClicked(clickable, &CClickable::doDoubleClicked);
    send(&plain, QEvent::MouseButtonRelease);
    QCOMPARE(clicked.count(), 0); // a release without a press
    send(&plain, QEvent::MouseButtonPress);
    send(&plain, QEvent::MouseButtonRelease);
    send(&plain, QEvent::MouseButtonDblClick);
    // No processEvents is needed here, unlike in clicks(): the filter's own signals have arrived
    // as soon as the events are sent. The double click adds nothing to the count of single clicks.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(doubleClicked.count(), 1);
    QCOMPARE(plain.received, 0);
}

ZQ_GUI_TEST_MAIN(CClickableTest)
#include "CClickableTest.moc"
