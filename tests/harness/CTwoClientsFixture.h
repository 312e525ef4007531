#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

#include "CHarnessProcess.h"

// Two harness clients sharing one Space: A creates it on a server, B joins
// it. Used by the two-client tests on WebDAV and on the test host server.
class CTwoClientsFixture
{
public:
    static constexpr int StepTimeoutMs = 180000;

    // Starts both clients, creates the Space "Work" with A on the server and
    // lets B join it; false with errorText() when a step fails.
    bool setUp(const QString &serverUrl);

    // The steps of setUp. startClients runs configure on each client before
    // it starts it (useRegServer, say); createSpace makes "Work" with A;
    // adoptSpaceOfB takes B's Space of that id once it is active.
    bool startClients(const std::function<void(CHarnessProcess &)> &configure = {});
    // The folders the clients' data folders are made in (a temporary folder
    // when empty), set before the clients start: a Space root is the data
    // folder followed by "/spaces/Work".
    void setHomeParents(const QString &a, const QString &b)
    {
        m_HomeParentA = a;
        m_HomeParentB = b;
    }
    bool createSpace(const QString &serverUrl);
    bool adoptSpaceOfB(quint32 spaceID);
    quint32 spaceOfA() const { return m_SpaceA; }
    // "quit" to both; false when one did not end cleanly.
    bool quit();

    CHarnessProcess &a() { return *m_A; }
    CHarnessProcess &b() { return *m_B; }
    QString rootA() { return rootOf(*m_A, m_SpaceA); }
    QString rootB() { return rootOf(*m_B, m_SpaceB); }
    QString errorText() const { return m_Error; }

    // Starts a client again on its data folder after a kill.
    bool restart(CHarnessProcess &client);

    // Syncs both clients until the condition holds; false after the timeout.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = StepTimeoutMs);
    // Waits until both Space folders hold the same files with the same bytes
    // and both version tables the same versions of each file, none twice.
    bool waitUntilInStep(QString *why, int timeoutMs = StepTimeoutMs);

    // Relative path -> content of every file below a Space root, its own
    // folder ".tmp$" left out.
    static QMap<QString, QByteArray> tree(const QString &root);
    // The rows a statement answers from a client's database, read-only
    // beside the running client; ok tells whether the statement ran (a
    // client that is starting may hold the database).
    static QList<QVariantList> rows(CHarnessProcess &client, const QString &statement, bool *ok = nullptr);
    // "path/name" -> sorted version global ids; duplicates tells whether
    // one id appears twice for a file.
    static QMap<QString, QStringList> versions(CHarnessProcess &client, bool *duplicates, bool *ok = nullptr);

    // The seed of a test's random choices: KL_TWO_CLIENTS_SEED when set,
    // else a new one; printed with what it draws, so a run can be replayed.
    static quint32 printedSeed(const char *what);

    // The flags of the file row of a name in the Space root; -1 without one.
    static qint64 rootFileFlags(CHarnessProcess &client, const QString &name);
    // The same for an entry outside the trash in a folder ("/", "/a/").
    static qint64 fileFlags(CHarnessProcess &client, const QString &folder, const QString &name);

    static bool write(const QString &path, const QByteArray &content);
    static QByteArray read(const QString &path);

private:
    static QString harness();
    QString rootOf(CHarnessProcess &client, quint32 spaceID);

    std::unique_ptr<CHarnessProcess> m_A;
    std::unique_ptr<CHarnessProcess> m_B;
    // "ok <id> <space url> <key> <global id>" of A's create.
    QStringList m_Created;
    quint32 m_SpaceA = 0;
    quint32 m_SpaceB = 0;
    QMap<CHarnessProcess *, QString> m_Roots;
    QString m_HomeParentA;
    QString m_HomeParentB;
    QString m_Error;
};
