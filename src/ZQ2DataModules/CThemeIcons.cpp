/*
 * Turns an image number or a resource path into a list of theme icon names and takes the first one
 * the themes hold. Numbers go through names(), which reads a table built once or, for the activity
 * images, derives the names from the registered file name. Paths are first matched to a number or
 * to a small table of their own. Every icon lookup ends in firstAvailable, which runs install()
 * before its first query. When nothing fits the result is a null icon, and the caller has to show
 * the program's own image; pixmapOfImage does that itself.
 */
#include "ZQ2DataModules/CThemeIcons.h"

#include <QHash>
#include <QImageReader>

#include "ZQ2DataModules/CIconProvider.h"

namespace Icons {

namespace {

// Names of the images that have a fitting theme icon, the preferred name
// first; later names cover themes that lack it.
QHash<int, QStringList> buildNames()
{
    // The tail of every file type's list, so a type the theme does not know still gets a plain
    // file icon.
    const QStringList file = { QStringLiteral("application-x-generic"), QStringLiteral("text-x-generic") };
    // Puts the specific name in front of the generic ones: type("application-pdf") gives
    // application-pdf, application-x-generic, text-x-generic. The lambda holds `file` by reference
    // and so must not outlive this function.
    const auto type = [&file](const char *name) { return QStringList { QString::fromLatin1(name) } + file; };
    const QStringList document = type("x-office-document");
    const QStringList spreadsheet = type("x-office-spreadsheet");
    const QStringList presentation = type("x-office-presentation");
    const QStringList drawing = type("x-office-drawing");
    const QStringList image = type("image-x-generic");
    const QStringList video = type("video-x-generic");
    // A list of one name has nothing behind it: if no theme in reach holds network-server, images
    // 34 to 36 end up with a null icon.
    const QStringList server = { QStringLiteral("network-server") };
    const QStringList settings = { QStringLiteral("preferences-system") };
    const QStringList proxy = { QStringLiteral("preferences-system-network"), QStringLiteral("network-wired") };
    const QStringList password = { QStringLiteral("dialog-password") };
    const QStringList rights = { QStringLiteral("changes-prevent"), QStringLiteral("system-lock-screen") };
    const QStringList profile = { QStringLiteral("user-info"), QStringLiteral("avatar-default") };
    const QStringList space = { QStringLiteral("folder-publicshare"), QStringLiteral("folder-remote"),
                                QStringLiteral("folder") };
    const QStringList members = { QStringLiteral("system-users"), QStringLiteral("avatar-default") };
    const QStringList invite = { QStringLiteral("user-group-new"), QStringLiteral("contact-new") };
    const QStringList invitations = { QStringLiteral("mail-read"), QStringLiteral("mail-unread") };
    const QStringList newInvitations = { QStringLiteral("mail-unread") };
    const QStringList details = { QStringLiteral("dialog-information") };
    const QStringList activity = { QStringLiteral("document-open-recent") };
    const QStringList error = { QStringLiteral("dialog-error") };
    const QStringList warning = { QStringLiteral("dialog-warning") };
    const QStringList info = { QStringLiteral("dialog-information") };
    const QStringList down = { QStringLiteral("go-down") };
    const QStringList up = { QStringLiteral("go-up") };
    const QStringList trash = { QStringLiteral("user-trash") };
    const QStringList remove = { QStringLiteral("edit-delete") };
    const QStringList rename = { QStringLiteral("insert-text"), QStringLiteral("edit-rename") };
    const QStringList comment = { QStringLiteral("mail-message-new"), QStringLiteral("insert-text") };
    const QStringList published = { QStringLiteral("emblem-shared"), QStringLiteral("insert-link") };
    const QStringList sync = { QStringLiteral("emblem-synchronizing"), QStringLiteral("view-refresh") };
    const QStringList offline = { QStringLiteral("network-offline") };
    const QStringList paused = { QStringLiteral("media-playback-pause") };
    const QStringList ok = { QStringLiteral("emblem-default") };
    const QStringList search = { QStringLiteral("edit-find"), QStringLiteral("system-search") };
    const QStringList clear = { QStringLiteral("edit-clear") };
    const QStringList computer = { QStringLiteral("computer") };
    const QStringList phone = { QStringLiteral("phone") };
    const QStringList archive = { QStringLiteral("package-x-generic") };
    const QStringList openFolder = { QStringLiteral("folder-open"), QStringLiteral("document-open") };

    // A number missing here, such as 102, gets an empty list from names() and so no theme icon.
    // The hash keeps one value per key, so list each number once. Entries for 285 to 357 would
    // have no effect, because names() answers that range before it looks here. Joined lists keep
    // their order: 273 tries media-playback-pause first and network-offline after it.
    return {
        { 25, computer }, { 26, computer }, { 27, phone }, { 28, phone },
        { 30, profile }, { 31, proxy }, { 32, password }, { 33, rights }, { 34, server }, { 35, server },
        { 36, server }, { 37, { QStringLiteral("folder-remote"), QStringLiteral("network-server") } },
        { 38, settings },
        // File types; the generic file stands in for types the themes lack.
        { 48, type("x-office-address-book") }, { 49, drawing }, { 50, type("audio-x-generic") }, { 51, file },
        { 52, spreadsheet }, { 53, video }, { 54, image }, { 55, document }, { 56, type("x-office-address-book") },
        { 57, drawing }, { 58, presentation }, { 59, spreadsheet }, { 60, document },
        { 61, type("x-office-drawing-template") }, { 62, type("x-office-presentation-template") },
        { 63, type("x-office-spreadsheet-template") }, { 64, type("x-office-document-template") },
        { 65, type("application-pdf") }, { 66, presentation }, { 67, image }, { 68, video },
        { 69, type("text-x-generic") }, { 70, video }, { 71, document }, { 72, document }, { 73, video },
        { 74, type("application-x-executable") }, { 75, drawing }, { 76, video }, { 77, file }, { 78, type("text-html") },
        { 79, document }, { 80, type("text-x-script") }, { 81, file }, { 82, document }, { 83, video },
        { 84, document }, { 85, document }, { 86, image }, { 87, file }, { 88, archive + file },
        // Folders.
        { 90, rename }, { 91, { QStringLiteral("user-trash-full") } }, { 92, { QStringLiteral("folder-new") } },
        { 93, { QStringLiteral("folder") } }, { 94, remove }, { 96, trash },
        { 97, { QStringLiteral("edit-undo") } },
        // Images of dialogs, lists and the status bar.
        { 100, down }, { 101, up }, { 103, down }, { 104, warning }, { 105, { QStringLiteral("document-new") } },
        { 106, published }, { 107, activity }, { 108, warning }, { 109, paused }, { 110, offline },
        { 111, { QStringLiteral("network-idle"), QStringLiteral("network-transmit-receive") } }, { 112, up },
        { 114, up }, { 115, comment }, { 116, { QStringLiteral("edit-copy") } }, { 117, error }, { 118, warning },
        { 119, { QStringLiteral("list-add") } }, { 120, { QStringLiteral("edit-copy") } }, { 121, sync },
        { 124, remove }, { 125, { QStringLiteral("mail-message-new") } }, { 126, error }, { 127, info },
        { 128, warning }, { 132, newInvitations }, { 133, ok }, { 134, rights },
        { 135, { QStringLiteral("edit-paste") } }, { 136, search }, { 137, { QStringLiteral("help-browser") } },
        { 138, rename }, { 139, { QStringLiteral("system-software-update") } }, { 140, rights }, { 141, archive },
        { 142, comment }, { 143, comment }, { 144, published }, { 145, published }, { 146, warning },
        { 147, { QStringLiteral("dialog-question") } }, { 148, rights }, { 149, up },
        { 150, { QStringLiteral("go-jump") } }, { 151, { QStringLiteral("document-open") } },
        { 154, settings }, { 155, { QStringLiteral("system-software-update") } },
        { 173, { QStringLiteral("go-previous") } }, { 174, { QStringLiteral("go-next") } },
        { 175, { QStringLiteral("window-close") } }, { 178, { QStringLiteral("list-remove") } }, { 179, rights },
        { 180, { QStringLiteral("list-add") } },
        { 188, clear }, { 189, clear }, { 190, search }, { 191, down }, { 192, error }, { 193, newInvitations },
        { 194, space }, { 195, up }, { 196, members }, { 197, { QStringLiteral("mail-send") } },
        { 198, { QStringLiteral("user-available") } }, { 199, { QStringLiteral("user-offline") } },
        { 200, { QStringLiteral("user-offline") } }, { 201, search }, { 202, search }, { 203, search },
        { 204, search }, { 205, archive }, { 206, down }, { 207, up }, { 208, down }, { 209, down }, { 210, up },
        { 211, up }, { 212, comment },
        { 213, warning }, { 214, rights }, { 215, published }, { 216, up }, { 217, trash },
        { 218, { QStringLiteral("dialog-question") } },
        // Space states.
        { 220, newInvitations }, { 221, trash }, { 222, error }, { 223, { QStringLiteral("emblem-readonly") } },
        { 224, space }, { 225, paused }, { 226, { QStringLiteral("process-stop") } },
        { 227, { QStringLiteral("emblem-documents") } }, { 228, archive }, { 229, offline },
        // The Space wizard's two ways to a Space.
        { 231, openFolder }, { 232, openFolder }, { 233, { QStringLiteral("folder-new") } },
        { 234, { QStringLiteral("folder-new") } },
        // Status bar.
        { 236, activity }, { 237, invitations }, { 238, invitations }, { 239, newInvitations },
        { 240, newInvitations }, { 241, activity }, { 242, details }, { 243, details }, { 244, space },
        { 245, space }, { 246, members }, { 247, members }, { 248, rights }, { 249, down }, { 250, up },
        // Tool bar and the settings pages.
        { 252, { QStringLiteral("folder-new") } }, { 253, { QStringLiteral("document-properties") } },
        { 254, { QStringLiteral("document-save") } }, { 255, details }, { 256, details }, { 257, invitations },
        { 258, newInvitations }, { 259, invite }, { 260, profile }, { 261, proxy }, { 262, password },
        { 263, rights }, { 264, server }, { 265, settings }, { 266, sync },
        { 267, { QStringLiteral("preferences-system-notifications") } },
        // Tray: the one with data to send is the picture the rotation turns;
        // synchronisation switched off shows as paused.
        { 269, error }, { 270, error }, { 271, ok }, { 272, sync }, { 273, paused + offline }, { 274, paused + offline },
        // Members.
        { 276, { QStringLiteral("avatar-default") } }, { 277, { QStringLiteral("user-offline") } },
        { 278, { QStringLiteral("mail-send") } }, { 279, { QStringLiteral("contact-new") } },
        { 280, { QStringLiteral("user-available") } }, { 281, { QStringLiteral("user-offline") } },
        { 282, profile }, { 283, { QStringLiteral("mail-send") } },
    };
}

// The activity images are named after what happened and how far it got;
// the state wins, then the kind of change.
QStringList activityNames(const QString &image)
{
    // A case-sensitive test for a part anywhere in the name. One name can contain several of the
    // parts, so the order of the tests below decides the result.
    const auto has = [&image](const char *part) { return image.contains(QLatin1String(part)); };
    // Comes before the kinds, so a name like upload_failed gives dialog-error and not go-up.
    if (has("failed"))
        return { QStringLiteral("dialog-error") };
    if (has("progress"))
        return { QStringLiteral("emblem-synchronizing"), QStringLiteral("view-refresh") };
    if (has("incomplete"))
        return { QStringLiteral("appointment-soon"), QStringLiteral("dialog-warning") };
    // The first match wins, so a longer part must stand before any part it contains: "untrash"
    // before "trash", and "upload_download" before both "upload" and "download". Moved to the end,
    // "upload_download" would never be reached and such an image would show go-up.
    static const QList<QPair<const char *, const char *>> kinds = {
        { "untrash", "edit-undo" },
        { "trash", "user-trash" },
        { "delete", "edit-delete" },
        { "rename", "insert-text" },
        { "create_directory", "folder-new" },
        { "move_", "go-jump" },
        { "set_current_file_version", "document-revert" },
        { "set_file_data", "document-save" },
        { "compress", "package-x-generic" },
        { "invited", "mail-send" },
        { "join", "user-available" },
        { "left", "user-offline" },
        { "upload_download", "network-transmit-receive" },
        { "upload", "go-up" },
        { "download", "go-down" },
    };
    for (const auto &kind : kinds) {
        if (has(kind.first))
            return { QString::fromLatin1(kind.second) };
    }
    // No known part: the empty list leaves the image without a theme icon.
    return {};
}

// The bare file name of a numbered image: what follows the last slash, cut at the first dot. A
// path ending in /trash_failed.png gives trash_failed.
QString imageName(int number)
{
    // Walks the registrations on each call and stops at the first entry with this number.
    for (const auto &entry : CIconProvider::registrations()) {
        if (entry.first == number)
            return entry.second.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    }
    // An unregistered number gives an empty name, in which activityNames finds no part, so it ends
    // up without theme names.
    return QString();
}

} // namespace

QString CThemeIcons::fallbackThemeName()
{
    return QStringLiteral("Adwaita");
}

void CThemeIcons::install()
{
    // Another fallback theme that is already set stays; only none at all or hicolor is replaced.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(fallbackThemeName());
    // Without a desktop theme (no desktop session, the offscreen platform)
    // Qt looks in no theme at all, not even the fallback.
    if (QIcon::themeName().isEmpty())
        QIcon::setThemeName(fallbackThemeName());
    // The system folders are appended, so folders already in the search path are still looked in
    // first, and one already listed is not added twice.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &folder : { QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons") }) {
        if (!paths.contains(folder))
            paths.append(folder);
    }
    // Set only when a folder was added, so a second call leaves Qt's icon settings alone.
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
}

QStringList CThemeIcons::names(int number)
{
    // Built at the first call and kept for the rest of the process.
    static const QHash<int, QStringList> table = buildNames();
    // The activity images, both ends included. Their names follow from the registered file names,
    // so renaming such an image file can change its theme icon.
    if (number >= 285 && number <= 357)
        return activityNames(imageName(number));
    // An unknown number, negative ones included, gives an empty list.
    return table.value(number);
}

// A null result is an ordinary outcome, so callers must be ready to use the program's own image.
QIcon CThemeIcons::icon(int number)
{
    return firstAvailable(names(number));
}

QStringList CThemeIcons::namesOfImage(const QString &resourcePath)
{
    // Images the forms name by path that have no number.
    static const QHash<QString, QStringList> unnumbered = {
        { QStringLiteral(":/files/icons/files/korvalink/copy_default.png"), { QStringLiteral("edit-copy") } },
        { QStringLiteral(":/files/icons/files/korvalink/download_default.png"), { QStringLiteral("go-down") } },
        { QStringLiteral(":/searchfilter/icons/buttons/searchfilter/search_normal.png"),
          { QStringLiteral("edit-find"), QStringLiteral("system-search") } },
    };
    // These paths are answered first, without a walk through the registrations.
    if (unnumbered.contains(resourcePath))
        return unnumbered.value(resourcePath);
    // The path must be spelled exactly as registered. If several numbers share it, the first
    // registration decides, even when that number has no theme names.
    for (const auto &entry : CIconProvider::registrations()) {
        if (entry.second == resourcePath)
            return names(entry.first);
    }
    return {};
}

QIcon CThemeIcons::iconOfImage(const QString &resourcePath)
{
    return firstAvailable(namesOfImage(resourcePath));
}

QPixmap CThemeIcons::pixmapOfImage(const QString &resourcePath)
{
    const QIcon themed = iconOfImage(resourcePath);
    // A path that does not load either gives a null pixmap.
    return themed.isNull() ? QPixmap(resourcePath) : pixmapAtOwnSize(themed, resourcePath);
}

// Expects an icon that is not null: a null one yields a null pixmap, not the program's own image.
QPixmap CThemeIcons::pixmapAtOwnSize(const QIcon &themed, const QString &ownImage)
{
    // Only the size is asked for; for formats that support it the reader finds it without decoding
    // the picture.
    QSize size = QImageReader(ownImage).size();
    if (!size.isValid())
        size = QSize(32, 32);
    QPixmap pixmap = themed.pixmap(size);
    // An icon may come back in another size than asked for, often smaller. It is then stretched to
    // the exact size without keeping its proportions: a 24x24 result for a 48x24 image becomes
    // 48x24.
    if (pixmap.size() != size)
        pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QIcon CThemeIcons::firstAvailable(const QStringList &names)
{
    // The static's initialiser runs install() once per process, before the first theme query, so
    // no caller has to do it. If other code changes the theme paths later, this does not run
    // again.
    static const bool installed = (install(), true);
    Q_UNUSED(installed)
    for (const QString &name : names) {
        // The order of the list is the order of preference; a later name is tried only when the
        // themes hold none before it.
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    }
    // Also the result for an empty list.
    return QIcon();
}

} // namespace Icons
