/*
 * Pins down how CPath splits a text into a root and components, normalises it, turns it back into
 * text, changes, joins and compares it, and checks it against name and length limits. Most tests
 * run over tables: a _data slot supplies texts and expected results, and the slot of the same name
 * builds the paths and compares. Misuse is tested with CAssertSpy, which records failed assertions
 * and lets the test go on, so the result after an assertion can be checked too. Those tests
 * compare the wording of the asserted expressions, so rephrasing a condition in CPath makes them
 * fail. Plain texts accept both separators; only fromLocalPath() keeps a backslash as part of a
 * name.
 */
#include <QHash>
#include <QRandomGenerator>
#include <QRegExp>
#include <QSet>
#include <QVariant>
#include <QtTest>

#include "misc/CPath.h"
#include "CTestEnvironment.h"

namespace {

// "root|a/b" shows both fields of a path at once.
QString fields(const CPath &path)
{
    // Passing true leaves the root out of the element list. The bar is needed because toString()
    // alone cannot tell a rooted "C:/x" from a relative path whose first component is "C:"; here
    // they read "C:|x" and "|C:/x".
    return path.getRootString() + QLatin1Char('|') + path.getElements(true).join(QLatin1Char('/'));
}

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

} // namespace

// There are no fields and no init(): each test builds its own paths, so the tests do not depend on
// their order.
class CPathTest : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseMalformed_data();
    void parseMalformed();
    void fromNativePath_data();
    void fromNativePath();
    void textForms_data();
    void textForms();
    void parts_data();
    void parts();
    void nameFolderPairs();
    void join_data();
    void join();
    void relativePath_data();
    void relativePath();
    void resolve_data();
    void resolve();
    void change_data();
    void change();
    void changeMisuse();
    void compare_data();
    void compare();
    void hashAndSort();
    void localNames_data();
    void localNames();
    void childPath();
    void isSubPath_data();
    void isSubPath();
    void tooLong_data();
    void tooLong();
    void tooLongRelative();
    void tooLongComponent_data();
    void tooLongComponent();
    void fileNameInvalid_data();
    void fileNameInvalid();
    void fileNameAgainstExpressions();
    void staticTests();
    void url();
    void metaType();
};

// The expected column is in the form of fields(): root, bar, components.
void CPathTest::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << "" << "|";
    QTest::newRow("drive backslash") << "C:\\" << "C:|";
    QTest::newRow("drive lower case") << "c:" << "C:|";
    // The single dot is dropped and ".." takes away the b before it, which leaves a/c.
    QTest::newRow("drive dots") << "C:\\a\\.\\b\\..\\c" << "C:|a/c";
    QTest::newRow("drive leading dotdot") << "C:/../../a" << "C:|a";
    // Compare with the row above. A ".." directly after the root is dropped, but here the first
    // ".." cancels a and the second, left with nothing to cancel, stays as a component. Parsing
    // the text "C:/../b" once more would therefore give "C:/b".
    QTest::newRow("drive dotdot from cleaning") << "C:/a/../../b" << "C:|../b";
    QTest::newRow("drive folds to root") << "C:/a/.." << "C:|";
    QTest::newRow("drive repeated separators") << "d:\\\\x//y\\" << "D:|x/y";
    // A drive is a root only when the text ends after the colon or a separator follows. Otherwise
    // "C:foo" is an ordinary first component, and the path is relative.
    QTest::newRow("drive without separator is relative") << "C:foo\\bar" << "|C:foo/bar";
    // The server belongs to the root and is put in capitals, just as a drive letter is. The
    // components keep their case.
    QTest::newRow("unc") << "\\\\server\\share\\dir" << "//SERVER|share/dir";
    QTest::newRow("unc slashes") << "//srv/s/../t" << "//SRV|t";
    QTest::newRow("unc server only") << "\\\\srv" << "//SRV|";
    // The constructor knows nothing of the long path prefix and takes "?" for a server name. Texts
    // from the system that may carry the prefix have to go through fromNativePath().
    QTest::newRow("long prefix is unc through constructor") << "\\\\?\\C:\\x" << "//?|C:/x";
    // A dot as the third character rules out a server. The text then falls under the slash root,
    // the dot folds away, and "C:" remains as an ordinary component.
    QTest::newRow("dot third is no unc") << "//./C:/x" << "/|C:/x";
    // Two separators with nothing after them are still a plain slash root; a third one makes the
    // text malformed, as parseMalformed() shows.
    QTest::newRow("two separators only") << "//" << "/|";
    QTest::newRow("slash root") << "/home/user/./docs/" << "/|home/user/docs";
    QTest::newRow("slash root leading dotdot") << "/../x" << "/|x";
    QTest::newRow("slash root folds") << "/a/b/../.." << "/|";
    QTest::newRow("relative") << "../a/./b" << "|../a/b";
    QTest::newRow("relative keeps leading dotdot") << "a/../../b" << "|../b";
    // A relative path that folds to nothing becomes "." and not the empty path, so "here" and "no
    // path" remain different values.
    QTest::newRow("relative folds to dot") << "a/.." << "|.";
    QTest::newRow("relative dot") << "./" << "|.";
    QTest::newRow("case kept") << "C:/Data/Sub" << "C:|Data/Sub";
}

void CPathTest::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const CPath path(text);
    QCOMPARE(fields(path), expected);
    // Normalised values are stable: parsing their own text gives them again.
    // A leading ".." below a root only survives the first parse.
    if (!expected.contains(QLatin1String("|.."))) {
        // Both the slash and the backslash form have to lead back to an equal path. The condition
        // also skips relative rows that begin with "..", such as "|../a/b".
        QCOMPARE(CPath(path.toString()), path);
        QCOMPARE(CPath(path.toNativeString()), path);
    }
}

void CPathTest::parseMalformed_data()
{
    QTest::addColumn<QString>("text");
    // Two separators announce a server, but only more separators follow, so splitting the rest
    // yields no component to take as its name.
    QTest::newRow("unc without server") << "///";
    QTest::newRow("unc without server, backslashes") << "\\\\\\\\";
}

void CPathTest::parseMalformed()
{
    QFETCH(QString, text);
    CAssertSpy spy;
    const CPath path(text);
    // Exactly one assertion, and the path comes out empty instead of half filled.
    QCOMPARE(spy.expressions(), QStringList{QStringLiteral("!components.isEmpty()")});
    QVERIFY(path.isEmpty());

    // Changes with a malformed text assert once each and change nothing.
    const CPath original(QStringLiteral("C:/a"));
    CPath existing = original;
    existing.setName(text);
    QCOMPARE(existing, original);
    existing.setFirstElement(text);
    QCOMPARE(existing, original);
    CPath root(QStringLiteral("/"));
    // On the bare slash root the text is appended to "/" and parsed again. With its first
    // character cut off, "///" becomes "//", and the root completes it to the malformed text.
    root.appendToName(text.mid(1));
    QCOMPARE(root, CPath(QStringLiteral("/")));
    // One assertion each from the constructor, setName(), setFirstElement() and appendToName().
    QCOMPARE(spy.count(), 4);
}

void CPathTest::fromNativePath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("long prefix") << "\\\\?\\C:\\x" << "C:/x";
    // Here the prefix including "UNC\" stands for the two leading backslashes, so srv becomes the
    // server.
    QTest::newRow("long unc prefix") << "\\\\?\\UNC\\srv\\s\\f" << "//SRV/s/f";
    QTest::newRow("device prefix") << "\\\\.\\C:\\y" << "C:/y";
    // Only "\\?\" is recognised and cut off in this case. The remaining "unc\srv\s" has no root
    // and becomes a relative path.
    QTest::newRow("prefix is case-sensitive") << "\\\\?\\unc\\srv\\s" << "unc/srv/s";
    QTest::newRow("plain") << "C:\\a\\b" << "C:/a/b";
    QTest::newRow("linux") << "/tmp/x" << "/tmp/x";
}

void CPathTest::fromNativePath()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(CPath::fromNativePath(text).toString(), expected);
    // The list form converts each entry in the same way and keeps duplicates.
    QCOMPARE(CPath::fromNativePathList({text, text}),
             (CPathList{CPath(expected), CPath(expected)}));
}

void CPathTest::textForms_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("slash");      // toString()
    QTest::addColumn<QString>("native");     // toNativeString()
    QTest::addColumn<QString>("trailing");   // toString(false, true)
    QTest::addColumn<QString>("folder");     // toFolderText()
    QTest::addColumn<QString>("folderText"); // getFolderText()
    QTest::addColumn<QString>("parentText"); // getParentText()

    QTest::newRow("empty") << "" << "" << "" << "" << "" << "" << "";
    // A bare root is always written with its separator and counts as its own folder and parent in
    // these texts.
    QTest::newRow("bare drive") << "C:" << "C:/" << "C:\\" << "C:/" << "C:/" << "C:/" << "C:/";
    QTest::newRow("drive file") << "C:/a/x.txt" << "C:/a/x.txt" << "C:\\a\\x.txt" << "C:/a/x.txt/"
                                << "C:/a/x.txt/" << "C:/a/" << "C:/a/";
    QTest::newRow("drive one component") << "C:/a" << "C:/a" << "C:\\a" << "C:/a/" << "C:/a/" << "C:/"
                                         << "C:/";
    QTest::newRow("unc") << "\\\\server\\share\\dir" << "//SERVER/share/dir"
                         << "\\\\SERVER\\share\\dir" << "//SERVER/share/dir/" << "//SERVER/share/dir/"
                         << "//SERVER/share/" << "//SERVER/share/";
    QTest::newRow("bare unc") << "//srv" << "//SRV/" << "\\\\SRV\\" << "//SRV/" << "//SRV/" << "//SRV/"
                              << "//SRV/";
    // For the bare slash the two last columns part: the folder text is empty, while the parent
    // text is the root itself.
    QTest::newRow("bare slash") << "/" << "/" << "\\" << "/" << "/" << "" << "/";
    QTest::newRow("slash file") << "/x" << "/x" << "\\x" << "/x/" << "/x/" << "/" << "/";
    // For relative paths toFolderText() and getFolderText() put a slash in front, while toString()
    // and getParentText() do not. Text from the first two therefore reads as a rooted path when
    // parsed again.
    QTest::newRow("relative file") << "x.txt" << "x.txt" << "x.txt" << "x.txt/" << "/x.txt/" << "/" << "";
    QTest::newRow("relative nested") << "a/b/c.txt" << "a/b/c.txt" << "a\\b\\c.txt" << "a/b/c.txt/"
                                     << "/a/b/c.txt/" << "/a/b/" << "a/b/";
}

void CPathTest::textForms()
{
    QFETCH(QString, text);
    const CPath path(text);
    // QTEST compares with the column of the given name in the current row, so these columns need
    // no QFETCH.
    QTEST(path.toString(), "slash");
    QTEST(path.toNativeString(), "native");
    QTEST(path.toString(false, true), "trailing");
    QTEST(path.toFolderText(), "folder");
    QTEST(path.getFolderText(), "folderText");
    QTEST(path.getParentText(), "parentText");
}

void CPathTest::parts_data()
{
    QTest::addColumn<QString>("text");
    // The size counts the root as one element: "C:/a" has size 2, and a bare root has size 1.
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("hasParent");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("lastElement");
    QTest::addColumn<QString>("firstElement");
    QTest::addColumn<QString>("nameOrRoot");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QString>("suffix");

    QTest::newRow("empty") << "" << 0 << false << "" << "" << "" << "" << "" << "" << "";
    // A bare root has no name, though it is both the first and the last element. getNameOrRoot()
    // falls back to the root only for "/", not for a drive or a server.
    QTest::newRow("bare drive") << "c:" << 1 << false << "C:/" << "" << "C:" << "C:" << "" << "" << "";
    QTest::newRow("bare slash") << "/" << 1 << false << "/" << "" << "/" << "/" << "/" << "" << "";
    QTest::newRow("bare unc") << "//s" << 1 << false << "//S/" << "" << "//S" << "//S" << "" << "" << "";
    QTest::newRow("drive child") << "C:/a" << 2 << true << "C:/" << "a" << "a" << "C:" << "a" << "a" << "";
    // The base name ends at the first dot and the complete suffix is all that follows it, so
    // "archive.tar.gz" gives "archive" and "tar.gz".
    QTest::newRow("archive") << "/d/archive.tar.gz" << 3 << true << "/d" << "archive.tar.gz"
                             << "archive.tar.gz" << "/" << "archive.tar.gz" << "archive" << "tar.gz";
    // With a single element there is nothing to go up to: hasParent() is false and getParent()
    // returns the path itself. A loop that climbs upwards must therefore test hasParent() and not
    // wait for an empty path.
    QTest::newRow("single relative") << "f.txt" << 1 << false << "f.txt" << "f.txt" << "f.txt" << "f.txt"
                                     << "f.txt" << "f" << "txt";
    // ".." is not split at its dots: it is its own base name and has no suffix.
    QTest::newRow("dotdot") << "../.." << 2 << true << ".." << ".." << ".." << ".." << ".." << ".." << "";
    // The first dot is the first character here, so the base name is empty and the whole rest is
    // the suffix.
    QTest::newRow("hidden file") << "a/.profile" << 2 << true << "a" << ".profile" << ".profile" << "a"
                                 << ".profile" << "" << "profile";
}

void CPathTest::parts()
{
    QFETCH(QString, text);
    const CPath path(text);
    QTEST(path.size(), "size");
    QTEST(path.hasParent(), "hasParent");
    QTEST(path.getParent().toString(), "parent");
    QTEST(path.getName(), "name");
    QTEST(path.getLastElement(), "lastElement");
    QTEST(path.getFirstElement(), "firstElement");
    QTEST(path.getNameOrRoot(), "nameOrRoot");
    QTEST(path.getBaseName(), "baseName");
    QTEST(path.getCompleteSuffix(), "suffix");
    QCOMPARE(path.isEmpty(), path.size() == 0);
    QCOMPARE(path.isRootOnly(), !path.getRootString().isEmpty() && path.getName().isEmpty());
    // The empty path has no root but does not count as relative, so isRelative() being false does
    // not prove that there is a root.
    QCOMPARE(path.isRelative(), path.getRootString().isEmpty() && !path.isEmpty());
    // The element list rebuilds the same path.
    QCOMPARE(CPath(path.getElements()), path);
}

void CPathTest::nameFolderPairs()
{
    using Pairs = QList<QPair<QString, QString>>;
    // The pairs run from the last component up to the first, each with the folder that holds it.
    // The root gets no pair of its own, so a bare root gives an empty list.
    QCOMPARE(CPath("C:/a/b/f.txt").getNameFolderPairs(),
             (Pairs{{"f.txt", "C:/a/b/"}, {"b", "C:/a/"}, {"a", "C:/"}}));
    // The folder texts of a relative path start with a slash, as in getFolderText().
    QCOMPARE(CPath("a/b").getNameFolderPairs(), (Pairs{{"b", "/a/"}, {"a", "/"}}));
    QCOMPARE(CPath("/x").getNameFolderPairs(), (Pairs{{"x", "/"}}));
    QVERIFY(CPath("/").getNameFolderPairs().isEmpty());
    QVERIFY(CPath().getNameFolderPairs().isEmpty());
}

void CPathTest::join_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative") << "C:/a" << "b/c" << "C:/a/b/c";
    // A slash root on the right is disregarded and its components are appended, so "/b" cannot
    // lead out of the left path.
    QTest::newRow("slash root right") << "C:/a" << "/b" << "C:/a/b";
    QTest::newRow("dotdot right") << "C:/a" << "../x" << "C:/x";
    // The first ".." cancels a; the second finds no component and stays below the root, as it does
    // in parsing.
    QTest::newRow("dotdot from cleaning stays") << "C:/a" << "../../x" << "C:/../x";
    // A right side with a drive or a server is ignored and the left path is returned unchanged.
    // Where such a path should win, resolve() is the method to use.
    QTest::newRow("drive right ignored") << "C:/a" << "D:/b" << "C:/a";
    QTest::newRow("unc right ignored") << "C:/a" << "//srv/s" << "C:/a";
    // An empty left side takes over the right side whole, including its drive.
    QTest::newRow("empty left takes right") << "" << "D:/b" << "D:/b";
    QTest::newRow("empty right") << "C:/a" << "" << "C:/a";
    QTest::newRow("bare root") << "C:" << "x" << "C:/x";
    QTest::newRow("unc") << "//srv/share" << "d/f" << "//SRV/share/d/f";
    QTest::newRow("linux") << "/home/u" << "Spaces/S1" << "/home/u/Spaces/S1";
    QTest::newRow("linux slash right") << "/home/u" << "/etc" << "/home/u/etc";
    QTest::newRow("relative left") << "a" << "../../b" << "../b";
}

void CPathTest::join()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(QString, expected);
    QCOMPARE((CPath(left) + CPath(right)).toString(), expected);
    // The compound operator has to give the same result as the plain one, including the ignored
    // right sides.
    CPath path(left);
    path += CPath(right);
    QCOMPARE(path.toString(), expected);
}

void CPathTest::relativePath_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    // Only a is common below the root. One ".." leaves x, then b/c leads down to the target.
    QTest::newRow("sibling") << "C:/a/b/c" << "C:/a/x" << "../b/c";
    QTest::newRow("same") << "C:/a/b" << "C:/a/b" << ".";
    QTest::newRow("ancestor") << "C:/a" << "C:/a/b/c" << "../..";
    QTest::newRow("below") << "C:/a/b/c" << "C:/a" << "b/c";
    // No relative path leads from one drive to another, and the result is then the base, not the
    // target. There is no error value, so a caller has to look at the roots or at isRelative()
    // itself.
    QTest::newRow("other drive gives base") << "C:/x" << "D:/y" << "D:/y";
    // Against the slash root a drive is not refused: one ".." leaves x, then a follows, and the
    // drive is lost from the result. The opposite direction, in the next row, gives the base.
    QTest::newRow("drive against slash root") << "C:/a" << "/x" << "../a";
    QTest::newRow("slash root against drive gives base") << "/x" << "C:/y" << "C:/y";
    // Different servers are treated like differing components: two steps up, for share and S2,
    // then down through S1/share/f.
    QTest::newRow("unc servers") << "//S1/share/f" << "//S2/share" << "../../S1/share/f";
    QTest::newRow("unc against drive gives base") << "//S1/share" << "C:/a" << "C:/a";
    QTest::newRow("relative against rooted gives base") << "a/b" << "C:/a" << "C:/a";
    QTest::newRow("both relative") << "a/b/c" << "a/d" << "../b/c";
    QTest::newRow("empty target gives base") << "" << "C:/a" << "C:/a";
    QTest::newRow("empty base gives target") << "C:/a" << "" << "C:/a";
    QTest::newRow("linux") << "/home/u/Spaces/S1/f" << "/home/u" << "Spaces/S1/f";
    QTest::newRow("linux up") << "/etc" << "/home/u" << "../../etc";
    // Components are compared with regard to case, so A and a are different folders and the way
    // leads up and down again.
    QTest::newRow("case-sensitive") << "C:/A/b" << "C:/a" << "../A/b";
}

void CPathTest::relativePath()
{
    QFETCH(QString, target);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    // Rows with a base returned in place of a relative path, with a dropped drive or with
    // different servers are left out of the return trip below, as the roots or the result do not
    // allow it.
    const CPath relative = CPath(target).getRelativePath(CPath(base));
    QCOMPARE(relative.toString(), expected);
    // Seen from a rooted base, the relative result leads back to the target.
    if (relative.isRelative() && !CPath(base).isRelative()
        && CPath(base).getRootString() == CPath(target).getRootString())
        QCOMPARE(CPath(base).resolve(relative), CPath(target));
}

void CPathTest::resolve_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("expected");

    QTest::newRow("relative") << "C:/base" << "x/y" << "C:/base/x/y";
    QTest::newRow("slash root") << "C:/base" << "/x" << "C:/base/x";
    // This is the difference from joining: a path with its own drive wins over the base instead of
    // being ignored.
    QTest::newRow("other drive") << "C:/base" << "D:/z" << "D:/z";
    // A base that is only a root behaves differently again: it keeps its own drive and takes just
    // the components of the other path.
    QTest::newRow("bare root takes components") << "C:" << "D:/z" << "C:/z";
    // A relative base is not used at all, so the result is "x" and not "a/b/x".
    QTest::newRow("unbased") << "a/b" << "x" << "x";
    QTest::newRow("empty base") << "" << "x" << "x";
    QTest::newRow("dotdot") << "/home/u" << "../v" << "/home/v";
    QTest::newRow("unc other") << "/home" << "//srv/s" << "//SRV/s";
}

void CPathTest::resolve()
{
    QFETCH(QString, base);
    QFETCH(QString, other);
    QFETCH(QString, expected);
    QCOMPARE(CPath(base).resolve(CPath(other)).toString(), expected);
}

void CPathTest::change_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    // Filled only by takeAt(), which returns the element it removes. For the other operations it
    // stays empty.
    QTest::addColumn<QString>("taken");

    QTest::newRow("removeAt 1") << "C:/a/b/c" << "removeAt" << "1" << "C:/b/c" << "";
    // Index 0 is the root where there is one, so removing it turns the path into a relative one.
    // The components start at index 1.
    QTest::newRow("removeAt root") << "C:/a/b/c" << "removeAt" << "0" << "a/b/c" << "";
    QTest::newRow("removeAt last") << "/a/b" << "removeAt" << "2" << "/a" << "";
    QTest::newRow("removeLast bare root") << "C:" << "removeLast" << "" << "" << "";
    // Removing from an empty path is allowed and does nothing, unlike removeAt(), which asserts
    // there.
    QTest::newRow("removeLast empty") << "" << "removeLast" << "" << "" << "";
    QTest::newRow("takeAt root") << "C:/a" << "takeAt" << "0" << "a" << "C:";
    // The root is returned without a trailing separator, "//SRV" and not "//SRV/".
    QTest::newRow("takeAt unc root") << "//srv/s" << "takeAt" << "0" << "s" << "//SRV";
    QTest::newRow("takeAt component") << "C:/a/b" << "takeAt" << "2" << "C:/a" << "b";
    // The new name is parsed as a path, so it may bring several components.
    QTest::newRow("setName nested") << "C:/a/b" << "setName" << "x/y" << "C:/a/x/y" << "";
    // The ".." takes the place of b and then cancels a, so only the root is left.
    QTest::newRow("setName dotdot") << "C:/a/b" << "setName" << ".." << "C:/" << "";
    QTest::newRow("setName single") << "f" << "setName" << "g" << "g" << "";
    QTest::newRow("setName empty path") << "" << "setName" << "D:/x" << "D:/x" << "";
    // A text with a root of its own replaces the whole path and not just the last component.
    QTest::newRow("setName rooted text") << "C:/a" << "setName" << "D:/q" << "D:/q" << "";
    // On a rooted path the first element is the root, so this changes the drive. On a relative
    // path, two rows further down, it is the first component.
    QTest::newRow("setFirstElement drive") << "C:/a/b" << "setFirstElement" << "D:" << "D:/a/b" << "";
    QTest::newRow("setFirstElement linux") << "/a/b" << "setFirstElement" << "//srv" << "//SRV/a/b" << "";
    QTest::newRow("setFirstElement relative") << "a/b" << "setFirstElement" << "x" << "x/b" << "";
    QTest::newRow("appendToName") << "C:/a/f" << "appendToName" << ".tmp" << "C:/a/f.tmp" << "";
    // On a bare drive there is no name to extend, so the text becomes the first component below
    // the root.
    QTest::newRow("appendToName drive") << "C:" << "appendToName" << "x" << "C:/x" << "";
    QTest::newRow("appendToName slash") << "/" << "appendToName" << "x" << "/x" << "";
    // A bare server is the exception: the text extends the server name itself and is put in
    // capitals with it.
    QTest::newRow("appendToName unc") << "//SERVER" << "appendToName" << "X" << "//SERVERX/" << "";
    QTest::newRow("appendToName empty path") << "" << "appendToName" << "a/b" << "a/b" << "";
    QTest::newRow("appendToName empty text") << "C:/a" << "appendToName" << "" << "C:/a" << "";
}

void CPathTest::change()
{
    QFETCH(QString, text);
    QFETCH(QString, operation);
    QFETCH(QString, argument);
    // The chain below has no final else: a misspelt operation in a row would leave the path
    // unchanged and show up only through the expected text.
    CPath path(text);
    QString taken;
    if (operation == QLatin1String("removeAt"))
        path.removeAt(argument.toInt());
    else if (operation == QLatin1String("removeLast"))
        path.removeLast();
    else if (operation == QLatin1String("takeAt"))
        taken = path.takeAt(argument.toInt());
    else if (operation == QLatin1String("setName"))
        path.setName(argument);
    else if (operation == QLatin1String("setFirstElement"))
        path.setFirstElement(argument);
    else if (operation == QLatin1String("appendToName"))
        path.appendToName(argument);
    QTEST(path.toString(), "expected");
    QTEST(taken, "taken");
}

void CPathTest::changeMisuse()
{
    const CPath original(QStringLiteral("C:/a/b"));
    // This is the text of the condition as the assertion reports it, with its outer brackets.
    const QString rangeExpression = QStringLiteral("((index >= 0) && (index < size()))");
    {
        CAssertSpy spy;
        CPath path = original;
        // The path has three elements, C:, a and b, so 3 is the first index out of range.
        path.removeAt(3);
        path.removeAt(-1);
        // On a bad index takeAt() returns an empty string, which a caller cannot tell from the
        // index error without the assertion.
        QCOMPARE(path.takeAt(3), QString());
        QCOMPARE(path, original);
        QCOMPARE(spy.expressions(), (QStringList{rangeExpression, rangeExpression, rangeExpression}));
    }
    {
        CAssertSpy spy;
        CPath path = original;
        // An empty text is refused with an assertion, so a name cannot be removed by setting it to
        // nothing; removeLast() is there for that.
        path.setName(QString());
        path.setFirstElement(QString());
        QCOMPARE(path, original);
        QCOMPARE(spy.expressions(), (QStringList{"!str.isEmpty()", "!str.isEmpty()"}));
    }
    {
        CAssertSpy spy;
        CPath empty;
        // An empty path has no valid index, so even 0 is out of range.
        empty.removeAt(0);
        QVERIFY(empty.isEmpty());
        QCOMPARE(spy.count(), 1);
    }
}

void CPathTest::compare_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("equalIgnoringCase");
    QTest::addColumn<bool>("endsWith");

    // Drive letter and separators are normalised in parsing, so == sees no difference here even
    // though it respects case in components.
    QTest::newRow("drive case") << "c:/a" << "C:\\a" << true << true << true;
    QTest::newRow("unc server case") << "//srv/a" << "\\\\SRV\\a" << true << true << true;
    // endsWith() ignores case although == does not.
    QTest::newRow("component case") << "C:/a" << "C:/A" << false << true << true;
    // Equality includes the root, while endsWith() looks only at the end of the text: "C:/a" ends
    // with "/a". In the next row "a" does not, as it lacks the slash.
    QTest::newRow("different root") << "C:/a" << "/a" << false << false << true;
    QTest::newRow("relative vs rooted") << "a" << "/a" << false << false << false;
    QTest::newRow("suffix") << "C:/x/y/z" << "Y/Z" << false << false << true;
    // The text of a bare drive is "C:/", so it ends with a slash. The text "C:/a" in the next row
    // does not.
    QTest::newRow("bare root ends with slash") << "C:" << "/" << false << false << true;
    QTest::newRow("file does not end with slash") << "C:/a" << "/" << false << false << false;
    QTest::newRow("empty") << "" << "" << true << true << true;
}

void CPathTest::compare()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, equal);
    const CPath a(left);
    const CPath b(right);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    QTEST(a.equalsCaseInsensitive(b), "equalIgnoringCase");
    QTEST(a.endsWith(b), "endsWith");
    // Equal paths must have equal hashes, or QSet and QHash would hold the same path twice.
    if (equal)
        QCOMPARE(qHash(a), qHash(b));
}

// Texts of the local file system split at '/' only: a name read from disk
// may hold '\' and stays one component through every change.
void CPathTest::localNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "/a/b.txt" << "/|a/b.txt" << "b.txt";
    // The doubled backslash is C++ escaping; the name holds a single one. Read by the plain
    // constructor, the same text would split into ".." and "victim.txt" and fold a away.
    QTest::newRow("backslash name") << "/a/..\\victim.txt" << "/|a/..\\victim.txt" << "..\\victim.txt";
    QTest::newRow("backslash folder") << "/a/..\\out/f" << "/|a/..\\out/f" << "f";
    // Dots between slashes still fold: "./" goes, "b/../" goes, and "c\d" remains one component.
    QTest::newRow("dots still fold") << "/a/./b/../c\\d" << "/|a/c\\d" << "c\\d";
    // Two leading slashes do not mean a server here, as they would in the constructor.
    QTest::newRow("doubled separators") << "//a//b/" << "/|a/b" << "b";
    // Drives are not recognised in local texts, so "C:" is a folder name and the path is relative.
    QTest::newRow("drive-like relative") << "C:/x" << "|C:/x" << "x";
}

void CPathTest::localNames()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    const CPath path = CPath::fromLocalPath(text);
    QTEST(fields(path), "fields");
    QCOMPARE(path.getName(), name);

    // Nothing re-splits the names: joining, relating, changing the last name.
    const CPath base = CPath::fromLocalPath(QStringLiteral("/base"));
    // Seen from its own parent the path is just its name. If the name were split again at the
    // backslash, the size would be 2 or more.
    const CPath relative = path.getRelativePath(path.getParent());
    QCOMPARE(relative.getName(), name);
    QCOMPARE(relative.size(), 1);
    QCOMPARE((base + relative).getName(), name);
    // A name starting with "..\" must not lead out of the base, neither when joined nor in this
    // check.
    QVERIFY((base + relative).isSubPath(base, Qt::CaseSensitive));
    CPath renamed = path;
    renamed.appendToName(QStringLiteral(".tmp"));
    QCOMPARE(renamed.getName(), name + QStringLiteral(".tmp"));
    QCOMPARE(renamed.getParent(), path.getParent());
    CPath parentRenamed = path;
    parentRenamed.setName(QStringLiteral("x"));
    QCOMPARE(parentRenamed.getParent(), path.getParent());
    // An unchanged size proves that exactly one component was replaced, including names with a
    // backslash in them.
    QCOMPARE(parentRenamed.size(), path.size());
}

void CPathTest::childPath()
{
    const CPath folder = CPath::fromLocalPath(QStringLiteral("/data/logs"));
    const CPath child = folder.childPath(QStringLiteral("..\\..\\etc"));
    // The name is added as one component without being parsed, so its ".." parts have no effect on
    // the folder.
    QCOMPARE(child.toString(), QStringLiteral("/data/logs/..\\..\\etc"));
    QCOMPARE(child.getParent(), folder);
    QVERIFY(child.isSubPath(folder, Qt::CaseSensitive));
    // In the native form the backslash of the name looks like a separator. Parsing this text again
    // would give a different path, so for such names it does not serve as a way back.
    QCOMPARE(child.toNativeString(), QStringLiteral("\\data\\logs\\..\\..\\etc"));
    QCOMPARE(CPath(QStringLiteral("C:")).childPath(QStringLiteral("a")).toString(), QStringLiteral("C:/a"));
    // Whatever could not be a single component is refused with an empty path: no text, the two dot
    // names, and a text with a slash. Callers have to test isEmpty() before using the result.
    for (const QString &refused : { QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b") })
        QVERIFY(folder.childPath(refused).isEmpty());
    // An empty folder gives an empty path and not the relative path "a".
    QVERIFY(CPath().childPath(QStringLiteral("a")).isEmpty());

    // The same path however it was made: equal, same hash.
    const CPath parsed(QStringLiteral("/data/logs/x"));
    QCOMPARE(folder.childPath(QStringLiteral("x")), parsed);
    QCOMPARE(qHash(folder.childPath(QStringLiteral("x"))), qHash(parsed));
    // A drive path and a relative path with the same text differ.
    QVERIFY(CPath(QStringLiteral("C:/x")) != CPath::fromLocalPath(QStringLiteral("C:/x")));
}

void CPathTest::hashAndSort()
{
    QSet<CPath> set{CPath("C:/a"), CPath("c:\\a"), CPath("C:/A"), CPath("/a")};
    // Four entries, three paths: the first two are equal after parsing, while A differs from a by
    // case and "/a" by its root.
    QCOMPARE(set.size(), 3);
    // The hash is that of the slash text with the same seed, so it must change together with
    // toString().
    QCOMPARE(qHash(CPath("C:/a/b"), 7), qHash(QStringLiteral("C:/a/b"), 7));

    CPathList paths = CPath::toPathList({"C:/b", "C:/a/z", "/x", "C:/B", "a", "C:/a"});
    CPath::sortPaths(paths);
    // The order is that of the character codes: '/' before 'C', 'B' before 'a', and the drive
    // paths before the relative "a". A folder comes directly before its content.
    QCOMPARE(paths, CPath::toPathList({"/x", "C:/B", "C:/a", "C:/a/z", "C:/b", "a"}));
    QVERIFY(CPath("C:/B") < CPath("C:/a"));
    // Sorting needs a strict order, in which no path is smaller than itself.
    QVERIFY(!(CPath("C:/a") < CPath("C:/a")));

    QString logged;
    // The temporary QDebug writes to the string; trimmed() removes the space it puts after a
    // value.
    QDebug(&logged) << CPath("c:\\x");
    QCOMPARE(logged.trimmed(), QStringLiteral("\"C:/x\""));
}

void CPathTest::isSubPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("sensitive");
    QTest::addColumn<bool>("insensitive");

    // A path counts as a sub path of itself, so callers who need a real child have to compare for
    // equality too.
    QTest::newRow("itself") << "C:/a" << "C:/a" << true << true;
    QTest::newRow("below") << "C:/a/b/c" << "C:/a" << true << true;
    // Whole components are compared: "abc" starts with the letters "ab" but is another folder.
    QTest::newRow("text prefix is no parent") << "C:/abc" << "C:/ab" << false << false;
    QTest::newRow("case") << "C:/Data/Sub" << "C:/data" << false << true;
    QTest::newRow("above") << "C:/a" << "C:/a/b" << false << false;
    QTest::newRow("other drive") << "D:/a/b" << "C:/a" << false << false;
    QTest::newRow("bare root") << "C:/a" << "C:" << true << true;
    // The server matches even with regard to case because parsing puts it in capitals. Only
    // "Share" against "share" makes the difference here.
    QTest::newRow("unc server case") << "//srv/Share/f" << "//SRV/share" << false << true;
    QTest::newRow("linux") << "/home/u/Spaces/x" << "/home/u" << true << true;
    QTest::newRow("linux root") << "/etc" << "/" << true << true;
    QTest::newRow("linux vs drive") << "/a" << "C:/a" << false << false;
    QTest::newRow("relative vs rooted") << "a/b" << "/a" << false << false;
    QTest::newRow("relative") << "a/b" << "a" << true << true;
    // The ".." is folded when the path is made, so the check sees "/home/v". Components cannot
    // climb out of the parent unnoticed.
    QTest::newRow("dotdot escapes") << "/home/u/../v" << "/home/u" << false << false;
}

void CPathTest::isSubPath()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QTEST(CPath(path).isSubPath(CPath(parent), Qt::CaseSensitive), "sensitive");
    QTEST(CPath(path).isSubPath(CPath(parent), Qt::CaseInsensitive), "insensitive");
}

void CPathTest::tooLong_data()
{
    QTest::addColumn<QString>("root");
    QTest::newRow("drive") << "C:";
    QTest::newRow("unc") << "//SRV";
    QTest::newRow("slash") << "/";
}

void CPathTest::tooLong()
{
    QFETCH(QString, root);
    // Build folder texts of an exact length: root separator, then components.
    const auto folderOfLength = [&root](int length) {
        // The slash root already ends with a separator; a drive or a server needs one added before
        // the components.
        const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        // prefix + "a.../" + "b" * rest + "/"
        const int remaining = length - prefix.length() - 1;
        // For "C:" and 246 the prefix has 3 characters, leaving 242: 100 times a, a slash and 141
        // times b. With the closing slash that is 3 + 100 + 1 + 141 + 1 = 246. Two components are
        // used so that each stays well below the limit for a single name.
        return CPath(prefix + repeated('a', 100) + QLatin1Char('/') + repeated('b', remaining - 101));
    };
    // The argument of isTooLong() tells whether the path is a folder. The limit for folders counts
    // the trailing slash: 246 passes and 247 does not.
    const CPath dir246 = folderOfLength(246);
    QCOMPARE(dir246.toString(false, true).length(), 246);
    QVERIFY(!dir246.isTooLong(true));
    const CPath dir247 = folderOfLength(247);
    QCOMPARE(dir247.toString(false, true).length(), 247);
    QVERIFY(dir247.isTooLong(true));

    // A file of 258 characters in a folder of 246 is not too long.
    CPath file = dir246 + CPath(repeated('f', 12));
    // 246 characters of folder, slash included, and 12 of name. This is the longest file path that
    // passes; the one character appended below makes it 259.
    QCOMPARE(file.toString().length(), 258);
    QCOMPARE(file.getParentText().length(), 246);
    QVERIFY(!file.isTooLong(false));
    file.appendToName(QStringLiteral("x"));
    QVERIFY(file.isTooLong(false));
    // A short name in a folder that is too long.
    QVERIFY((dir247 + CPath("f")).isTooLong(false));
    QVERIFY(!CPath().isTooLong(false));
}

void CPathTest::tooLongComponent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tooLong");
    const QChar umlaut(0x00FC); // two bytes in UTF-8
    const QChar clef(0xD834), clefLow(0xDD1E); // one character, four bytes
    // 127 two-byte characters and one a make 255 bytes, the most a single name may have.
    QTest::newRow("255 bytes") << QString(127, umlaut) + QLatin1Char('a') << false;
    QTest::newRow("256 bytes") << QString(128, umlaut) << true;
    // Each pair is one character of four bytes, so 64 of them make 256 bytes, in only 128 QChars.
    // Counting QChars or characters instead of bytes would let this name pass.
    QTest::newRow("surrogates, 256 bytes") << QString(QString(clef) + clefLow).repeated(64) << true;
}

void CPathTest::tooLongComponent()
{
    QFETCH(QString, name);
    QFETCH(bool, tooLong);
    // Short in characters, so only the byte limit can apply.
    const CPath folder = CPath::fromLocalPath(QStringLiteral("/s"));
    QCOMPARE(folder.childPath(name).isTooLong(false), tooLong);
    QCOMPARE(folder.childPath(name).isTooLong(true), tooLong);
    // The limit holds for each component, not just the last: a short file below such a folder is
    // refused too.
    QCOMPARE((folder.childPath(name) + CPath("f")).isTooLong(false), tooLong);
}

void CPathTest::tooLongRelative()
{
    CAssertSpy spy;
    // A relative path cannot be judged by total length, so the call asserts and returns false.
    // That holds even here, where the single component is longer than 255 bytes.
    QVERIFY(!CPath(repeated('a', 300)).isTooLong(false));
    QCOMPARE(spy.expressions(), QStringList{QStringLiteral("(hasDriveLetter() || isUNC())")});
}

void CPathTest::fileNameInvalid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("invalid");
    // Expected result when the name must be in composed Unicode form as well. It differs from the
    // plain result in one row only, the decomposed accent.
    QTest::addColumn<bool>("invalidNormalForm");

    // An e followed by a combining accent, which looks like the single character U+00E9 but
    // consists of two.
    const QString decomposed = QString(QStringLiteral("e") + QChar(0x0301) + QStringLiteral(".txt"));
    QTest::newRow("plain") << "report.txt" << false << false;
    // The form of a Windows short name: six capitals, digits or underscores, a tilde and a digit,
    // then optionally a dot and up to three more. Small letters or a fourth letter in the
    // extension, as in two rows below, make it an ordinary name.
    QTest::newRow("short alias") << "ABCDEF~1.TXT" << true << true;
    QTest::newRow("short alias no extension") << "ABC_12~9" << true << true;
    QTest::newRow("short alias lower case") << "abcdef~1.txt" << false << false;
    QTest::newRow("short alias long extension") << "ABCDEF~1.TEXT" << false << false;
    QTest::newRow("device") << "con" << true << true;
    QTest::newRow("device mixed case") << "Lpt3" << true << true;
    QTest::newRow("clock") << "clock$" << true << true;
    // Device names are refused only as the whole name. With an extension this check lets them
    // pass.
    QTest::newRow("device with extension") << "con.txt" << false << false;
    QTest::newRow("ends with dot") << "name." << true << true;
    QTest::newRow("ends with space") << "name " << true << true;
    // The end of the name is tested for any Unicode white space, not just for the ordinary space.
    QTest::newRow("ends with next line") << QString(QStringLiteral("name") + QChar(0x0085)) << true << true;
    QTest::newRow("ends with no-break space") << QString(QStringLiteral("name") + QChar(0x00A0)) << true << true;
    QTest::newRow("question mark") << "wh?t" << true << true;
    QTest::newRow("quote") << "say\"hi\"" << true << true;
    QTest::newRow("colon") << "a:b" << true << true;
    QTest::newRow("backslash") << "a\\b" << true << true;
    QTest::newRow("slash") << "a/b" << true << true;
    QTest::newRow("pipe star angle") << "a|b*<c>" << true << true;
    QTest::newRow("control") << QString(QStringLiteral("a") + QChar(0x1F) + QStringLiteral("b")) << true << true;
    // Assembled from QChars because a null character in a plain literal would end the text.
    QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << true << true;
    QTest::newRow("newline") << "a\nb" << true << true;
    QTest::newRow("decomposed accent") << decomposed << false << true;
    QTest::newRow("composed accent") << QStringLiteral("\u00E9.txt") << false << false;
    QTest::newRow("dotfile") << ".profile" << false << false;
}

void CPathTest::fileNameInvalid()
{
    QFETCH(QString, name);
    QTEST(CPath::isFileNameInvalid(name, false), "invalid");
    QTEST(CPath::isFileNameInvalid(name, true), "invalidNormalForm");
}

// The name rules are the two Windows expressions below (QRegExp syntax, where
// \s is QChar::isSpace); random names near their edges must agree with them.
void CPathTest::fileNameAgainstExpressions()
{
    // Used with exactMatch(), so the whole name has to have this form.
    const QRegExp alias(QStringLiteral("^([A-Z_0-9]{6})((~[0-9]){1})(((\\.{1})([A-Z_0-9]{0,3})){0,1})$"));
    QString controls;
    // Adds the codes from \x0000 to \x001f, four hexadecimal digits each, to the set of forbidden
    // characters.
    for (int i = 0; i < 0x20; ++i)
        controls += QStringLiteral("\\x%1").arg(i, 4, 16, QLatin1Char('0'));
    // Three alternatives: a device name as the whole text, a dot or white space at the end or a
    // forbidden character anywhere, and either separator. The first is anchored at both ends,
    // which is why "con.txt" passes.
    QRegExp invalid(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]|CLOCK\\$)$|([\\s\\.]$|[<>:") + QLatin1Char('"')
                    + QStringLiteral("\\\\/\\|\\*\\?") + controls + QStringLiteral("])|([/\\\\])"),
                    Qt::CaseInsensitive);
    // A pattern with a mistake in it would not match as intended, so both are checked before they
    // serve as the measure.
    QVERIFY(alias.isValid() && invalid.isValid());

    // Chosen for the edges: 0x1F is the last forbidden control character and 0x7F is allowed;
    // 0x85, 0xA0 and 0x2003 are white space. 0x212A is the Kelvin sign, which equals k when case
    // is ignored.
    const QString alphabet = QStringLiteral("AZaz09_~.$ :?*\"/\\|<>-x") + QChar(0) + QChar(0x1F) + QChar(0x7F)
        + QChar(0x85) + QChar(0xA0) + QChar(0x2003) + QChar(0x212A) + QChar(0xE9);
    // Starts that are nearly or already invalid. COM and lpt need one more digit to become device
    // names, and the empty stem leaves the name to the random part.
    const QStringList stems{"ABCDEF~1", "AB_9Z0~7", "abcdef~1", "con", "Prn", "aUx", "NUL", "COM", "lpt", "CLOCK$",
                            "cloc" + QString(QChar(0x212A)) + "$", ""};
    // The fixed seed gives the same names on each run, so a disagreement can be reproduced.
    QRandomGenerator random(4711);
    const auto pick = [&](const QString &from) { return from.at(random.bounded(from.length())); };
    int disagreements = 0;
    int invalidCount = 0;
    for (int i = 0; i < 20000; ++i) {
        QString name = stems.at(random.bounded(stems.size()));
        const int extra = random.bounded(5);
        // Adds up to four characters: a dot in one case of three, otherwise evenly from the
        // characters of short names or from the whole alphabet. Purely random text would hardly
        // ever come near the rules.
        for (int j = 0; j < extra; ++j)
            name += random.bounded(3) == 0 ? QChar(QLatin1Char('.')) : pick(random.bounded(2) ? QStringLiteral("AZ09_") : alphabet);
        // Happens with the empty stem and no additions. An empty name asserts, which staticTests()
        // covers.
        if (name.isEmpty())
            continue;
        // The short name form has to fit the whole name, while the other expression may match
        // anywhere in it.
        const bool expected = alias.exactMatch(name) || invalid.indexIn(name) >= 0;
        invalidCount += expected ? 1 : 0;
        // Each disagreement is counted, but only the first five are printed, so a broad error does
        // not flood the output.
        if (CPath::isFileNameInvalid(name, false) != expected && ++disagreements <= 5)
            qWarning() << "disagreement on" << name << "expected" << expected;
    }
    QCOMPARE(disagreements, 0);
    // Guards the test itself: if nearly all names were valid or nearly all invalid, agreement
    // would prove little.
    QVERIFY(invalidCount > 2000 && invalidCount < 18000);
}

void CPathTest::staticTests()
{
    {
        CAssertSpy spy;
        // An empty name is a misuse and asserts, yet still gets the answer "invalid".
        QVERIFY(CPath::isFileNameInvalid(QString(), false));
        QCOMPARE(spy.expressions(), QStringList{QStringLiteral("!fileName.isEmpty()")});
    }
    QVERIFY(CPath("C:/ok/dir/f.txt").hasInvalidFileName() == false);
    // Each component is tested, so a bad folder name makes the path invalid even when the file
    // name is fine.
    QVERIFY(CPath("C:/ok/con/f.txt").hasInvalidFileName());
    QVERIFY(CPath("/home/u/trailing./f").hasInvalidFileName());

    QVERIFY(CPath::isDiskDesignator("c:"));
    QVERIFY(CPath::isDiskDesignator("Z:"));
    // Exactly one letter from A to Z in either case and a colon; digits, letters with accents and
    // longer texts do not count.
    QVERIFY(!CPath::isDiskDesignator("1:"));
    QVERIFY(!CPath::isDiskDesignator("C:/"));
    QVERIFY(!CPath::isDiskDesignator(QStringLiteral("\u00C4:")));
    QVERIFY(CPath::isUNC("\\\\s"));
    // Either separator may stand in either place. At least one more character has to follow, and
    // it must not be a dot, as the next two rows show.
    QVERIFY(CPath::isUNC("/\\s"));
    QVERIFY(!CPath::isUNC("//"));
    QVERIFY(!CPath::isUNC("//./x"));
    QVERIFY(CPath::isDotDot(".."));
    QVERIFY(!CPath::isDotDot("."));
    QVERIFY(CPath::isDotOrDotDot("."));
    QVERIFY(!CPath::isDotOrDotDot("..."));

    QVERIFY(CPath("C:/a").hasDriveLetter());
    QVERIFY(CPath("//s/a").isUNC());
    QVERIFY(!CPath("/a").hasDriveLetter() && !CPath("/a").isUNC());
}

void CPathTest::url()
{
    // The space and the '#' have to be encoded on the way to a URL; an unencoded '#' would cut the
    // path off as a fragment. The second path has to carry its server through the URL.
    const CPath paths[] = {CPath("C:/a/b c"), CPath("//srv/share/f"), CPath("/home/u/x#y")};
    for (const CPath &path : paths) {
        QVERIFY(path.toUrl().isLocalFile());
        QCOMPARE(CPath(path.toUrl()), path);
    }
    // Created after the loop, so it records only the assertion of the remote URL, which gives an
    // empty path.
    CAssertSpy spy;
    QVERIFY(CPath(QUrl(QStringLiteral("https://example.invalid/a"))).isEmpty());
    QCOMPARE(spy.expressions(), QStringList{QStringLiteral("url.isLocalFile()")});
}

void CPathTest::metaType()
{
    // Looked up by name, which works only if both types have been registered by the time the test
    // runs.
    QVERIFY(QMetaType::type("CPath") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("CPathList") != QMetaType::UnknownType);
    const QVariant value = QVariant::fromValue(CPath("C:/a"));
    QCOMPARE(value.value<CPath>(), CPath("C:/a"));
    // Text constructors agree on their encodings.
    QCOMPARE(CPath("/gr\xc3\xbc\xc3\x9f"), CPath(QStringLiteral("/gr\u00FC\u00DF")));
    // The line above passes plain bytes, read as UTF-8 with two bytes for each special letter.
    // Here Latin-1 uses one byte for each, and both must give the same path.
    QCOMPARE(CPath(QLatin1String("/gr\xfc\xdf")), CPath(QStringLiteral("/gr\u00FC\u00DF")));
}

ZQ_TEST_MAIN(CPathTest)
#include "CPathTest.moc"
