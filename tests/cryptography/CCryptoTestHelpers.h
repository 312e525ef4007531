#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>

// Shared by the cryptography tests: the openssl command line as an
// independent oracle, and expected log lines.
namespace CryptoTest {

inline QString opensslPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("openssl"));
}

// Runs openssl with the arguments and the input; false when it fails.
inline bool runOpenssl(const QStringList &arguments, const QByteArray &input, QByteArray &output)
{
    QProcess process;
    process.start(opensslPath(), arguments);
    if (!process.waitForStarted(10000))
        return false;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return false;
    output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The next log line of that type must contain text.
inline void expectLog(QtMsgType type, const QString &text)
{
    QTest::ignoreMessage(type, QRegularExpression(QRegularExpression::escape(text)));
}

inline QByteArray pattern(int length, int seed = 0)
{
    QByteArray data(length, '\0');
    for (int i = 0; i < length; ++i)
        data[i] = static_cast<char>((i * 131 + seed * 7 + 17) & 0xFF);
    return data;
}

} // namespace CryptoTest
