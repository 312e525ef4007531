/*
 * Checks the exact bytes a multipart form produces for one text field and one file, and that
 * separate forms get separate boundaries. The expected body is built from the boundary the form
 * reports, since that differs from form to form.
 */
#include <QtTest>

#include "CTestEnvironment.h"
#include "transfer/CMultipartFormData.h"

class CMultipartFormDataTest : public QObject
{
    Q_OBJECT

private slots:
    void fieldAndFileLayout()
    {
        CMultipartFormData form;
        form.addField(QStringLiteral("user"), QStringLiteral("Jörg"));
        form.addFile(QStringLiteral("log"), QStringLiteral("a.zip"), QStringLiteral("application/zip"),
                     QByteArray("PK\x03\x04", 4));

        const QByteArray boundary = form.boundary();
        QVERIFY(boundary.startsWith(QByteArray(27, '-')));
        // Together with the check above this means exactly 27 dashes; more than eight hex digits
        // must follow them.
        QVERIFY(!boundary.startsWith(QByteArray(28, '-')));
        QVERIFY(boundary.size() > 27 + 8);
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(QString::fromLatin1(boundary.mid(27))).hasMatch());
        QCOMPARE(form.contentType(), "multipart/form-data; boundary=" + boundary);

        // A delimiter is the boundary with two more dashes in front, and the closing one has two
        // behind it and no line break. The umlaut must arrive as UTF-8.
        const QByteArray expected = "--" + boundary + "\r\n"
                                    "Content-Disposition: form-data; name=\"user\"\r\n"
                                    "\r\n"
                                    + QStringLiteral("Jörg").toUtf8() + "\r\n"
                                    "--" + boundary + "\r\n"
                                    "Content-Disposition: form-data; name=\"log\"; filename=\"a.zip\"\r\n"
                                    "Content-Type: application/zip\r\n"
                                    "\r\n"
                                    + QByteArray("PK\x03\x04", 4) + "\r\n"
                                    "--" + boundary + "--";
        QCOMPARE(form.data(), expected);
    }

    void everyFormHasItsOwnBoundary()
    {
        QSet<QByteArray> boundaries;
        for (int i = 0; i < 20; ++i)
            boundaries.insert(CMultipartFormData().boundary());
        // The set drops duplicates, so 20 entries mean that no two forms shared a boundary.
        QCOMPARE(boundaries.size(), 20);
        QVERIFY(!boundaries.contains("---------------------------7da292a20dc"));
    }
};

ZQ_TEST_MAIN(CMultipartFormDataTest)
#include "CMultipartFormDataTest.moc"
