#include <QCoreApplication>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "CTestRegServerProgram.h"

// kl_test_regserver <name> <key-store file>: prints "port <n>" once it
// listens on 127.0.0.1, then answers one JSON control line with one JSON
// line. It ends when its standard input closes or its process is killed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        fprintf(stderr, "usage: kl_test_regserver <name> <key-store file>\n");
        return 2;
    }
    CTestRegServerProgram server(QString::fromLocal8Bit(argv[1]));
    if (!server.start(QString::fromLocal8Bit(argv[2]))) {
        fprintf(stderr, "kl_test_regserver: could not start\n");
        return 1;
    }
    printf("port %u\n", unsigned(server.port()));
    fflush(stdout);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&]() {
        char buffer[65536];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
        if (got <= 0) {
            input.setEnabled(false);
            app.quit();
            return;
        }
        pending.append(buffer, int(got));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const QJsonObject reply = server.control(QJsonDocument::fromJson(line).object());
            const QByteArray text = QJsonDocument(reply).toJson(QJsonDocument::Compact);
            fwrite(text.constData(), 1, size_t(text.size()), stdout);
            fputc('\n', stdout);
            fflush(stdout);
        }
    });
    return app.exec();
}
