/*
 * Hands out the program's images by number and loads each one when it is first asked for.
 * buildTable() pairs numbers with resource paths; the constructor copies the pairs into the
 * instance's maps, where setPixmapPath() can replace a path. getIcon() and getPixmap() pass
 * through ensureIcon() and ensurePixmap(), which prefer a theme icon, fall back to the resource
 * file and keep the result. Failures are kept too, as null images, so an unknown number costs one
 * attempt. Callers use the numbers as literals, so an image must keep its number.
 */
#include "ZQ2DataModules/CIconProvider.h"

#include <QStringList>

#include "ZQ2DataModules/CThemeIcons.h"
#include "gui/GuiResources.h"

namespace Icons {

namespace {

// One count for the whole process, shared by all providers. It goes up whenever ensurePixmap()
// misses its cache, also when a theme icon supplies the image or nothing can be loaded.
int s_DecodeCount = 0;

// One folder of the resource tree: its first number and its names in
// ascending numbers; an empty name skips a number that another folder holds.
struct Block
{
    int first;
    const char *folder;
    QStringList names;
};

// A number is the block's first number plus the name's position, so a name inserted in the middle
// renumbers all names after it. The users block starts at 276 and has "join" at position 4, which
// gives 280 and ":/users/icons/users/join.png". The folder has to end in a slash, as it is joined
// to the name directly.
void appendBlock(QVector<QPair<int, QString>> &table, const Block &block)
{
    const QString folder = QString::fromLatin1(block.folder);
    for (int i = 0; i < block.names.size(); ++i) {
        // The position still advances past an empty name, so the names behind it keep their
        // numbers.
        if (!block.names.at(i).isEmpty())
            table.append({ block.first + i, folder + block.names.at(i) + QStringLiteral(".png") });
    }
}

QVector<QPair<int, QString>> buildTable()
{
    QVector<QPair<int, QString>> table;
    // A size hint to avoid regrowing; the vector still grows if more entries are added.
    table.reserve(343);
    // Takes 0 to 8. Position 5, "korvalink_start", is the image getSplashPixmap() asks for.
    appendBlock(table, { 0, ":/backgrounds/backgrounds/",
                         { "content_balken", "error", "invitation", "recover", "sync_off", "korvalink_start",
                           "space_limit", "no_disk_free_space", "background_white" } });
    // Fourteen flags take 10 to 23, so 24 is the one number left before the devices block.
    appendBlock(table, { 10, ":/flags/icons/images/flags/",
                         { "cs", "de", "en", "es", "fi", "fr", "it", "nb", "nl", "pl", "pt", "ru", "se", "uk" } });
    appendBlock(table, { 25, ":/devices/icons/devices/", { "default", "self", "mobile_default", "mobile_self" } });
    appendBlock(table, { 30, ":/dialogs/icons/images/dialogs/",
                         { "profile", "proxy_server", "registration", "rights", "server", "server_http",
                           "server_zqps", "server_webdav", "settings" } });
    // Full: eight names take 40 to 47 and the next block starts at 48. A ninth name would register
    // 48 twice, and the block below, being added later, would win.
    appendBlock(table, { 40, ":/files/icons/files/korvalink/",
                         { "state_conflicted", "state_delayed", "state_deleted", "state_in_process", "state_locked",
                           "state_not_available", "state_published", "state_unconfirmed" } });
    // Same folder as the block above, continued without a gap. Its 41 names take 48 to 88, which
    // leaves 89 free.
    appendBlock(table, { 48, ":/files/icons/files/korvalink/",
                         { "default_access", "default_ai", "default_audio", "default_default", "default_excel",
                           "default_fla", "default_img", "default_indd", "default_odb", "default_odg",
                           "default_odp", "default_ods", "default_odt", "default_otg", "default_otp",
                           "default_ots", "default_ott", "default_pdf", "default_powerpoint", "default_psd",
                           "default_swf", "default_text", "default_vid", "default_word", "default_adp",
                           "default_aep", "default_air", "default_cad", "default_flv", "default_fxp",
                           "default_html", "default_icml", "default_mxml", "default_ncor", "default_oft",
                           "default_prproj", "default_ps", "default_pub", "default_raw", "default_sbsc",
                           "default_zip" } });
    appendBlock(table, { 90, ":/folders/icons/folders/",
                         { "rename", "trash_full", "add", "default", "delete", "deleted", "trash", "trash_undelete",
                           "win" } });
    // 113 and 129 to 131 are the logo folder's; the application icon (102)
    // is registered again in its ICO form after 128.
    appendBlock(table, { 100, ":/images/icons/images/",
                         { "file_downloading", "file_uploading", "korvalink_app_icon", "download", "copy_warning",
                           "file_add_version", "file_publishing", "file_version", "alert", "SyncOff", "Offline",
                           "Online", "upload", "", "file_upload", "file_comment", "file_copy", "copy_error",
                           "file_conflict", "add", "arrow_copy", "busy", "busy_bg", "busy_top", "delete",
                           "email_write", "error", "information", "zq_alert" } });
    // Replaces the PNG path of 102, because the constructor inserts in table order and a later
    // entry for a number overwrites the earlier one. It must stay behind the block above;
    // registrations() lists both entries.
    table.append({ 102, QStringLiteral(":/images/icons/icns/korvalink_app_icon.ico") });
    appendBlock(table, { 132, ":/images/icons/images/",
                         { "message", "ok", "osx_lock", "paste", "search", "support", "text_write", "update",
                           "user_rights_tab", "zip", "comment", "comment_gray", "published", "published_gray",
                           "conflicted", "missing", "locked", "upload_in_progress", "move_to", "backup_import",
                           "display_corner_selection" } });
    // Fills the number that the empty name at position 13 of the 100 block left out. Nothing else
    // claims 113, so this entry may stand anywhere in the table.
    appendBlock(table, { 113, ":/images/icons/images/logo/", { "korvalink_logo" } });
    appendBlock(table, { 129, ":/images/icons/images/logo/",
                         { "korvalink_icon", "korvalink_logo_down", "korvalink_logo_right" } });
    appendBlock(table, { 154, ":/menu/icons/buttons/menu/", { "settings", "update" } });
    appendBlock(table, { 157, ":/notifications/icons/images/notifications/",
                         { "notifications_bottom_left_active", "notifications_bottom_left_active_top",
                           "notifications_bottom_left_inactive", "notifications_bottom_right_active",
                           "notifications_bottom_right_active_top", "notifications_bottom_right_inactive",
                           "notifications_top_left_active", "notifications_top_left_active_top",
                           "notifications_top_left_inactive", "notifications_top_right_active",
                           "notifications_top_right_active_top", "notifications_top_right_inactive" } });
    // Seventeen names take 170 to 186, which leaves 187 free before the search filter block.
    appendBlock(table, { 170, ":/misc/icons/buttons/misc/",
                         { "plus_white", "arrow_combobox", "arrow_dropdown", "arrow_left", "arrow_right", "cross",
                           "empty_11", "minus_white", "minus", "lock", "plus", "arrow_members_down",
                           "arrow_members_down_white", "arrow_members_right", "arrow_members_right_white",
                           "cancel_history", "cancel_press_history" } });
    // The 31 names reach 218. One more would fit at 219; a second would collide with the spaces
    // block at 220.
    appendBlock(table, { 188, ":/searchfilter/icons/buttons/searchfilter/",
                         { "cross_filled", "cross_normal", "search", "search_download", "search_error",
                           "search_message", "search_space", "search_upload", "search_user", "search_user_invited",
                           "search_user_joined", "search_user_left", "search_user_kicked", "search_default",
                           "search_default_menu", "search_explicit", "search_explicit_menu",
                           "search_space_archived", "show_all_downloads", "show_all_uploads",
                           "show_downloads_in_progress", "show_incomplete_downloads", "show_incomplete_uploads",
                           "show_uploads_in_progress", "search_comment", "search_conflicted", "search_locked",
                           "search_published", "search_upload_in_progress", "search_trash", "search_missing" } });
    appendBlock(table, { 220, ":/spaces/icons/spaces/",
                         { "invited", "delete", "error", "read_only", "space", "sync_off", "disable", "meta",
                           "archived", "offline" } });
    appendBlock(table, { 231, ":/spacewizard/icons/buttons/spaceWizard/",
                         { "create_existing_normal", "create_existing_selected", "create_new_normal",
                           "create_new_selected" } });
    // Takes 236 to 250, the same span that CHistoryModelController::isHistoryIconNumber() accepts,
    // so a change of size here needs a matching change there.
    appendBlock(table, { 236, ":/statusbar/icons/buttons/statusBar/",
                         { "HistoryIconStatusBar", "InvitationIconStatusBar_active",
                           "InvitationIconStatusBar_normal", "InvitationIconStatusBarStar_active",
                           "InvitationIconStatusBarStar_normal", "HistoryIconStatusBarActive",
                           "DetailsIconStatusBar", "DetailsIconStatusBarActive", "SpaceIconStatusBar",
                           "SpaceIconStatusBarActive", "UserIconStatusBar", "UserIconStatusBarActive",
                           "FileLookIconStatusBar", "downloads", "uploads" } });
    appendBlock(table, { 252, ":/toolbar/icons/buttons/toolbar/",
                         { "create_space", "space_settings", "backup", "details", "details_back", "invitations",
                           "invitations_star", "invite", "profile", "proxy_server", "registration", "rights",
                           "server", "settings", "sync", "notifications" } });
    // Takes 269 to 274. Position 3, "sync_online_data_to_be_sent", is number 272, which
    // getTrayAnimationPixmap() returns.
    appendBlock(table, { 269, ":/tray/icons/images/tray/",
                         { "error", "error_data_to_be_sent", "sync_online", "sync_online_data_to_be_sent",
                           "sync_offline", "sync_offline_data_to_be_sent" } });
    // Takes 276 to 283. CHistoryModelController::getIconNumber() uses these for finished member
    // events, for example 280 for a join and 281 for a leave.
    appendBlock(table, { 276, ":/users/icons/users/",
                         { "default", "deleted", "email_invited", "invited", "join", "left", "self",
                           "self_invited" } });
    // Takes 285 to 357. CHistoryModelController::getIconNumber() names these images by literal
    // number and its range check ends at 357, so a new image belongs at the end of the list,
    // together with a wider range there. 358 is the last free number before the entry at 359.
    appendBlock(table, { 285, ":/history/icons/history/",
                         { "document_download", "document_upload", "compress", "deleted_incomplete",
                           "document_download_incomplete", "document_download_progress",
                           "document_upload_incomplete", "document_upload_progress", "email_invited_incomplete",
                           "invited_incomplete", "join_incomplete", "left_incomplete", "progress",
                           "self_invited_incomplete", "download_all", "download_incomplete", "download_inprogress",
                           "upload_all", "upload_incomplete", "upload_inprogress", "upload_download", "column",
                           "document_upload_failed", "document_download_failed", "user_invited_failed",
                           "rename_download_incomplete", "rename_download_progress", "rename_download",
                           "rename_upload_incomplete", "rename_upload_progress", "rename_upload",
                           "trash_download_incomplete", "trash_download_progress", "trash_download",
                           "trash_upload_incomplete", "trash_upload_progress", "trash_upload", "delete_download",
                           "delete_download_incomplete", "delete_upload", "delete_upload_incomplete",
                           "set_current_file_version_download", "set_current_file_version_download_incomplete",
                           "set_current_file_version_upload", "set_current_file_version_upload_incomplete",
                           "move_directory_download", "move_directory_download_incomplete",
                           "move_directory_upload", "move_directory_upload_incomplete", "move_file_download",
                           "move_file_download_incomplete", "move_file_upload", "move_file_upload_incomplete",
                           "rename_directory_download", "rename_directory_download_incomplete",
                           "rename_directory_upload", "rename_directory_upload_incomplete",
                           "rename_file_download", "rename_file_download_incomplete", "rename_file_upload",
                           "rename_file_upload_incomplete", "untrash_download", "untrash_download_incomplete",
                           "untrash_upload", "untrash_upload_incomplete", "create_directory_download",
                           "create_directory_download_incomplete", "create_directory_upload",
                           "create_directory_upload_incomplete", "set_file_data_download",
                           "set_file_data_download_incomplete", "set_file_data_upload",
                           "set_file_data_upload_incomplete" } });
    // The distributor file's verification key was once kept here; it is
    // built into the program now, so the number names a path that holds no
    // image and gives a null pixmap.
    table.append({ 359, QStringLiteral(":/blobs/blobs/distributor.pub") });
    return table;
}

} // namespace

CIconProvider::CIconProvider()
{
    // Resources and theme are set up before an image can be asked for. The loop below records
    // numbers and paths without decoding anything, so creating a provider loads none of the listed
    // images.
    initGuiResources();
    CThemeIcons::install();
    const QVector<QPair<int, QString>> table = registrations();
    for (const QPair<int, QString> &entry : table) {
        // Maps an icon number to the number of the pixmap it is drawn from, to begin with its own.
        // ensureIcon() looks the pixmap up through this map instead of assuming that both numbers
        // are equal.
        m_IconPixmaps.insert(entry.first, entry.first);
        // A number that occurs twice in the table ends up with its last path; 102 depends on this
        // to get its ICO file.
        m_PixmapPaths.insert(entry.first, entry.second);
    }
}

CIconProvider::~CIconProvider() = default;

QVector<QPair<int, QString>> CIconProvider::registrations()
{
    // Built on the first call and kept for the life of the process; C++ makes the initialisation
    // of a local static thread-safe. The returned copy shares its data with the original until one
    // of them is modified, so returning it by value is cheap.
    static const QVector<QPair<int, QString>> table = buildTable();
    return table;
}

int CIconProvider::decodeCount()
{
    return s_DecodeCount;
}

// Replaces the path but leaves the caches alone: once a number's image has been loaded, the loaded
// image goes on being returned. A new path therefore has to be set before the number is first
// asked for.
void CIconProvider::setPixmapPath(int number, const QString &path)
{
    m_PixmapPaths.insert(number, path);
}

QIcon CIconProvider::getIcon(int number)
{
    // Leaves an entry for the number in any case, so the lookup below finds one; for a number
    // without an image that entry is a null icon.
    ensureIcon(number);
    return m_Icons.value(number);
}

QPixmap CIconProvider::getPixmap(int number)
{
    ensurePixmap(number);
    return m_Pixmaps.value(number);
}

QPixmap CIconProvider::getSplashPixmap()
{
    return getPixmap(5);
}

QPixmap CIconProvider::getTrayAnimationPixmap()
{
    return getPixmap(272);
}

void CIconProvider::ensurePixmap(int pixmapNumber)
{
    // Tests for the entry, not for a usable image, so a path that failed to load is not tried
    // again on every call.
    if (m_Pixmaps.contains(pixmapNumber))
        return;
    // An unregistered number is entered with an empty path: it loads nothing.
    const QString path = m_PixmapPaths.value(pixmapNumber);
    if (!m_PixmapPaths.contains(pixmapNumber))
        m_PixmapPaths.insert(pixmapNumber, path);
    // Counted before the outcome is known, so the count tells how many numbers were attempted, not
    // how many images were decoded well.
    ++s_DecodeCount;
    const QIcon themed = CThemeIcons::icon(pixmapNumber);
    // A theme icon takes precedence, and the resource file is loaded here only when there is none.
    // An empty or missing path gives a null pixmap, which is cached like any other result.
    m_Pixmaps.insert(pixmapNumber, themed.isNull() ? QPixmap(path) : CThemeIcons::pixmapAtOwnSize(themed, path));
}

void CIconProvider::ensureIcon(int iconNumber)
{
    if (m_Icons.contains(iconNumber))
        return;
    // An unregistered icon number is mapped to itself, so that it takes the same route as a
    // registered one and ends as a cached null icon, unless the theme has an icon for it.
    if (!m_IconPixmaps.contains(iconNumber))
        m_IconPixmaps.insert(iconNumber, iconNumber);
    const int pixmapNumber = m_IconPixmaps.value(iconNumber);
    // A theme icon keeps all its sizes; no pixmap of it is drawn here.
    const QIcon themed = CThemeIcons::icon(pixmapNumber);
    // This way out leaves m_Pixmaps and the decode count untouched; a later getPixmap() for the
    // same number still has to produce its own pixmap.
    if (!themed.isNull()) {
        m_Icons.insert(iconNumber, themed);
        return;
    }
    // Reached without a theme icon, so this loads the resource file, or reuses the pixmap if
    // getPixmap() has already loaded it.
    ensurePixmap(pixmapNumber);
    QIcon icon;
    // One image is enough, as QIcon derives the disabled look and smaller sizes from it. Adding a
    // null pixmap does nothing, so a failed load leaves the icon null, and callers can test for
    // that with isNull().
    icon.addPixmap(m_Pixmaps.value(pixmapNumber), QIcon::Normal, QIcon::Off);
    m_Icons.insert(iconNumber, icon);
}

} // namespace Icons
