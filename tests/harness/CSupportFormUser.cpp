#include "CSupportFormUser.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

const QString CSupportFormUser::FormTitle = QStringLiteral("Support");

namespace {

const QString PrivacyNoteTitle = QStringLiteral("Support Form");
// "Send Log Files..." below the Help menu's first entry: "Forum",
// "Tutorials...", "FAQ...", then a separator the keys pass over.
constexpr int SendLogFilesSteps = 3;
constexpr int MenuTimeoutMs = 20000;
constexpr int PollMs = 250;
// How long a window may take to paint what was uncovered.
constexpr int PictureTimeoutMs = 30000;
// A press on the first menu's title, inside the menu bar's first entry.
const QPoint FirstMenuTitle(14, 10);
// The menu bar's menus drop from below it, within this many pixels of the
// window's top edge.
constexpr int MenuBarHeightLimit = 60;

// An empty text field: white, or pink while it is marked as required.
bool isFieldPixel(QRgb pixel)
{
    return qRed(pixel) >= 250 && qGreen(pixel) >= 224 && qBlue(pixel) >= 224;
}

// The runs of field pixels down one column of the picture: (top, height).
QList<QPair<int, int>> fieldRuns(const QImage &image, int x)
{
    QList<QPair<int, int>> runs;
    int top = -1;
    for (int y = 0; y <= image.height(); ++y) {
        const bool field = y < image.height() && isFieldPixel(image.pixel(x, y));
        if (field && top < 0)
            top = y;
        if (!field && top >= 0) {
            if (y - top >= 10)
                runs.append({ top, y - top });
            top = -1;
        }
    }
    return runs;
}

} // namespace

CSupportFormUser::CSupportFormUser(const QProcessEnvironment &environment, qint64 processID,
                                   const QString &mainWindowTitle)
    : CDesktopUser(environment, processID)
    , m_MainTitle(mainWindowTitle)
{
}

bool CSupportFormUser::openForm(int timeoutMs)
{
    if (!waitForWindow(m_MainTitle, timeoutMs, &m_Main))
        return false;
    // A click a busy client missed opens no menu: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!openHelpMenu())
            continue;
        QStringList keys;
        for (int step = 0; step < SendLogFilesSteps; ++step)
            keys << QStringLiteral("Down");
        if (!pressKeys(keys << QStringLiteral("Return")))
            return false;
        return answerPrivacyNote(timeoutMs) && waitForWindow(FormTitle, timeoutMs, &m_Form);
    }
    return false;
}

// The menus the menu bar drops: windows of the process that were not there
// before, just below the main window's top edge.
QList<CDesktopUser::Window> CSupportFormUser::menus()
{
    QList<Window> found;
    for (const Window &window : visibleWindows()) {
        const bool known = std::any_of(m_Known.cbegin(), m_Known.cend(),
                                       [&window](const Window &other) { return other.id == window.id; });
        const int belowTop = window.geometry.top() - m_Main.geometry.top();
        if (!known && belowTop > 0 && belowTop < MenuBarHeightLimit)
            found << window;
    }
    return found;
}

// The first menu opens under a click on its title (a second device's window
// may lie over this one: it is raised first); the left arrow key then moves
// to the last menu, Help, whose first entry is active.
bool CSupportFormUser::openHelpMenu()
{
    // Closes what an earlier attempt left open.
    pressKeys({ QStringLiteral("Escape") });
    m_Known = visibleWindows();
    if (!raise(m_Main) || !clickAt(m_Main.geometry.topLeft() + FirstMenuTitle, 1))
        return false;
    QDeadlineTimer deadline(MenuTimeoutMs);
    QList<Window> shown;
    while ((shown = menus()).isEmpty()) {
        if (deadline.hasExpired())
            return fail(QStringLiteral("the menu bar's first menu did not open"));
        QThread::msleep(PollMs);
    }
    const int firstMenuLeft = shown.first().geometry.left();
    if (!pressKeys({ QStringLiteral("Left") }))
        return false;
    deadline.setRemainingTime(MenuTimeoutMs);
    for (;;) {
        shown = menus();
        if (shown.size() == 1 && shown.first().geometry.left() > firstMenuLeft)
            return true;
        if (deadline.hasExpired())
            return fail(QStringLiteral("the Help menu did not open"));
        QThread::msleep(PollMs);
    }
}

// "OK" on the note: it opens with "Cancel" focused, and its only other
// button is "OK". The form, shown just before it, may still take the
// keyboard once it is mapped: the keys go to the note only once it has
// painted and holds the keyboard, and are sent again while it stays open
// (keys sent to a window the note blocks are dropped).
bool CSupportFormUser::answerPrivacyNote(int timeoutMs)
{
    Window note;
    if (!waitForWindow(PrivacyNoteTitle, timeoutMs, &note) || !waitUntilPainted(note, timeoutMs))
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!focus(note))
            return false;
        QThread::msleep(1000);
        if (!hasFocus(note))
            continue;
        if (!pressKeys({ QStringLiteral("Tab"), QStringLiteral("space") }))
            return false;
        if (waitUntilGone(PrivacyNoteTitle, 30000))
            return true;
    }
    return fail(QStringLiteral("the privacy note does not take OK"));
}

// The fields fill the right side of the form: person, e-mail and phone of
// about one height, then the much taller description. Where the privacy
// note lay, the form may not have painted yet: the picture is taken again
// until it shows them.
bool CSupportFormUser::findFields(QList<QPoint> *centres)
{
    const QDeadlineTimer deadline(PictureTimeoutMs);
    do {
        const QImage picture = capture(m_Form);
        const int x = picture.width() * 3 / 4;
        const QList<QPair<int, int>> runs = picture.isNull() ? QList<QPair<int, int>>() : fieldRuns(picture, x);
        for (int i = 3; i < runs.size(); ++i) {
            // A field marked as required is framed differently: its inside
            // is a few pixels lower.
            const int lineHeight = runs.at(i - 1).second;
            const bool lines = qAbs(runs.at(i - 3).second - lineHeight) <= 6
                && qAbs(runs.at(i - 2).second - lineHeight) <= 6;
            if (lines && runs.at(i).second > 2 * lineHeight) {
                for (int field : { i - 3, i - 2, i })
                    *centres << m_Form.geometry.topLeft() + QPoint(x, runs.at(field).first + runs.at(field).second / 2);
                return true;
            }
        }
        QThread::msleep(500);
    } while (!deadline.hasExpired());
    return fail(QStringLiteral("the form's fields were not found on its picture"));
}

bool CSupportFormUser::fill(const QString &person, const QString &email, const QString &description)
{
    QList<QPoint> fields;
    if (!findFields(&fields))
        return false;
    const QStringList texts { person, email, description };
    for (int i = 0; i < fields.size(); ++i) {
        if (!raise(m_Form) || !focus(m_Form) || !clickAt(fields.at(i), 1) || !typeText(texts.at(i)))
            return false;
    }
    return true;
}

// The buttons sit in the middle of the form's bottom strip, on the right;
// the first pixel from the right edge that differs from the strip's colour
// is the rightmost button's frame.
bool CSupportFormUser::clickStepButton()
{
    const QDeadlineTimer deadline(PictureTimeoutMs);
    do {
        if (!formShows())
            return fail(QStringLiteral("the form is closed"));
        const QImage picture = raise(m_Form) ? capture(m_Form) : QImage();
        const int y = picture.height() - 25;
        const QRgb strip = y > 0 ? picture.pixel(picture.width() - 2, y) : 0;
        for (int x = picture.width() - 3; y > 0 && x > picture.width() / 2; --x) {
            if (qAbs(qGray(picture.pixel(x, y)) - qGray(strip)) > 24)
                return clickAt(m_Form.geometry.topLeft() + QPoint(x - 20, y), 1);
        }
        QThread::msleep(500);
    } while (!deadline.hasExpired());
    return fail(QStringLiteral("the form shows no button"));
}

bool CSupportFormUser::formShows()
{
    return !visibleWindows(QLatin1Char('^') + FormTitle + QLatin1Char('$')).isEmpty();
}
