/*
 * Writes and reads desktop-entry files and creates symbolic links for folder shortcuts. The
 * command line passes through two layers: buildExec quotes each word, then escapeValue escapes the
 * whole value for the file. Reading undoes them in reverse order, unescapeValue first and
 * splitExec second; swapping them would misread the backslashes. The finished text goes to disk in
 * one call of CPlatformAtomicFile.
 */
#include "system/platform/CDesktopEntry.h"

#include <QFile>
#include <QTextStream>

#include "system/platform/CPlatformAtomicFile.h"
#include "system/platform/CPlatformError.h"

namespace {

// Characters that force quoting of an Exec word, and those escaped inside.
const QString Reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

// Makes one Exec word. Percent signs are doubled because a single one starts a field code: 50%
// becomes 50%% without quotes, while a b$ becomes "a b\$".
QString quoteWord(const QString &word)
{
    QString escaped = word;
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    // An empty word is quoted too, since without the "" it would vanish between the separating
    // spaces.
    bool needsQuotes = escaped.isEmpty();
    for (const QChar c : qAsConst(escaped))
        needsQuotes = needsQuotes || Reserved.contains(c);
    if (!needsQuotes)
        return escaped;
    QString quoted;
    for (const QChar c : qAsConst(escaped)) {
        // Within quotes these four need a backslash; for the other reserved characters the quotes
        // are enough.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The string escapes of a desktop-entry value (\s \n \t \r \\).
QString escapeValue(const QString &value)
{
    QString result;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            result += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            result += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            result += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            result += QLatin1String("\\r");
        else
            result += c;
    }
    return result;
}

// Takes one escape at a time from the left, so a doubled backslash followed by n yields a
// backslash and an n, not a line break. A backslash at the very end is kept; before an unknown
// letter it is dropped.
QString unescapeValue(const QString &value)
{
    QString result;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == QLatin1Char('s'))
            result += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            result += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            result += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            result += QLatin1Char('\r');
        else
            result += next;
    }
    return result;
}

} // namespace

QString CDesktopEntry::buildExec(const QString &program, const QStringList &arguments)
{
    QStringList words;
    words << quoteWord(program);
    for (const QString &argument : arguments)
        words << quoteWord(argument);
    return words.join(QLatin1Char(' '));
}

// Walks the text with two flags: quoted is set between double quotes, inWord once the current word
// has begun. Adjacent parts join, so a"b c"d gives the one word ab cd.
bool CDesktopEntry::splitExec(const QString &exec, QStringList *words)
{
    words->clear();
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                word += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            // Marks the word as begun even if nothing stands between the quotes, so "" gives an
            // empty word.
            inWord = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (inWord)
                words->append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        return false;
    if (inWord)
        words->append(word);
    // Done after splitting, as the counterpart of the doubling in quoteWord: 50%% turns back into
    // 50%.
    for (QString &w : *words)
        w.replace(QLatin1String("%%"), QLatin1String("%"));
    return true;
}

bool CDesktopEntry::write(const QString &fileName, QString *error) const
{
    QString text;
    QTextStream out(&text);
    out << "[Desktop Entry]\n";
    out << "Type=Application\n";
    out << "Version=1.0\n";
    out << "Name=" << escapeValue(name) << '\n';
    if (!comment.isEmpty())
        out << "Comment=" << escapeValue(comment) << '\n';
    // For the argument a$b the quoted word holds \$, which reaches the file as \\$.
    out << "Exec=" << escapeValue(buildExec(program, arguments)) << '\n';
    if (!workingDirectory.isEmpty())
        out << "Path=" << escapeValue(workingDirectory) << '\n';
    if (!icon.isEmpty())
        out << "Icon=" << escapeValue(icon) << '\n';
    out << "Terminal=false\n";
    out.flush();

    // Replaced as a whole and never through a link planted at its name.
    const QByteArray bytes = text.toUtf8();
    if (!CPlatformAtomicFile::write(fileName, bytes.constData(), bytes.size(), 0644)) {
        *error = CPlatformError::text(CPlatformError::last());
        return false;
    }
    return true;
}

// Needs the main group and an Exec value with at least one word. The other fields are stored as
// their keys are met, so they can change even when the result is false; a key absent from the file
// leaves its field as it was.
bool CDesktopEntry::read(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inMainGroup = false;
    bool found = false;
    QString exec;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            found = found || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        // The first equals sign separates key and value, so the value may hold more of them.
        // Localised keys such as Name[de] match none of the names below and are passed over.
        const int separator = line.indexOf(QLatin1Char('='));
        if (separator < 0)
            continue;
        const QString key = line.left(separator).trimmed();
        const QString value = unescapeValue(line.mid(separator + 1).trimmed());
        if (key == QLatin1String("Name"))
            name = value;
        else if (key == QLatin1String("Comment"))
            comment = value;
        else if (key == QLatin1String("Exec"))
            exec = value;
        else if (key == QLatin1String("Path"))
            workingDirectory = value;
        else if (key == QLatin1String("Icon"))
            icon = value;
    }
    QStringList words;
    if (!found || !splitExec(exec, &words) || words.isEmpty())
        return false;
    program = words.takeFirst();
    arguments = words;
    return true;
}

bool CDesktopEntry::createSymbolicLink(const QString &target, const QString &linkName, QString *error)
{
    // The QFile object holds what the link points to, and link() takes the name of the new link.
    // Something already present at linkName makes it fail.
    QFile file(target);
    if (!file.link(linkName)) {
        *error = file.errorString();
        return false;
    }
    return true;
}
