/*
 * Checks which addresses a line edit hands to the desktop when it is clicked, depending on its
 * read-only state and the scheme. Handlers set up once for the run lead the listed schemes to one
 * catcher object, which records each URL instead of letting a browser or mail program start. Each
 * data row then clicks a fresh edit once and compares the recorded list with the expected address.
 */
#include <QDesktopServices>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CLinkableLineEdit.h"

namespace {

class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class CLinkableLineEditTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void press_data();
    void press();

private:
    CUrlCatcher m_Catcher;
};

void CLinkableLineEditTest::initTestCase()
{
    // Handlers are registered for the whole process, so cleanupTestCase has to name the same
    // schemes. Schemes that must not open are caught too; otherwise a wrong call would go
    // unnoticed by the list.
    for (const char *scheme : { "http", "https", "file", "dav", "mailto", "javascript" })
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_Catcher, "open");
}

void CLinkableLineEditTest::cleanupTestCase()
{
    for (const char *scheme : { "http", "https", "file", "dav", "mailto", "javascript" })
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void CLinkableLineEditTest::press_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("opened");
    QTest::newRow("read-only http") << true << "http://reg.example.org/account" << "http://reg.example.org/account";
    QTest::newRow("read-only https") << true << "https://reg.example.org/a?x=1" << "https://reg.example.org/a?x=1";
    QTest::newRow("editable https") << false << "https://reg.example.org/account" << "";
    QTest::newRow("read-only, no address") << true << "" << "";
    QTest::newRow("read-only file") << true << "file:///etc/passwd" << "";
    QTest::newRow("read-only mailto") << true << "mailto:someone@example.org" << "";
    QTest::newRow("read-only javascript") << true << "javascript:alert(1)" << "";
    // Server addresses are kept in their web form.
    QTest::newRow("read-only dav") << true << "dav://server.example.org/space" << "http://server.example.org/space";
}

void CLinkableLineEditTest::press()
{
    QFETCH(bool, readOnly);
    QFETCH(QString, url);
    QFETCH(QString, opened);
    // The catcher outlives the rows, so an address recorded by the row before would otherwise
    // count here.
    m_Catcher.opened.clear();

    CLinkableLineEdit edit;
    edit.resize(200, 24);
    edit.setText(QStringLiteral("someone@example.org"));
    edit.setCursorPosition(4);
    edit.setReadOnly(readOnly);
    if (!url.isEmpty())
        edit.m_Url = CTransferUrl(QUrl(url));
    QTest::mousePress(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(150, 12));
    QTest::mouseRelease(&edit, Qt::LeftButton, Qt::NoModifier, QPoint(150, 12));

    // An empty expectation means that nothing was opened, not that an empty URL was.
    QCOMPARE(m_Catcher.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>({ QUrl(opened) }));
    // The click must leave the cursor at 4 in the editable row as well.
    QCOMPARE(edit.cursorPosition(), 4);
    QVERIFY(!edit.hasSelectedText());
}

ZQ_GUI_TEST_MAIN(CLinkableLineEditTest)
#include "CLinkableLineEditTest.moc"
