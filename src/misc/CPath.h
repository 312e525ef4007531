#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDebug;
class CPath;

using CPathList = QList<CPath>;

// A file-system path: a root and a list of name components, normalised
// whenever it is built or changed.
//
// The value is held as its slash text (what toString() gives) and the length
// of the root at its start; the components are found in the text when asked.
// Components never hold '/', so the text is unambiguous even where a name
// read from disk holds '\' (an ordinary character on Linux): such names
// enter through fromLocalPath() and childPath(), which never split at '\'.
// A copy shares the text; a text that is already in the slash form is kept
// as it is, storage shared.
//
// The root is empty for a relative path, an upper-case drive designator ("C:"),
// a UNC root ("//SERVER") or the single separator "/" (Linux absolute paths).
// Texts may use '\' or '/' as separators; toString() gives '/' separators
// (what QFile, QDir and the Linux file system take), toNativeString() the
// Windows form with '\'.
//
// Misuse (malformed text, an index out of range, an empty name) is reported by
// a non-fatal assertion and leaves the value unchanged.
class CPath
{
public:
    CPath();
    CPath(const QString &text);
    // UTF-8 text.
    CPath(const char *text);
    CPath(QLatin1String text);
    // A local-file URL; any other URL gives the empty path.
    explicit CPath(const QUrl &url);
    // An element list: the first text may be a root ("C:", "//SERVER", "/").
    explicit CPath(const QStringList &elements);
    CPath(const CPath &other) = default;
    CPath(CPath &&other) noexcept = default;
    CPath &operator=(const CPath &other) = default;
    CPath &operator=(CPath &&other) noexcept = default;
    virtual ~CPath();

    // Parses a Windows text after removing a long-path or device prefix
    // ("\\.\", "\\?\UNC\", "\\?\"), which the text constructor keeps.
    static CPath fromNativePath(const QString &text);
    // A path text of this system's own file system, as QFileInfo and QDir
    // give it: '/' is the only separator, a leading '/' the only root.
    static CPath fromLocalPath(const QString &text);
    // This path with one more component, the name as it stands (never
    // split). The empty path when there is no place for it: this path is
    // empty, or the name is empty, "." or "..", or holds '/'.
    CPath childPath(const QString &name) const;

    // Text forms. The slash text is toString() with the default flags.
    QString toString(bool native = false, bool trailingSeparator = false) const;
    QString toNativeString() const;
    QString getRootString(bool trailingSeparator = false, bool native = false) const;
    QString getComponentsString(bool trailingSeparator = false) const;
    QString toFolderText() const;
    // The folder column of the file table: C:/a/ for C:/a/x.txt, / for x.txt,
    // /a/ for a/x.txt, empty for the bare root "/".
    QString getFolderText() const;
    QString getParentString(bool trailingSeparator = false, bool native = false) const;
    QString getParentText() const;
    QUrl toUrl() const;

    // Parts.
    bool isEmpty() const;
    bool isRootOnly() const;
    bool isRelative() const;
    bool hasDriveLetter() const;
    // The root is a UNC root.
    bool isUNC() const;
    // Number of elements: the components, plus one for a root.
    int size() const;
    QString getName() const;
    QString getLastElement() const;
    QString getFirstElement() const;
    QString getNameOrRoot() const;
    QString getBaseName() const;
    QString getCompleteSuffix() const;
    QStringList getElements(bool componentsOnly = false) const;
    // (name, folder text) of this path and of each ancestor, nearest first,
    // stopping before the bare root.
    QList<QPair<QString, QString>> getNameFolderPairs() const;

    // Navigation and change.
    bool hasParent() const;
    CPath getParent() const;
    void removeAt(int index);
    void removeLast();
    QString takeAt(int index);
    void setName(const QString &str);
    void setFirstElement(const QString &str);
    void appendToName(const QString &text);
    // A right side with a drive or UNC root is ignored.
    CPath &operator+=(const CPath &other);
    void normalize();
    // other made absolute against this path.
    CPath resolve(const CPath &other) const;
    // This path seen from base; base itself when the two cannot be related.
    CPath getRelativePath(const CPath &base) const;

    // Comparisons. Equality is case-sensitive on the parsed form.
    bool operator==(const CPath &other) const;
    bool operator!=(const CPath &other) const;
    bool operator<(const CPath &other) const;
    bool equalsCaseInsensitive(const CPath &other) const;
    bool endsWith(const CPath &other) const;
    // True when this path is parent or lies below it, component by component:
    // the containment test to use (never a text prefix test).
    bool isSubPath(const CPath &parent, Qt::CaseSensitivity caseSensitivity) const;

    // Windows limits.
    // The Windows length limits (a folder above 246 characters, a file whose
    // folder text exceeds 246 or whose text exceeds 258), and a component
    // above 255 bytes in UTF-8, which no Linux file system holds.
    bool isTooLong(bool isDirectory) const;
    bool hasComponentLongerThan(int maxBytes) const;
    static bool isFileNameInvalid(const QString &fileName, bool checkNormalForm);
    bool hasInvalidFileName() const;
    static bool isDiskDesignator(const QString &text);
    static bool isUNC(const QString &text);
    static bool isDotDot(const QString &text);
    static bool isDotOrDotDot(const QString &text);

    // Lists.
    static CPathList toPathList(const QStringList &texts);
    static CPathList fromNativePathList(const QStringList &texts);
    static void sortPaths(CPathList &paths);

    // Registers CPath and CPathList for queued signals; runs at load time too.
    static void registerMetaTypes();

private:
    // Both leave the path unchanged and answer false for a malformed text.
    bool parse(const QString &text);
    bool fromElements(const QStringList &elements);
    // The text of a root and components, as they are (not normalised).
    void assign(const QString &root, const QStringList &components);
    void replaceElement(int index, const QString &str);
    void dropLastComponent();
    bool hasDriveOrUncRoot() const;
    int componentsStart() const;
    QStringRef componentsRef() const;
    int componentCount() const;
    QString rootText() const;

    // The slash text: the root, a separator (unless the root is "/"), the
    // components joined with '/'.
    QString m_Text;
    // Characters of the root at the start of m_Text: 0 without a root, 1 for
    // "/", 2 for a drive, more for a UNC root.
    int m_RootLength = 0;
};

CPath operator+(const CPath &left, const CPath &right);

uint qHash(const CPath &path, uint seed = 0);
QDebug operator<<(QDebug debug, const CPath &path);

Q_DECLARE_METATYPE(CPath)
