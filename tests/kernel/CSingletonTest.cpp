#include <QObject>
#include <QtTest>

#include "CTestEnvironment.h"
#include "kernel/CSingleton.h"

namespace {

// The singleton base is not the first base: its address differs from the
// object's, as for the program's QObject singletons.
class CSingleObject : public QObject, public CSingleton<CSingleObject>
{
public:
    int value = 7;
};

} // namespace

class CSingletonTest : public QObject
{
    Q_OBJECT

private slots:
    void destroyingTheInstanceClearsItAndOnlyIt()
    {
        CSingleObject *first = CSingleObject::instance();
        QVERIFY(CSingleObject::hasInstance());
        QCOMPARE(CSingleObject::instance(), first);
        {
            CSingleObject other; // not the instance
        }
        QVERIFY(CSingleObject::hasInstance());
        QCOMPARE(CSingleObject::instance(), first);
        QCOMPARE(first->value, 7);

        delete first;
        QVERIFY(!CSingleObject::hasInstance());
        CSingleObject *second = CSingleObject::instance();
        QVERIFY(second);
        QCOMPARE(second->value, 7);
        delete second;
        QVERIFY(!CSingleObject::hasInstance());
    }
};

ZQ_TEST_MAIN(CSingletonTest)
#include "CSingletonTest.moc"
