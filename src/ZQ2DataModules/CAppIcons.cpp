/*
 * Maps file names, folders and Space states to image numbers, fetches those images and paints a
 * state mark over file and folder icons on request. A file name is reduced to its upper-case
 * suffix and looked up in a table filled by the constructor; a miss falls back to the default
 * entry. For a state other than OV_NONE the icon goes on to overlayIcon(), which composes on a
 * cache miss and keeps the result under suffix and state. Space icons use neither the table nor
 * that cache.
 */
#include "ZQ2DataModules/CAppIcons.h"

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include "threading/logging/CLogStream.h"

namespace {

const int s_DefaultFileIcon = 51;
const int s_FolderIcon = 93;
const QString s_DefaultKey = QStringLiteral("DEFAULT");
const QString s_FolderKey = QStringLiteral("DEFAULT_FOLDER");
int s_ComposeCount = 0;

struct FileTypeGroup
{
    int icon;
    // Separated by exactly one space: a double space would yield an empty extension and give this
    // icon to files without a suffix.
    const char *extensions;
};

// Extensions in lower case, as the table is read; they are stored upper-cased.
const FileTypeGroup s_FileTypes[] = {
    { 48, "adp mdb mdbx" },
    { 49, "ai" },
    { 50, "mp3 aif aiff aifc ief snd wav au pcm aud svx voc smp ogg abe mac wv wma mp1 mp2 acc ra m4a" },
    { 52, "xla xlax xlc xlcx xlk xls xlsm xlsx xlt xltx xlw xlsb xltm xlam" },
    { 53, "fla" },
    { 54, "jpg png eps bmp gif psb dcm iff jpf pcx pxr pbm sct tga jpeg tiff ico icns svg" },
    { 55, "indd inmx" },
    { 56, "odb" },
    { 57, "odg sxd" },
    { 58, "dop std" },
    { 59, "ods sxc" },
    { 60, "odt sxw" },
    { 61, "otg" },
    { 62, "otp" },
    { 63, "ots odf sxm stc" },
    { 64, "ott stw" },
    { 65, "pdf" },
    { 66, "ppt pptx pptm pps ppsx ppz ppa ppax pot potx potm ppsm ppam" },
    { 67, "psd tif" },
    { 68, "swf" },
    { 69, "txt rtf rtfd xml js php ini h cpp c hpp hxx cxx pch py hh cc mm pas vba vbs xslt css asm sql java bas "
          "bat sh c# cmd make pl perl" },
    { 70, "mov avi mp4 qt mpg mpeg rm wmv m4v 3gp dvi div" },
    { 71, "doc docx docm dot dotx" },
    { 72, "one" },
    { 73, "aep" },
    { 74, "air" },
    { 75, "dwg dxf dxb dwf dgn shp cad" },
    { 76, "flv f4v f4p f4a f4b" },
    { 77, "fxp" },
    { 78, "html htm xhtml" },
    { 79, "icml incd" },
    { 80, "mxml" },
    { 81, "ncor" },
    { 82, "oft" },
    { 83, "prproj" },
    { 84, "ps" },
    { 85, "pub" },
    { 86, "raw crw cr2 nef" },
    { 87, "sbsc" },
    { 88, "zip ace arc arj gz hqx lzh sit tar" },
};

} // namespace

CAppIcons *sAppIcons()
{
    return CAppIcons::instance();
}

CAppIcons::CAppIcons()
{
    // Each icon is inserted at cost 1, so this limit counts icons, not bytes.
    m_OverlayIcons.setMaxCost(1000);
    buildExtensionTable();
}

CAppIcons::~CAppIcons()
{
    m_OverlayIcons.clear();
    m_ExtensionIcons.clear();
}

int CAppIcons::composeCount()
{
    return s_ComposeCount;
}

void CAppIcons::buildExtensionTable()
{
    for (const FileTypeGroup &group : s_FileTypes) {
        const QStringList extensions = QString::fromLatin1(group.extensions).split(QLatin1Char(' '));
        for (const QString &extension : extensions)
            m_ExtensionIcons.insert(extension.toUpper(), group.icon);
    }
    m_ExtensionIcons.insert(s_DefaultKey, s_DefaultFileIcon);
}

QIcon CAppIcons::getFileIcon(const QString &fileName, int state)
{
    // suffix() takes the text after the last dot: "a.tar.gz" gives "GZ" and icon 88, while
    // "README" gives an empty suffix and ends at the default icon.
    QString extension = QFileInfo(fileName).suffix().toUpper();
    // No file's cache key may be the folder's.
    if (extension == s_FolderKey)
        extension = s_DefaultKey;

    QIcon result;
    if (m_ExtensionIcons.contains(extension))
        result = getIcon(m_ExtensionIcons.value(extension));
    // An unknown extension, or a group image that did not load.
    if (result.isNull()) {
        // The key changes along with the icon, so all unknown extensions share one composed icon
        // per state instead of filling the cache.
        extension = s_DefaultKey;
        result = getIcon(m_ExtensionIcons.value(s_DefaultKey));
    }
    if (state == OV_NONE)
        return result;
    return overlayIcon(extension, state, result, m_ExtensionIcons.value(extension));
}

QIcon CAppIcons::getFolderIcon(int state)
{
    QIcon result = getIcon(s_FolderIcon);
    if (state == OV_NONE)
        return result;
    return overlayIcon(s_FolderKey, state, result, s_FolderIcon);
}

// The cache is asked first; on a hit, the icon passed in is not used.
QIcon CAppIcons::overlayIcon(const QString &key, int state, QIcon result, int baseNumber)
{
    const QPair<QString, int> cacheKey(key, state);
    if (const QIcon *cached = m_OverlayIcons.object(cacheKey))
        return *cached;
    const QPixmap base = getPixmap(baseNumber);
    // A theme icon takes no added pixmaps: the composite goes into an icon
    // of its own, beside the theme's picture drawn as a pixmap.
    if (!result.name().isEmpty()) {
        result = QIcon();
        result.addPixmap(base, QIcon::Normal, QIcon::Off);
    }
    result.addPixmap(compose(base, getPixmap(getOverlayNumber(state))), QIcon::Normal, QIcon::Off);
    // The cache owns this heap copy and may delete it on a later insertion, so callers get icons
    // by value.
    m_OverlayIcons.insert(cacheKey, new QIcon(result), 1);
    return result;
}

QPixmap CAppIcons::compose(const QPixmap &base, const QPixmap &mark)
{
    ++s_ComposeCount;
    // The result has the mark's size: a 32x32 base under a 16x16 mark is scaled down to 16x16.
    QImage image(mark.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without the fill they would show through wherever both
    // pictures are transparent.
    image.fill(QColor(0, 0, 0, 0));
    {
        // The inner block ends the painter before the image is converted. The mark is drawn last
        // so that it lies on top.
        QPainter painter(&image);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(image.rect(), base);
        painter.drawPixmap(image.rect(), mark);
    }
    return QPixmap::fromImage(image);
}

// The numbers don't run in the order of the states (1 gives 45, 2 gives 44), so they can't be
// computed by an offset.
int CAppIcons::getOverlayNumber(int state)
{
    switch (state) {
    case OV_NOT_AVAILABLE:
        return 45;
    case OV_LOCKED:
        return 44;
    case OV_CONFLICTED:
        return 40;
    case OV_UNCONFIRMED:
        return 47;
    case OV_DELAYED:
        return 41;
    case OV_DELETED:
        return 42;
    case OV_IN_PROCESS:
        return 43;
    default:
        zqPrintAssert("false", __FILE__, __LINE__);
        return s_DefaultFileIcon;
    }
}

int CAppIcons::spaceIconNumber(CSpace::Icon icon)
{
    switch (icon) {
    case CSpace::I_DELETED:
        return 221;
    case CSpace::I_ARCHIVED:
        return 228;
    case CSpace::I_DISABLED:
        return 226;
    case CSpace::I_ERROR:
        return 222;
    case CSpace::I_NO_SYNC:
        return 225;
    case CSpace::I_READONLY:
        return 223;
    case CSpace::I_META_ONLY:
        return 227;
    case CSpace::I_OFFLINE:
        return 229;
    // A state without its own case shows 224.
    default:
        return 224;
    }
}

QIcon CAppIcons::getSpaceIcon(CSpace::Icon icon)
{
    return getIcon(spaceIconNumber(icon));
}

QPixmap CAppIcons::getSpacePixmap(CSpace::Icon icon)
{
    return getPixmap(spaceIconNumber(icon));
}
