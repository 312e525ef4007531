/*
 * Checks how two profiles are combined into one. A table drives the joining of two texts around a
 * separator, and a sequence of merges then shows the outcome for whole profiles. In that sequence
 * the merged object is carried from step to step, so each check depends on the merges before it.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "core/CUserProfile.h"

class CUserProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void joinText_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("joined");
        QTest::newRow("other empty") << "Bob" << "" << "Bob";
        QTest::newRow("own empty") << "" << "Ann" << "Ann";
        QTest::newRow("both") << "Bob" << "Ann" << "Bob; Ann";
        QTest::newRow("ends with separator") << "Bob; " << "Ann" << "Bob; Ann";
        // The separator is "; " with its space, so "Bob;" does not end with it and gets a full one
        // added.
        QTest::newRow("separator case matters") << "Bob;" << "Ann" << "Bob;; Ann";
    }
    void joinText()
    {
        QFETCH(QString, own);
        QFETCH(QString, other);
        QFETCH(QString, joined);
        QCOMPARE(CUserProfile::joinText(own, QStringLiteral("; "), other), joined);
    }

    void merge()
    {
        const CUserProfile ann(QStringLiteral("Ann"), QStringLiteral("ann@x"), QString(), QStringLiteral("1"),
                               QStringLiteral("first"));
        CUserProfile merged;
        merged.merge(CUserProfile());
        QCOMPARE(merged, CUserProfile());
        merged.merge(ann);
        QCOMPARE(merged, ann);
        merged.merge(CUserProfile());
        QCOMPARE(merged, ann);

        CUserProfile bob(QStringLiteral("Bob"), QString(), QStringLiteral("2"), QString(), QStringLiteral("second"));
        bob.merge(ann);
        // Merging the same profile twice repeats its texts, as nothing is compared for duplicates.
        bob.merge(ann);
        QCOMPARE(bob.getName(), QStringLiteral("Bob; Ann; Ann"));
        QCOMPARE(bob.getEmail(), QStringLiteral("ann@x; ann@x"));
        QCOMPARE(bob.getPhone(), QStringLiteral("2"));
        // Notes are joined by a blank line, not by "; ".
        QCOMPARE(bob.getNotes(), QStringLiteral("second\n\nfirst\n\nfirst"));
        QVERIFY(bob != ann);
    }
};

ZQ_TEST_MAIN(CUserProfileTest)
#include "CUserProfileTest.moc"
