#include <QtTest>

#include "CGuiTest.h"
#include "gui/CURLValidator.h"

class CURLValidatorTest : public QObject
{
    Q_OBJECT

private slots:
    void validate_data();
    void validate();
};

void CURLValidatorTest::validate_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    const int acceptable = QValidator::Acceptable;
    const int intermediate = QValidator::Intermediate;
    QTest::newRow("host") << "example.org" << acceptable;
    QTest::newRow("host with blanks around") << "  proxy.example.org " << acceptable;
    QTest::newRow("single label") << "proxy" << acceptable;
    QTest::newRow("IPv4 address") << "10.0.0.1" << acceptable;
    QTest::newRow("scheme") << "http://example.org" << intermediate;
    QTest::newRow("port") << "example.org:8080" << intermediate;
    QTest::newRow("path") << "example.org/x" << intermediate;
    QTest::newRow("user") << "me@example.org" << intermediate;
    QTest::newRow("upper case") << "Example.ORG" << intermediate;
    QTest::newRow("empty") << "" << intermediate;
    QTest::newRow("blank") << "   " << intermediate;
    QTest::newRow("space inside") << "exa mple.org" << intermediate;
    QTest::newRow("control character") << QStringLiteral("exa\x01mple.org") << intermediate;
}

void CURLValidatorTest::validate()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    CURLValidator validator;
    int pos = 3;
    const QString before = input;
    QCOMPARE(int(validator.validate(input, pos)), state);
    QCOMPARE(input, before);
    QCOMPARE(pos, 3);
}

ZQ_GUI_TEST_MAIN(CURLValidatorTest)
#include "CURLValidatorTest.moc"
