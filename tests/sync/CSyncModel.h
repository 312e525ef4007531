#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The randomized sync check's world without the engine: what a user's
// programs do to a folder (one operation a step, written as one line that
// can be read back, so that a failing run can be replayed), the tree those
// operations leave (the model), and the seeded generator that draws them.
// Contents are made from a tag, so every write leaves bytes no other write
// leaves, and each entry's identity (its inode, as the user sees it) is
// followed through renames.

// "1-20" or "3,17,40-42": the seeds a run draws (KL_MODEL_SEEDS).
inline QList<quint32> parseModelSeeds(const QString &text)
{
    QList<quint32> seeds;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.trimmed().split(QLatin1Char('-'));
        const quint32 first = range.first().toUInt();
        const quint32 last = range.size() > 1 ? range.last().toUInt() : first;
        for (quint32 seed = first; seed <= last; ++seed)
            seeds << seed;
    }
    return seeds;
}

// The step lines of the file KL_MODEL_OPS names (as a failure prints them),
// for a replay; false when it cannot be read.
inline bool readGivenStepLines(QStringList *lines)
{
    QFile file(qEnvironmentVariable("KL_MODEL_OPS"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return true;
}

struct CModelOp
{
    enum Kind
    {
        Mkdir,
        Create,
        Write,
        Append,
        Truncate,
        Rename,
        Replace,
        Delete,
        Link,
        Fifo,
        ToFile,
        Reuse,
        AppendWhile,
        Wait,
        Quiet,
        Restart,
        KindCount
    };

    Kind kind = Quiet;
    QString a;
    QString b;
    int n = 0;
    int tag = 0;

    static const char *kindName(Kind kind)
    {
        static const char *const names[KindCount] = { "mkdir",  "create", "write",  "append",      "truncate", "rename",
                                                      "replace", "delete", "link",   "fifo",        "tofile",   "reuse",
                                                      "appendwhile", "wait", "quiet", "restart" };
        return names[kind];
    }

    // "rename d1/a.txt d2/b.txt 0 0": names percent-encoded, "-" for none.
    QString text() const
    {
        const auto encoded = [](const QString &path) {
            return path.isEmpty() ? QStringLiteral("-")
                                  : QString::fromLatin1(QUrl::toPercentEncoding(path, "/.~_-"));
        };
        // Joined, not filled in: an encoded name holds "%2A" and the like.
        return QStringList { QLatin1String(kindName(kind)), encoded(a), encoded(b), QString::number(n),
                             QString::number(tag) }
            .join(QLatin1Char(' '));
    }

    static bool parse(const QString &line, CModelOp *op)
    {
        const QStringList words = line.simplified().split(QLatin1Char(' '));
        if (words.size() != 5)
            return false;
        int kind = 0;
        while (kind < KindCount && words.at(0) != QLatin1String(kindName(Kind(kind))))
            ++kind;
        if (kind == KindCount)
            return false;
        const auto decoded = [](const QString &word) {
            return word == QLatin1String("-") ? QString() : QUrl::fromPercentEncoding(word.toLatin1());
        };
        op->kind = Kind(kind);
        op->a = decoded(words.at(1));
        op->b = decoded(words.at(2));
        bool nOk = false;
        bool tagOk = false;
        op->n = words.at(3).toInt(&nOk);
        op->tag = words.at(4).toInt(&tagOk);
        return nOk && tagOk;
    }

    static QList<CModelOp> parseList(const QStringList &lines, bool *ok)
    {
        QList<CModelOp> ops;
        *ok = true;
        for (const QString &line : lines) {
            CModelOp op;
            *ok = *ok && parse(line, &op);
            ops.append(op);
        }
        return ops;
    }
};

class CSyncModel
{
public:
    enum Type
    {
        File,
        Dir,
        Link,
        Fifo
    };
    struct Entry
    {
        Type type = File;
        int id = 0;
    };

    // The first bytes of a content name its tag: a truncation keeps at
    // least them, so no two entries ever hold the same bytes.
    static constexpr int HeadSize = 10;
    static constexpr int MinTruncate = HeadSize + 2;

    static QByteArray contentOf(int tag, int size)
    {
        QByteArray data = '#' + QByteArray::number(tag).rightJustified(HeadSize - 2, '0') + ':';
        quint32 x = quint32(tag) * 2654435761u + 1u;
        while (data.size() < size) {
            x = x * 1664525u + 1013904223u;
            data += char('a' + (x >> 24) % 26);
        }
        return data;
    }

    static QByteArray md5(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

    static QString parentOf(const QString &path)
    {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : path.left(slash);
    }
    static QString nameOf(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
    static QString join(const QString &folder, const QString &name)
    {
        return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    }
    static bool isBelow(const QString &path, const QString &folder)
    {
        return path.startsWith(folder + QLatin1Char('/'));
    }
    static int depthOf(const QString &path) { return path.isEmpty() ? 0 : path.count(QLatin1Char('/')) + 1; }

    QMap<QString, Entry> entries;
    QHash<int, QByteArray> contents;
    // Every content an identity held after a step (MD5).
    QHash<int, QSet<QByteArray>> history;
    // Identities that took another's place since the last quiet point (a
    // rename over it, or onto the name of an entry removed or renamed away
    // meanwhile, as editors save), with the identity they replaced: the
    // folder shows one entry there, which the engine rightly follows by its
    // name.
    QList<QPair<int, int>> merges;
    // The places whose entries were removed or moved away since the last
    // quiet point.
    QHash<QString, int> vacated;
    // The places each identity held since the last quiet point.
    QHash<int, QSet<QString>> places;
    int lastId = 0;

    bool has(const QString &path) const { return entries.contains(path); }
    bool isType(const QString &path, Type type) const
    {
        const auto it = entries.constFind(path);
        return it != entries.cend() && it->type == type;
    }
    QString pathOf(int id) const
    {
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it->id == id)
                return it.key();
        }
        return QString();
    }
    QStringList paths(Type type) const
    {
        QStringList found;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (it->type == type)
                found << it.key();
        }
        return found;
    }
    // The names in a folder ("" is the root).
    QStringList childNames(const QString &folder) const
    {
        QStringList names;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            if (parentOf(it.key()) == folder)
                names << nameOf(it.key());
        }
        return names;
    }
    bool clashes(const QString &folder, const QString &name, const QString &except = QString()) const
    {
        for (const QString &other : childNames(folder)) {
            if (other.compare(name, Qt::CaseInsensitive) == 0 && join(folder, other) != except)
                return true;
        }
        return false;
    }

    int add(const QString &path, Type type, const QByteArray &content = QByteArray())
    {
        const int id = ++lastId;
        entries.insert(path, { type, id });
        places[id].insert(path);
        if (type == File)
            setContent(id, content);
        return id;
    }
    void setContent(int id, const QByteArray &content)
    {
        contents[id] = content;
        history[id].insert(md5(content));
    }
    // Starts a new batch: each identity has held its own place only.
    void quiet()
    {
        places.clear();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            places[it->id].insert(it.key());
        merges.clear();
        vacated.clear();
    }

    void remove(const QString &path)
    {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it.key() == path || isBelow(it.key(), path)) {
                vacated.insert(it.key(), it->id);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    void move(const QString &from, const QString &to)
    {
        // A place vacated below a moved folder moves with it: until a scan
        // finds its entry gone, the engine's row of that entry goes along
        // with the folder's row, so what later takes the place's new name
        // takes the row's place as it would at the old one.
        QHash<QString, int> carried;
        for (auto it = vacated.begin(); it != vacated.end();) {
            if (isBelow(it.key(), from)) {
                carried.insert(to + it.key().mid(from.size()), *it);
                it = vacated.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = carried.cbegin(); it != carried.cend(); ++it)
            vacated.insert(it.key(), *it);
        QMap<QString, Entry> moved;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it.key() == from || isBelow(it.key(), from)) {
                vacated.insert(it.key(), it->id);
                moved.insert(to + it.key().mid(from.size()), *it);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
            entries.insert(it.key(), *it);
            places[it->id].insert(it.key());
            const auto replaced = vacated.constFind(it.key());
            if (replaced != vacated.cend() && *replaced != it->id)
                merges.append({ it->id, *replaced });
        }
    }

    // The step done on the folder and in the model; false with why when the
    // folder refused it (the generator draws only steps that can be done).
    bool apply(const CModelOp &op, const QString &root, QString *why)
    {
        const QString a = root + QLatin1Char('/') + op.a;
        const QString b = root + QLatin1Char('/') + op.b;
        const auto fail = [why](const QString &text) {
            *why = text;
            return false;
        };
        switch (op.kind) {
        case CModelOp::Mkdir:
            if (!QDir().mkdir(a))
                return fail(QStringLiteral("mkdir failed"));
            add(op.a, Dir);
            return true;
        case CModelOp::Create:
        case CModelOp::Write: {
            const QByteArray content = contentOf(op.tag, op.n);
            if (!writeFile(a, content, QIODevice::WriteOnly | QIODevice::Truncate))
                return fail(QStringLiteral("write failed"));
            if (op.kind == CModelOp::Create || !isType(op.a, File))
                add(op.a, File, content);
            else
                setContent(entries.value(op.a).id, content);
            return true;
        }
        case CModelOp::Append: {
            const QByteArray chunk = contentOf(op.tag, op.n);
            if (!isType(op.a, File) || !writeFile(a, chunk, QIODevice::Append))
                return fail(QStringLiteral("append failed"));
            appendTo(entries.value(op.a).id, chunk);
            return true;
        }
        case CModelOp::Truncate: {
            if (!isType(op.a, File))
                return fail(QStringLiteral("no file to truncate"));
            const int id = entries.value(op.a).id;
            const int size = qMin(op.n, contents.value(id).size());
            if (::truncate(QFile::encodeName(a).constData(), size) != 0)
                return fail(QStringLiteral("truncate failed"));
            setContent(id, contents.value(id).left(size));
            return true;
        }
        case CModelOp::Rename:
        case CModelOp::Replace: {
            if (!has(op.a) || (op.kind == CModelOp::Rename && has(op.b) && op.a != op.b))
                return fail(QStringLiteral("nothing to rename, or the target exists"));
            if (::rename(QFile::encodeName(a).constData(), QFile::encodeName(b).constData()) != 0)
                return fail(QStringLiteral("rename failed"));
            if (op.kind == CModelOp::Replace && has(op.b))
                remove(op.b);
            move(op.a, op.b);
            return true;
        }
        case CModelOp::Delete:
            if (!removeFromDisk(a))
                return fail(QStringLiteral("delete failed"));
            remove(op.a);
            return true;
        case CModelOp::Link:
        case CModelOp::Fifo: {
            if (!removeFromDisk(a))
                return fail(QStringLiteral("cannot remove the entry to replace"));
            remove(op.a);
            const QByteArray path = QFile::encodeName(a);
            const int made = op.kind == CModelOp::Link ? ::symlink("nowhere", path.constData())
                                                       : ::mkfifo(path.constData(), 0644);
            if (made != 0)
                return fail(QStringLiteral("cannot make the special file"));
            add(op.a, op.kind == CModelOp::Link ? Link : Fifo);
            return true;
        }
        case CModelOp::ToFile: {
            if (!removeFromDisk(a))
                return fail(QStringLiteral("cannot remove the entry to replace"));
            remove(op.a);
            const QByteArray content = contentOf(op.tag, op.n);
            if (!writeFile(a, content, QIODevice::WriteOnly | QIODevice::Truncate))
                return fail(QStringLiteral("write failed"));
            add(op.a, File, content);
            return true;
        }
        case CModelOp::Reuse:
            // The folder's inode is free at once: ext4 hands it to the next
            // new folder.
            if (!removeFromDisk(a))
                return fail(QStringLiteral("cannot remove the folder"));
            remove(op.a);
            if (!QDir().mkdir(b))
                return fail(QStringLiteral("mkdir failed"));
            add(op.b, Dir);
            return true;
        default:
            return true;
        }
    }

    void appendTo(int id, const QByteArray &chunk)
    {
        QByteArray &content = contents[id];
        content += chunk;
        history[id].insert(md5(content));
    }

    static bool writeFile(const QString &path, const QByteArray &content, QIODevice::OpenMode mode)
    {
        QFile file(path);
        return file.open(mode) && file.write(content) == content.size();
    }

    static bool removeFromDisk(const QString &path)
    {
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return false;
        if (S_ISDIR(status.st_mode))
            return QDir(path).removeRecursively();
        return ::unlink(QFile::encodeName(path).constData()) == 0;
    }

    // What the folder holds, in the model's terms: "" for a folder, "->" for
    // a link, "|" for a FIFO, the content for a file. Names below skip are
    // left out.
    static QMap<QString, QByteArray> readTree(const QString &root, const QString &skip)
    {
        QMap<QString, QByteArray> tree;
        readFolder(root, QString(), skip, &tree);
        return tree;
    }

    QMap<QString, QByteArray> expectedTree() const
    {
        QMap<QString, QByteArray> tree;
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            switch (it->type) {
            case Dir:
                tree.insert(it.key(), "<folder>");
                break;
            case Link:
                tree.insert(it.key(), "<link>");
                break;
            case Fifo:
                tree.insert(it.key(), "<fifo>");
                break;
            case File:
                tree.insert(it.key(), contents.value(it->id));
                break;
            }
        }
        return tree;
    }

    static QString treeDifference(const QMap<QString, QByteArray> &expected, const QMap<QString, QByteArray> &found)
    {
        QStringList lines;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (!found.contains(it.key()))
                lines << QStringLiteral("missing on disk: %1").arg(it.key());
            else if (found.value(it.key()) != it.value())
                lines << QStringLiteral("differs on disk: %1 (%2 bytes, model %3)")
                             .arg(it.key())
                             .arg(found.value(it.key()).size())
                             .arg(it.value().size());
        }
        for (auto it = found.cbegin(); it != found.cend(); ++it) {
            if (!expected.contains(it.key()))
                lines << QStringLiteral("not in the model: %1").arg(it.key());
        }
        return lines.join(QLatin1String("; "));
    }

private:
    static void readFolder(const QString &root, const QString &relative, const QString &skip,
                           QMap<QString, QByteArray> *tree)
    {
        const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
        const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot);
        for (const QString &name : names) {
            const QString path = join(relative, name);
            if (path == skip)
                continue;
            struct stat status;
            const QString local = folder + QLatin1Char('/') + name;
            if (::lstat(QFile::encodeName(local).constData(), &status) != 0)
                continue;
            if (S_ISDIR(status.st_mode)) {
                tree->insert(path, "<folder>");
                readFolder(root, path, skip, tree);
            } else if (S_ISLNK(status.st_mode)) {
                tree->insert(path, "<link>");
            } else if (S_ISFIFO(status.st_mode)) {
                tree->insert(path, "<fifo>");
            } else {
                QFile file(local);
                tree->insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
            }
        }
    }
};

// A program that keeps a file open and appends to it every 250 ms for a
// while, wherever the file is renamed to meanwhile (a log, a download).
class CModelAppender
{
public:
    static constexpr int IntervalMs = 250;

    CModelAppender(CSyncModel &model, const QString &localPath, int id, int tag, int durationMs)
        : m_Model(model)
        , m_File(localPath)
        , m_Id(id)
        , m_Tag(tag)
        , m_Left(durationMs / IntervalMs)
    {
        if (!m_File.open(QIODevice::Append))
            m_Left = 0;
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { tick(); });
        m_Timer.start(IntervalMs);
    }

    bool isDone() const { return m_Left <= 0; }

    // Ends at once (the program quits).
    void stop()
    {
        m_Left = 0;
        m_Timer.stop();
        m_File.close();
    }

private:
    void tick()
    {
        if (m_Left <= 0) {
            stop();
            return;
        }
        const QByteArray chunk = CSyncModel::contentOf(m_Tag * 100 + m_Left % 100, 40);
        if (m_File.write(chunk) == chunk.size() && m_File.flush())
            m_Model.appendTo(m_Id, chunk);
        if (--m_Left <= 0)
            stop();
    }

    CSyncModel &m_Model;
    QFile m_File;
    QTimer m_Timer;
    int m_Id;
    int m_Tag;
    int m_Left;
};

// Draws the steps from a seed. The draw depends only on the names in the
// model, never on timing, so a seed gives the same steps on every run.
class CModelGenerator
{
public:
    struct Mix
    {
        bool badNames = true;
        bool longNames = true;
        bool appendWhile = true;
        bool special = true;
        bool reuse = true;
        bool restart = false;
        // A folder replaced by a file of its name.
        bool folderToFile = true;
    };

    CModelGenerator(quint32 seed, const Mix &mix)
        : m_Random(seed)
        , m_Mix(mix)
    {
    }

    CModelOp next(const CSyncModel &model, int tag)
    {
        CModelOp op;
        op.tag = tag;
        if (!m_Follow.isEmpty()) {
            const QString follow = m_Follow;
            m_Follow.clear();
            if (model.has(follow) && renameOf(model, follow, &op))
                return op;
        }
        for (int attempt = 0; attempt < 20; ++attempt) {
            op = CModelOp();
            op.tag = tag;
            if (draw(model, &op))
                return op;
        }
        op = CModelOp();
        return op;
    }

    // A long name at the path budget's limit (157 characters below the
    // root) or one past it.
    static QString longName(bool past, int tag)
    {
        return QStringLiteral("L%1").arg(tag).leftJustified(past ? 158 : 157, QLatin1Char('l'));
    }

private:
    int pick(int bound) { return int(m_Random.bounded(quint32(bound))); }
    bool chance(int percent) { return pick(100) < percent; }
    template<typename T> T pickOf(const QList<T> &list) { return list.at(pick(list.size())); }

public:
    // Names the name rules refuse: each byte below 0x20, the characters
    // Windows refuses, a trailing dot or blank, reserved device names.
    static const QStringList &badNames()
    {
        static const QStringList names { QStringLiteral("a:b.txt"), QStringLiteral("why?.txt"),
                                         QStringLiteral("star*"),   QStringLiteral("p|q"),
                                         QStringLiteral("<in>"),    QStringLiteral("\"q\".txt"),
                                         QStringLiteral("dot."),    QStringLiteral("blank "),
                                         QStringLiteral("ctl\001x"), QStringLiteral("CON"),
                                         QStringLiteral("nul.txt"), QStringLiteral("tab\tname") };
        return names;
    }

private:
    // Entries the generator renames, writes and replaces: not the long and
    // refused names, which stay where they were made.
    static bool isPlain(const QString &path)
    {
        const QString name = CSyncModel::nameOf(path);
        return name.size() <= 12 && !badNames().contains(name);
    }

    QStringList plainFiles(const CSyncModel &model) const
    {
        QStringList files;
        for (const QString &path : model.paths(CSyncModel::File)) {
            if (isPlain(path))
                files << path;
        }
        return files;
    }

    // A folder that may take a new entry ("" for the root).
    QString folderFor(const CSyncModel &model)
    {
        QStringList folders { QString() };
        for (const QString &dir : model.paths(CSyncModel::Dir)) {
            if (CSyncModel::depthOf(dir) < 4)
                folders << dir;
        }
        return pickOf(folders);
    }

    QString newName(const CSyncModel &model, const QString &folder, bool isDirectory)
    {
        static const QStringList files { QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.log"),
                                         QStringLiteral("d.dat"), QStringLiteral("e"), QStringLiteral("f.txt"),
                                         QStringLiteral("Notes.md"), QStringLiteral("g.bin") };
        static const QStringList dirs { QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("e1"),
                                        QStringLiteral("Docs"), QStringLiteral("x") };
        for (int attempt = 0; attempt < 8; ++attempt) {
            QString name = pickOf(isDirectory ? dirs : files);
            if (chance(25))
                name.prepend(QString::number(pick(10)));
            if (!model.clashes(folder, name))
                return name;
        }
        return QStringLiteral("n%1%2").arg(model.lastId + 1).arg(isDirectory ? "" : ".txt");
    }

    static QString caseSwapped(const QString &name)
    {
        QString swapped = name;
        for (int i = 0; i < swapped.size(); ++i) {
            const QChar c = swapped.at(i);
            if (c.isLetter()) {
                swapped[i] = c.isUpper() ? c.toLower() : c.toUpper();
                return swapped;
            }
        }
        return swapped;
    }

    bool renameOf(const CSyncModel &model, const QString &source, CModelOp *op)
    {
        op->kind = CModelOp::Rename;
        op->a = source;
        const bool isDirectory = model.isType(source, CSyncModel::Dir);
        if (chance(15)) {
            // Letter case only.
            const QString swapped = caseSwapped(CSyncModel::nameOf(source));
            op->b = CSyncModel::join(CSyncModel::parentOf(source), swapped);
            return swapped != CSyncModel::nameOf(source) && !model.clashes(CSyncModel::parentOf(source), swapped, source);
        }
        // Same folder, another folder, deeper or shallower.
        QString folder = chance(40) ? CSyncModel::parentOf(source) : folderFor(model);
        if (folder == source || CSyncModel::isBelow(folder, source))
            return false;
        op->b = CSyncModel::join(folder, newName(model, folder, isDirectory));
        return !model.has(op->b);
    }

    bool draw(const CSyncModel &model, CModelOp *op)
    {
        const QStringList files = plainFiles(model);
        const QStringList dirs = model.paths(CSyncModel::Dir);
        const int roll = pick(106);
        if (roll < 9) {
            op->kind = CModelOp::Mkdir;
            const QString folder = folderFor(model);
            op->a = CSyncModel::join(folder, newName(model, folder, true));
            return !model.has(op->a);
        }
        if (roll < 24) {
            op->kind = CModelOp::Create;
            const QString folder = folderFor(model);
            QString name = newName(model, folder, false);
            if (m_Mix.badNames && chance(8)) {
                name = pickOf(badNames());
                if (model.clashes(folder, name))
                    return false;
            } else if (m_Mix.longNames && chance(5)) {
                name = longName(chance(50), op->tag);
                op->a = name;
                op->n = 16 + pick(200);
                return !model.has(op->a);
            }
            op->a = CSyncModel::join(folder, name);
            op->n = 16 + pick(chance(10) ? 40000 : 400);
            return !model.has(op->a);
        }
        if (roll < 33 && !files.isEmpty()) {
            op->kind = CModelOp::Write;
            op->a = pickOf(files);
            op->n = 16 + pick(600);
            return true;
        }
        if (roll < 41 && !files.isEmpty()) {
            op->kind = CModelOp::Append;
            op->a = pickOf(files);
            op->n = 1 + pick(300);
            return true;
        }
        if (roll < 45 && !files.isEmpty()) {
            op->kind = CModelOp::Truncate;
            op->a = pickOf(files);
            op->n = CSyncModel::MinTruncate + pick(100);
            return true;
        }
        if (roll < 61) {
            QStringList sources = files;
            for (const QString &dir : dirs)
                sources << dir;
            return !sources.isEmpty() && renameOf(model, pickOf(sources), op);
        }
        if (roll < 65 && files.size() >= 2) {
            op->kind = CModelOp::Replace;
            op->a = pickOf(files);
            op->b = pickOf(files);
            return op->a != op->b;
        }
        if (roll < 72) {
            QStringList targets = files;
            if (chance(30))
                targets = dirs;
            if (chance(20))
                targets = model.paths(CSyncModel::Link) + model.paths(CSyncModel::Fifo);
            if (targets.isEmpty())
                return false;
            op->kind = CModelOp::Delete;
            op->a = pickOf(targets);
            return true;
        }
        if (roll < 76 && m_Mix.special && !files.isEmpty()) {
            op->kind = chance(50) ? CModelOp::Link : CModelOp::Fifo;
            op->a = pickOf(files);
            return true;
        }
        if (roll < 78 && m_Mix.special) {
            const QStringList targets = model.paths(CSyncModel::Link) + model.paths(CSyncModel::Fifo)
                + (m_Mix.folderToFile ? dirs : QStringList());
            if (targets.isEmpty())
                return false;
            op->kind = CModelOp::ToFile;
            op->a = pickOf(targets);
            op->n = 16 + pick(300);
            return true;
        }
        if (roll < 81 && m_Mix.reuse && !dirs.isEmpty()) {
            op->kind = CModelOp::Reuse;
            op->a = pickOf(dirs);
            if (chance(30)) {
                op->b = op->a;
                return true;
            }
            CSyncModel after = model;
            after.remove(op->a);
            const QString folder = CSyncModel::parentOf(op->a);
            op->b = CSyncModel::join(folder, newName(after, folder, true));
            return !after.has(op->b);
        }
        if (roll < 87 && m_Mix.appendWhile && !files.isEmpty()) {
            op->kind = CModelOp::AppendWhile;
            op->a = pickOf(files);
            op->n = 3000 + pick(3000);
            // Most often the file, or its folder, is renamed at once: a
            // download renamed from its temporary name, a folder renamed
            // while a program keeps its log open in it.
            if (chance(70))
                m_Follow = chance(65) || CSyncModel::parentOf(op->a).isEmpty() ? op->a : CSyncModel::parentOf(op->a);
            return true;
        }
        if (roll < 95) {
            op->kind = CModelOp::Wait;
            op->n = 100 + pick(2900);
            return true;
        }
        if (roll < 97 && m_Mix.restart) {
            op->kind = CModelOp::Restart;
            return true;
        }
        op->kind = CModelOp::Quiet;
        return true;
    }

    QRandomGenerator m_Random;
    Mix m_Mix;
    QString m_Follow;
};
