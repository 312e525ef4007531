#!/usr/bin/env python3
"""Draws the program's placeholder art.

- src/app/data: the folder decorations and the application icon, as
  PNG-in-ICO files (the program refers to them by path beside itself), and
  the folder decorations as PNG icons of the theme "hicolor";
- src/gui/resources: every image of the compiled-in resource tree, at the
  resource paths the GUI names them by, and the resource file
  src/gui/resources/korvalink.qrc that lists them.

Run it again after changing a colour or adding an image; the output is
deterministic, so unchanged images stay byte-identical."""
import colorsys
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "src", "app", "data")
GUI = os.path.join(HERE, "..", "src", "gui", "resources")

CLEAR = (0, 0, 0, 0)


class Canvas:
    """An RGBA raster with the few shapes the placeholder art needs."""

    def __init__(self, width, height, fill=CLEAR):
        self.width, self.height = width, height
        self.rows = [[fill] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            row = self.rows[y]
            for x in range(max(0, x0), min(self.width, x1)):
                row[x] = colour

    def disc(self, cx, cy, r, colour, inner=0):
        for y in range(max(0, int(cy - r)), min(self.height, int(cy + r) + 1)):
            row = self.rows[y]
            for x in range(max(0, int(cx - r)), min(self.width, int(cx + r) + 1)):
                d = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
                if inner * inner <= d <= r * r:
                    row[x] = colour

    def triangle(self, x0, y0, size, colour):
        for dy in range(size):
            half = dy // 2
            mid = x0 + size // 2
            self.rect(mid - half, y0 + dy, mid + half + 1, y0 + dy + 1, colour)

    def stroke(self, x0, y0, x1, y1, width, colour):
        """A straight bar of the given width between two points."""
        dx, dy = x1 - x0, y1 - y0
        length2 = float(dx * dx + dy * dy) or 1.0
        r = width / 2.0
        for y in range(max(0, int(min(y0, y1) - r)), min(self.height, int(max(y0, y1) + r) + 1)):
            row = self.rows[y]
            for x in range(max(0, int(min(x0, x1) - r)), min(self.width, int(max(x0, x1) + r) + 1)):
                px, py = x + 0.5 - x0, y + 0.5 - y0
                t = max(0.0, min(1.0, (px * dx + py * dy) / length2))
                if (px - t * dx) ** 2 + (py - t * dy) ** 2 <= r * r:
                    row[x] = colour

    def png(self):
        raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in self.rows)

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                + chunk(b"IEND", b""))

    def bmp_ico(self):
        """An ICO file whose one entry is a 32-bit bitmap (with its AND mask)."""
        w, h = self.width, self.height
        info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = b"".join(bytes((b, g, r, a)) for row in reversed(self.rows) for (r, g, b, a) in row)
        mask_row = ((w + 31) // 32) * 4
        mask = b"\x00" * (mask_row * h)
        image = info + pixels + mask
        entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), 6 + 16)
        return struct.pack("<HHH", 0, 1, 1) + entry + image


def colour_of(name, saturation=0.55, value=0.8):
    hue = (zlib.crc32(name.encode()) % 360) / 360.0
    r, g, b = colorsys.hsv_to_rgb(hue, saturation, value)
    return (int(r * 255), int(g * 255), int(b * 255), 255)


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


# --- folder decorations beside the program ----------------------------------

def folder(size, body, tab, mark=None):
    c = Canvas(size, size)
    s = size / 32.0
    c.rect(int(3 * s), int(6 * s), int(14 * s), int(10 * s), tab)
    c.rect(int(2 * s), int(9 * s), int(30 * s), int(28 * s), body)
    if mark:
        c.rect(int(12 * s), int(15 * s), int(20 * s), int(23 * s), mark)
    return c


def ico(canvas):
    image = canvas.png()
    entry = struct.pack("<BBBBHHII", canvas.width, canvas.height, 0, 0, 1, 32, len(image), 6 + 16)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


AMBER, AMBER_TAB = (232, 176, 64, 255), (200, 140, 40, 255)
GREY, GREY_TAB = (170, 170, 170, 255), (130, 130, 130, 255)
BLUE, BLUE_TAB = (90, 150, 220, 255), (60, 110, 180, 255)
TEAL = (20, 130, 140, 255)
WHITE = (250, 250, 250, 255)
NAVY = (24, 43, 86, 255)

for style in ("xp", "vista"):
    write(DATA, f"{style}/folder.ico", ico(folder(32, AMBER, AMBER_TAB, TEAL)))
    write(DATA, f"{style}/folderReadOnly.ico", ico(folder(32, GREY, GREY_TAB, TEAL)))
    write(DATA, f"{style}/folderMeta.ico", ico(folder(32, BLUE, BLUE_TAB, WHITE)))
write(DATA, "defaultSpacesFolder.ico", ico(folder(32, AMBER, AMBER_TAB)))
write(DATA, "Korvalink2.ico", ico(folder(32, TEAL, TEAL, WHITE)))
# The same folders as icons of the freedesktop theme "hicolor", by the names
# the Linux folder decoration gives them (installed below the user's data
# folder by the program).
THEME_PLACES = "icons/hicolor/32x32/places"
write(DATA, f"{THEME_PLACES}/korvalink-folder.png", folder(32, AMBER, AMBER_TAB, TEAL).png())
write(DATA, f"{THEME_PLACES}/korvalink-folder-readonly.png", folder(32, GREY, GREY_TAB, TEAL).png())
write(DATA, f"{THEME_PLACES}/korvalink-folder-meta.png", folder(32, BLUE, BLUE_TAB, WHITE).png())
write(DATA, f"{THEME_PLACES}/korvalink-spaces-folder.png", folder(32, AMBER, AMBER_TAB).png())


# --- the compiled-in resource tree -------------------------------------------

resources = {}  # prefix -> list of files below it


def add(prefix, folder_path, name, canvas, data=None):
    path = f"{folder_path}/{name}"
    write(GUI, path, data if data is not None else canvas.png())
    resources.setdefault(prefix, []).append(path)


def glyph(name, size=32):
    """A rounded tile in the name's colour with a white mark chosen by the name."""
    c = Canvas(size, size)
    colour = colour_of(name)
    m = max(1, size // 16)
    c.rect(m, m + 1, size - m, size - m - 1, colour)
    c.rect(m + 1, m, size - m - 1, size - m, colour)
    kind = zlib.crc32(name.encode()[::-1]) % 4
    q = size // 4
    if kind == 0:
        c.disc(size / 2, size / 2, size / 4, WHITE)
    elif kind == 1:
        c.rect(q, size // 2 - m, size - q, size // 2 + m, WHITE)
        c.rect(size // 2 - m, q, size // 2 + m, size - q, WHITE)
    elif kind == 2:
        c.triangle(q, q, size // 2, WHITE)
    else:
        c.disc(size / 2, size / 2, size / 4, WHITE, inner=size / 8)
    return c


def background(name, width=240, height=150):
    c = Canvas(width, height, (255, 255, 255, 255))
    colour = colour_of(name, 0.35, 0.9)
    c.rect(0, 0, width, height // 6, NAVY)
    c.disc(width / 2, height * 0.58, height / 4, colour)
    c.disc(width / 2, height * 0.58, height / 8, (255, 255, 255, 255))
    return c


def file_type(name):
    """A 256x256 page in the type's colour, with a folded corner."""
    c = Canvas(256, 256)
    colour = colour_of(name, 0.6, 0.75)
    c.rect(40, 16, 176, 240, (245, 245, 245, 255))
    c.rect(176, 64, 216, 240, (245, 245, 245, 255))
    c.triangle(164, 16, 64, (200, 200, 200, 255))
    c.rect(40, 150, 216, 200, colour)
    for y in (70, 95, 120):
        c.rect(64, y, 190, y + 8, (190, 190, 190, 255))
    return c


RED = (204, 36, 29, 255)
ORANGE = (240, 150, 20, 255)
DARK = (40, 40, 40, 255)


def state(name):
    """Transparent except for its mark in the lower-right two thirds. Each
    state has its own shape and colour, so an error never looks like a
    state: a red no-entry sign (not available), an amber warning triangle
    (conflicted), a blue up arrow (not uploaded yet), a grey cross
    (deleted), a dark padlock (locked), a green ring (in process), a violet
    clock (waiting for the server) and a teal check (published)."""
    c = Canvas(256, 256)
    white = (255, 255, 255, 255)
    if name == "state_conflicted":
        c.triangle(86, 86, 170, white)
        c.triangle(100, 104, 142, ORANGE)
        c.rect(163, 150, 179, 205, DARK)
        c.rect(163, 214, 179, 230, DARK)
        return c
    if name == "state_locked":
        c.disc(171, 140, 52, white, inner=18)
        c.disc(171, 140, 44, DARK, inner=26)
        c.rect(103, 146, 240, 250, white)
        c.rect(111, 154, 232, 242, DARK)
        c.rect(164, 180, 178, 220, white)
        return c
    colours = {"state_not_available": RED, "state_delayed": (40, 110, 220, 255),
               "state_deleted": (120, 120, 120, 255), "state_in_process": (40, 160, 70, 255),
               "state_unconfirmed": (130, 80, 190, 255), "state_published": TEAL}
    c.disc(171, 171, 85, white)
    c.disc(171, 171, 76, colours[name])
    if name == "state_not_available":
        c.rect(121, 158, 221, 184, white)
    elif name == "state_delayed":
        c.stroke(171, 215, 171, 135, 24, white)
        c.stroke(171, 122, 136, 160, 22, white)
        c.stroke(171, 122, 206, 160, 22, white)
    elif name == "state_deleted":
        c.stroke(136, 136, 206, 206, 22, white)
        c.stroke(206, 136, 136, 206, 22, white)
    elif name == "state_in_process":
        c.disc(171, 171, 48, white, inner=30)
    elif name == "state_unconfirmed":
        c.stroke(171, 171, 171, 122, 16, white)
        c.stroke(171, 171, 205, 171, 16, white)
    else:
        c.stroke(128, 174, 160, 206, 22, white)
        c.stroke(160, 206, 214, 136, 22, white)
    return c


def flag(code):
    c = Canvas(30, 22)
    for i in range(3):
        c.rect(0, i * 22 // 3, 30, (i + 1) * 22 // 3 + 1, colour_of(f"{code}{i}", 0.7, 0.85))
    return c


def tray(name):
    c = Canvas(16, 16)
    c.disc(8, 8, 7.5, colour_of(name, 0.7, 0.8))
    c.disc(8, 8, 3, WHITE)
    return c


def busy():
    c = Canvas(32, 32)
    for i in range(8):
        angle = i * math.pi / 4
        shade = 60 + i * 24
        c.disc(16 + 11 * math.cos(angle), 16 + 11 * math.sin(angle), 3.2, (shade // 3, shade // 2, shade, 255))
    return c


def small_button(name, size=11):
    c = Canvas(size, size)
    white = "white" in name
    ink = WHITE if white else (60, 60, 60, 255)
    mid = size // 2
    if name.startswith("plus"):
        c.rect(1, mid - 1, size - 1, mid + 1, ink)
        c.rect(mid - 1, 1, mid + 1, size - 1, ink)
    elif name.startswith("minus"):
        c.rect(1, mid - 1, size - 1, mid + 1, ink)
    elif name.startswith("empty"):
        pass
    else:
        return glyph(name, 16)
    return c


def block(prefix, folder_path, names, draw):
    for name in names:
        add(prefix, folder_path, f"{name}.png", draw(name))


block("/backgrounds", "backgrounds",
      ["content_balken", "error", "sync_off", "space_limit", "no_disk_free_space", "background_white"], background)
add("/backgrounds", "backgrounds", "korvalink_start.png", background("korvalink_start", 400, 260))
block("/flags", "icons/images/flags",
      ["cs", "de", "en", "es", "fi", "fr", "it", "nb", "nl", "pl", "pt", "ru", "se", "uk"], flag)
block("/devices", "icons/devices", ["default", "self", "mobile_default", "mobile_self"], glyph)
block("/dialogs", "icons/images/dialogs",
      ["profile", "proxy_server", "registration", "rights", "server", "server_http", "server_zqps",
       "server_webdav", "settings"], lambda n: glyph(n, 48))
block("/files", "icons/files/korvalink",
      ["state_conflicted", "state_delayed", "state_deleted", "state_in_process", "state_locked",
       "state_not_available", "state_published", "state_unconfirmed"], state)
block("/files", "icons/files/korvalink",
      ["default_" + n for n in
       ["access", "ai", "audio", "default", "excel", "fla", "img", "indd", "odb", "odg", "odp", "ods", "odt",
        "otg", "otp", "ots", "ott", "pdf", "powerpoint", "psd", "swf", "text", "vid", "word", "adp", "aep",
        "air", "cad", "flv", "fxp", "html", "icml", "mxml", "ncor", "oft", "prproj", "ps", "pub", "raw",
        "sbsc", "zip"]], file_type)
block("/files", "icons/files/korvalink", ["copy_default", "download_default"], glyph)
block("/folders", "icons/folders",
      ["rename", "trash_full", "add", "default", "delete", "deleted", "trash", "trash_undelete", "win"],
      lambda n: folder(256, AMBER, AMBER_TAB, None if n == "default" else colour_of(n)))
block("/images", "icons/images",
      ["file_downloading", "file_uploading", "download", "copy_warning", "file_add_version", "file_publishing",
       "file_version", "alert", "SyncOff", "Offline", "Online", "upload", "file_upload", "file_comment",
       "file_copy", "copy_error", "file_conflict", "add", "arrow_copy", "busy_bg", "busy_top", "delete",
       "email_write", "error", "information", "zq_alert", "message", "ok", "osx_lock", "paste", "search",
       "support", "text_write", "update", "user_rights_tab", "zip", "comment", "comment_gray", "published",
       "published_gray", "conflicted", "missing", "locked", "upload_in_progress", "move_to", "backup_import",
       "display_corner_selection"], glyph)
add("/images", "icons/images", "busy.png", busy())
add("/images", "icons/images", "korvalink_app_icon.png", folder(64, TEAL, TEAL, WHITE))
add("/images", "icons/icns", "korvalink_app_icon.ico", None, folder(32, TEAL, TEAL, WHITE).bmp_ico())
block("/images", "icons/images/logo",
      ["korvalink_logo", "korvalink_icon", "korvalink_logo_down", "korvalink_logo_right"],
      lambda n: folder(48, TEAL, TEAL, colour_of(n)))
block("/menu", "icons/buttons/menu", ["settings", "update"], lambda n: glyph(n, 16))
block("/notifications", "icons/images/notifications",
      [f"notifications_{corner}_{state_name}" for corner in ("bottom_left", "bottom_right", "top_left", "top_right")
       for state_name in ("active", "active_top", "inactive")], glyph)
block("/misc", "icons/buttons/misc",
      ["plus_white", "arrow_combobox", "arrow_dropdown", "arrow_left", "arrow_right", "cross", "empty_11",
       "minus_white", "minus", "lock", "plus", "arrow_members_down", "arrow_members_down_white",
       "arrow_members_right", "arrow_members_right_white", "cancel_history", "cancel_press_history"], small_button)
block("/searchfilter", "icons/buttons/searchfilter",
      ["cross_filled", "cross_normal", "search", "search_download", "search_error", "search_message",
       "search_space", "search_upload", "search_user", "search_user_invited", "search_user_joined",
       "search_user_left", "search_user_kicked", "search_default", "search_default_menu", "search_explicit",
       "search_explicit_menu", "search_space_archived", "show_all_downloads", "show_all_uploads",
       "show_downloads_in_progress", "show_incomplete_downloads", "show_incomplete_uploads",
       "show_uploads_in_progress", "search_comment", "search_conflicted", "search_locked", "search_published",
       "search_upload_in_progress", "search_trash", "search_missing", "search_normal"], lambda n: glyph(n, 16))
block("/spaces", "icons/spaces",
      ["invited", "delete", "error", "read_only", "space", "sync_off", "disable", "meta", "archived", "offline"],
      glyph)
block("/spacewizard", "icons/buttons/spaceWizard",
      ["create_existing_normal", "create_existing_selected", "create_new_normal", "create_new_selected"],
      lambda n: glyph(n, 48))
block("/statusbar", "icons/buttons/statusBar",
      ["HistoryIconStatusBar", "InvitationIconStatusBar_active", "InvitationIconStatusBar_normal",
       "InvitationIconStatusBarStar_active", "InvitationIconStatusBarStar_normal", "HistoryIconStatusBarActive",
       "DetailsIconStatusBar", "DetailsIconStatusBarActive", "SpaceIconStatusBar", "SpaceIconStatusBarActive",
       "UserIconStatusBar", "UserIconStatusBarActive", "FileLookIconStatusBar", "downloads", "uploads"],
      lambda n: glyph(n, 16))
block("/toolbar", "icons/buttons/toolbar",
      ["create_space", "space_settings", "backup", "details", "details_back", "invitations", "invitations_star",
       "invite", "profile", "proxy_server", "registration", "rights", "server", "settings", "sync",
       "notifications"], glyph)
block("/tray", "icons/images/tray",
      ["error", "error_data_to_be_sent", "sync_online", "sync_online_data_to_be_sent", "sync_offline",
       "sync_offline_data_to_be_sent"], tray)
block("/users", "icons/users",
      ["default", "deleted", "email_invited", "invited", "join", "left", "self", "self_invited"], glyph)
history = ["document_download", "document_upload", "compress", "deleted_incomplete", "document_download_incomplete",
           "document_download_progress", "document_upload_incomplete", "document_upload_progress",
           "email_invited_incomplete", "invited_incomplete", "join_incomplete", "left_incomplete", "progress",
           "self_invited_incomplete", "download_all", "download_incomplete", "download_inprogress", "upload_all",
           "upload_incomplete", "upload_inprogress", "upload_download", "column", "document_upload_failed",
           "document_download_failed", "user_invited_failed"]
for action in ("rename", "trash"):
    for direction in ("download", "upload"):
        history += [f"{action}_{direction}_incomplete", f"{action}_{direction}_progress", f"{action}_{direction}"]
for action in ("delete", "set_current_file_version", "move_directory", "move_file", "rename_directory",
               "rename_file", "untrash", "create_directory", "set_file_data"):
    for direction in ("download", "upload"):
        history += [f"{action}_{direction}", f"{action}_{direction}_incomplete"]
block("/history", "icons/history", history, glyph)

qrc = ["<!DOCTYPE RCC><RCC version=\"1.0\">"]
for prefix in sorted(resources):
    qrc.append(f"<qresource prefix=\"{prefix}\">")
    qrc += [f"    <file>{path}</file>" for path in sorted(resources[prefix])]
    qrc.append("</qresource>")
qrc.append("</RCC>")
write(GUI, "korvalink.qrc", ("\n".join(qrc) + "\n").encode())
