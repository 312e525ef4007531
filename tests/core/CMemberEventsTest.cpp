#include <QtTest>

#include "CMemberTestSupport.h"
#include "CTestEnvironment.h"

class CMemberEventsTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;

private slots:
    void init() { QVERIFY(m_World.setUp()); }
    void cleanup() { m_World.tearDown(); }
};

ZQ_TEST_MAIN(CMemberEventsTest)
#include "CMemberEventsTest.moc"
