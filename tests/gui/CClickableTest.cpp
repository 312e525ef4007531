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
    void parentWithoutSignal();
};

void CClickableTest::clicks_data()
{
    QTest::addColumn<bool>("progressBar");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<QStringList>("signalsEmitted");
    const int press = QEvent::MouseButtonPress;
    const int release = QEvent::MouseButtonRelease;
    const int dbl = QEvent::MouseButtonDblClick;
    const int releaseOutside = -release;
    for (bool bar : { false, true }) {
        const char *kind = bar ? "bar" : "label";
        QTest::addRow("%s: press, release", kind) << bar << QList<int> { press, release } << QStringList { "clicked" };
        QTest::addRow("%s: release outside", kind)
            << bar << QList<int> { press, releaseOutside } << QStringList { "clicked" };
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
        if (type < 0)
            send(widget, QEvent::Type(-type), QPoint(-40, 300));
        else
            send(widget, QEvent::Type(type));
    }
    QVERIFY(emitted.isEmpty()); // queued
    QCoreApplication::processEvents();
    QCOMPARE(emitted, signalsEmitted);
    QCOMPARE(progressBar ? bar.received : label.received, 0);
}

void CClickableTest::nullParent()
{
    CAssertSpy spy;
    CClickable clickable(nullptr);
    QCOMPARE(spy.expressions(), QStringList("parent"));
}

void CClickableTest::parentWithoutSignal()
{
    QWidget plain;
    new CClickable(&plain);
    CAssertSpy spy;
    send(&plain, QEvent::MouseButtonPress);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such method"));
    send(&plain, QEvent::MouseButtonRelease);
    QCOMPARE(spy.expressions(), QStringList("ok"));
    // The press is kept: the next release tries again.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such method"));
    send(&plain, QEvent::MouseButtonRelease);
    QCOMPARE(spy.count(), 2);
}

ZQ_GUI_TEST_MAIN(CClickableTest)
#include "CClickableTest.moc"
