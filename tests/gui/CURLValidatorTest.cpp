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
    QTest::addColumn<QString>("host");
    const int acceptable = QValidator::Acceptable;
    const int intermediate = QValidator::Intermediate;
    QTest::newRow("host") << "example.org" << acceptable << "example.org";
    QTest::newRow("host with blanks around") << "  proxy.example.org " << acceptable << "proxy.example.org";
    QTest::newRow("single label") << "proxy" << acceptable << "proxy";
    QTest::newRow("IPv4 address") << "10.0.0.1" << acceptable << "10.0.0.1";
    QTest::newRow("upper case") << "Example.ORG" << acceptable << "Example.ORG";
    QTest::newRow("IPv6 address") << "::1" << acceptable << "::1";
    QTest::newRow("IPv6 address in brackets") << " [fe80::1] " << acceptable << "fe80::1";
    QTest::newRow("international name") << QStringLiteral("b\u00fccher.example") << acceptable
                                         << QStringLiteral("b\u00fccher.example");
    QTest::newRow("scheme") << "http://example.org" << intermediate << "";
    QTest::newRow("port") << "example.org:8080" << intermediate << "";
    QTest::newRow("IPv6 address with port") << "[::1]:8080" << intermediate << "";
    QTest::newRow("path") << "example.org/x" << intermediate << "";
    QTest::newRow("user") << "me@example.org" << intermediate << "";
    QTest::newRow("empty") << "" << intermediate << "";
    QTest::newRow("blank") << "   " << intermediate << "";
    QTest::newRow("space inside") << "exa mple.org" << intermediate << "";
    QTest::newRow("control character") << QStringLiteral("exa\x01mple.org") << intermediate << "";
}

void CURLValidatorTest::validate()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    QFETCH(QString, host);
    QCOMPARE(CURLValidator::hostName(input), host);
    CURLValidator validator;
    int pos = 3;
    const QString before = input;
    QCOMPARE(int(validator.validate(input, pos)), state);
    QCOMPARE(input, before);
    QCOMPARE(pos, 3);
}

ZQ_GUI_TEST_MAIN(CURLValidatorTest)
#include "CURLValidatorTest.moc"
