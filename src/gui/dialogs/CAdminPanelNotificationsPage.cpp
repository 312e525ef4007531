// The settings panel's Notifications page: which events are notified on
// screen or by e-mail, and how notifications appear. Every refill runs with
// the box's signals blocked, so no intermediate entry is stored.
#include <QGuiApplication>
#include <QScreen>
#include <QSignalBlocker>
#include <algorithm>

#include "gui/dialogs/CAdminPanel.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {

// Bits of the two stored category settings, which are sums of them: 5 means conflicts and files.
// Changing a value would change the meaning of settings already stored.
enum Category { Conflicts = 1, Invitations = 2, Files = 4, Comments = 8 };
// These are the rows of the conflicts box, so they must keep the order in which
// fillConflictNotificationChoices adds the texts.
enum ConflictChoice { OnScreen = 0, ByEmail = 1, OnScreenAndByEmail = 2 };

// -1 stands for no time limit and gets its text in fillDisplayDurations.
const QList<int> DisplayDurations { 10, 30, 60, 120, -1 };
const QList<int> MaxNotifications { 4, 8, 12, 16 };
const QList<int> ReminderIntervals { 0, 10, 30, 60, 120 };

} // namespace

// Adds the stored value to the offered ones, so the box can show a setting that is not among them:
// 4, 8, 12, 16 with 10 stored become 4, 8, 10, 12, 16 with 10 selected. The list is passed by
// value, so the constants stay as they are.
void CAdminPanel::fillValueBox(QComboBox *box, QList<int> values, int current,
                               const std::function<QString(int)> &text)
{
    values << current;
    std::sort(values.begin(), values.end());
    // Sorted first, because only equal neighbours are dropped. A stored 8 gives 4, 8, 8, 12, 16
    // and loses its double here.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    const QSignalBlocker blocker(box);
    box->clear();
    for (int value : qAsConst(values)) {
        // An empty text keeps a value out of the box.
        const QString entry = text(value);
        if (!entry.isEmpty())
            box->addItem(entry, value);
    }
    // When the stored value itself was left out, nothing is found and the box has no selection.
    // fillDisplayDurations relies on this for -1 and selects its own entry afterwards.
    box->setCurrentIndex(box->findData(current));
}

void CAdminPanel::fillConflictNotificationChoices()
{
    const QSignalBlocker blocker(ui.ccbxNotificationsConflicts);
    // Read before clear, which drops the selection. A box that was still empty gives -1, which
    // becomes row 0 below.
    const int index = ui.ccbxNotificationsConflicts->currentIndex();
    ui.ccbxNotificationsConflicts->clear();
    // The order must match ConflictChoice, because the row number is what the other methods
    // compare.
    ui.ccbxNotificationsConflicts->addItems({ tr("Display notification on screen"), tr("Send notification via email"),
                                              tr("Display notification on screen and send via email") });
    ui.ccbxNotificationsConflicts->setCurrentIndex(qMax(index, 0));
}

void CAdminPanel::fillDisplayDurations()
{
    // No time limit (-1) comes last; other values below 1 are not offered.
    QList<int> values = DisplayDurations;
    const int current = int(settings()->getInt(SettingID::NotificationDisplayDuration));
    // Sorting puts -1 in front, where the empty text drops it, so that it can be added at the end.
    // With -1 stored the box gets 10, 30, 60 and 120, then the unlimited entry as row 4, which is
    // selected.
    fillValueBox(ui.ccbxNotificationsDisplayDuration, values, current,
                 [](int value) { return value > 0 ? QString::number(value) : QString(); });
    if (current == -1 || values.contains(-1)) {
        // The blocker inside fillValueBox ended with that call, so adding and selecting this entry
        // needs its own.
        const QSignalBlocker blocker(ui.ccbxNotificationsDisplayDuration);
        ui.ccbxNotificationsDisplayDuration->addItem(tr("Infinite"), -1);
        if (current == -1)
            ui.ccbxNotificationsDisplayDuration->setCurrentIndex(ui.ccbxNotificationsDisplayDuration->count() - 1);
    }
}

// No value is special here, so a stored count outside the list gets a row as well, shown as its
// number.
void CAdminPanel::fillMaxNotifications()
{
    fillValueBox(ui.ccbxNotificationsMaxNotifications, MaxNotifications,
                 int(settings()->getInt(SettingID::NotificationCount)),
                 [](int value) { return QString::number(value); });
}

void CAdminPanel::fillReminderIntervals()
{
    fillValueBox(ui.ccbxNotificationsReminderInterval, ReminderIntervals,
                 int(settings()->getInt(SettingID::NotificationReminderInterval)), [this](int value) {
                     // Zero is the lowest offered value and so heads the list under this name. A
                     // negative stored value gets no row, and the box then shows no selection.
                     if (value == 0)
                         return tr("Never");
                     return value > 0 ? QString::number(value) : QString();
                 });
}

void CAdminPanel::fillScreens()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    const QScreen *primary = QGuiApplication::primaryScreen();
    QComboBox *box = ui.ccbxNotificationsScreen;
    const QSignalBlocker blocker(box);
    box->clear();
    // Stays at the first screen when none in the list is the primary one.
    int primaryIndex = 0;
    for (int index = 0; index < screens.size(); ++index) {
        // The text counts from one and the item data from zero: the second screen is shown as 2
        // and stored as 1.
        const QString number = QString::number(index + 1);
        if (screens.at(index) == primary) {
            primaryIndex = index;
            box->addItem(tr("%1 (Primary)").arg(number), index);
        } else {
            box->addItem(number, index);
        }
    }
    // A stored screen that is absent shows the primary one; the setting
    // stays for when the screen comes back.
    const int stored = box->findData(int(settings()->getInt(SettingID::DefaultScreenForNotifications)));
    box->setCurrentIndex(stored >= 0 ? stored : box->findData(primaryIndex));
    // The choice needs a second screen and at least one event shown on screen.
    // onNotificationsEventsChanged applies the same rule to the state of the controls, while this
    // reads the stored setting.
    box->setEnabled(settings()->getInt(SettingID::DisplayNotificationCategories) != 0 && box->count() > 1);
}

void CAdminPanel::loadNotificationSettings()
{
    // The position in this list is the button's id and the value of NotificationDisplayPosition: 0
    // top left, 1 top right, 2 bottom left, 3 bottom right. Another order would change what stored
    // values mean.
    const QList<QAbstractButton *> corners { ui.tBtnNotificationsDisplayOptionsTopLeft,
                                             ui.tBtnNotificationsDisplayOptionsTopRight,
                                             ui.tBtnNotificationsDisplayOptionsBottomLeft,
                                             ui.tBtnNotificationsDisplayOptionsBottomRight };
    for (int id = 0; id < corners.size(); ++id) {
        // The settings can be loaded more than once, and a button should join the group a single
        // time.
        if (!m_NotificationPositionGroup.buttons().contains(corners.at(id)))
            m_NotificationPositionGroup.addButton(corners.at(id), id);
        // A button that is not checkable ignores setChecked, so this comes before the stored
        // corner is checked.
        corners.at(id)->setCheckable(true);
    }
    // A stored position outside 0 to 3 finds no button, and no corner is checked from it.
    if (QAbstractButton *corner
        = m_NotificationPositionGroup.button(int(settings()->getInt(SettingID::NotificationDisplayPosition))))
        corner->setChecked(true);
    m_NotificationPositionGroup.setExclusive(true);

    ui.lblApplicationAlert->setText(tr("This option will cause the application's taskbar entry to flash and turn a "
                                       "different color if enabled."));

    const qint64 display = settings()->getInt(SettingID::DisplayNotificationCategories);
    const qint64 email = settings()->getInt(SettingID::EmailNotificationCategories);
    const bool showConflicts = (display & Conflicts) != 0;
    const bool mailConflicts = (email & Conflicts) != 0;
    // The blockers hold until the method ends. Otherwise a half-loaded page could be stored: with
    // 6 in the setting and the boxes still unchecked, checking the invitations first would make
    // onNotificationsEventsChanged write 2 and lose the files.
    const QSignalBlocker conflictsBlocker(ui.grbxNotificationsConflicts);
    const QSignalBlocker invitationsBlocker(ui.grbxNotificationsInvitations);
    const QSignalBlocker filesBlocker(ui.grbxNotificationsFiles);
    const QSignalBlocker commentsBlocker(ui.grbxNotificationsComments);
    const QSignalBlocker choiceBlocker(ui.ccbxNotificationsConflicts);
    const QSignalBlocker alertBlocker(ui.ccbxNotificationsApplicationAlert);
    // Conflicts alone have two channels, so either one checks this group. The other groups depend
    // on the on-screen setting only.
    ui.grbxNotificationsConflicts->setChecked(showConflicts || mailConflicts);
    ui.grbxNotificationsInvitations->setChecked((display & Invitations) != 0);
    ui.grbxNotificationsFiles->setChecked((display & Files) != 0);
    ui.grbxNotificationsComments->setChecked((display & Comments) != 0);
    // With neither channel on, the box keeps its row. That row has no effect while the group is
    // unchecked.
    if (showConflicts && mailConflicts)
        ui.ccbxNotificationsConflicts->setCurrentIndex(OnScreenAndByEmail);
    else if (showConflicts)
        ui.ccbxNotificationsConflicts->setCurrentIndex(OnScreen);
    else if (mailConflicts)
        ui.ccbxNotificationsConflicts->setCurrentIndex(ByEmail);
    ui.ccbxNotificationsApplicationAlert->setChecked(settings()->getBool(SettingID::ShowApplicationAlertOnNotification));
}

// Builds both settings anew from all the controls instead of changing a single bit, so it does not
// matter which control was changed.
void CAdminPanel::onNotificationsEventsChanged()
{
    bool showConflicts = false;
    bool mailConflicts = false;
    if (ui.grbxNotificationsConflicts->isChecked()) {
        const int choice = ui.ccbxNotificationsConflicts->currentIndex();
        showConflicts = choice == OnScreen || choice == OnScreenAndByEmail;
        mailConflicts = choice == ByEmail || choice == OnScreenAndByEmail;
    }
    // A bit is added at most once, so the sum equals the combined bits: conflicts and files give 1
    // + 4 = 5. Conflicts sent by e-mail only add nothing here.
    int display = showConflicts ? Conflicts : 0;
    if (ui.grbxNotificationsInvitations->isChecked())
        display += Invitations;
    if (ui.grbxNotificationsFiles->isChecked())
        display += Files;
    if (ui.grbxNotificationsComments->isChecked())
        display += Comments;

    const bool shown = display != 0;
    ui.ccbxNotificationsScreen->setEnabled(shown && ui.ccbxNotificationsScreen->count() > 1);
    for (QWidget *widget : std::initializer_list<QWidget *> { ui.ccbxNotificationsDisplayDuration,
                                                              ui.ccbxNotificationsReminderInterval,
                                                              ui.ccbxNotificationsApplicationAlert,
                                                              ui.frameNotificationsImage })
        widget->setEnabled(shown);
    // Unlike the controls above, this one also stays usable when conflicts are reported by e-mail
    // only.
    ui.ccbxNotificationsMaxNotifications->setEnabled(shown || mailConflicts);
    settings()->setSetting(SettingID::DisplayNotificationCategories, display);
    // The 1 is the Conflicts bit, which loadNotificationSettings tests for. No other category is
    // sent by e-mail.
    settings()->setSetting(SettingID::EmailNotificationCategories, mailConflicts ? 1 : 0);
}

// The value comes from the row's item data, not its text, so entries with a name work too: the
// unlimited duration stores -1 and the reminder interval Never stores 0.
void CAdminPanel::storeBoxValue(QComboBox *box, int index, int settingID)
{
    // A box without a current entry reports -1, which must not overwrite the setting.
    if (index < 0)
        return;
    bool ok = false;
    const int value = box->itemData(index).toInt(&ok);
    ZQ_ASSERT(ok);
    if (ok)
        settings()->setSetting(settingID, value);
}

void CAdminPanel::onNotificationsDisplayDurationChanged(int index)
{
    storeBoxValue(ui.ccbxNotificationsDisplayDuration, index, SettingID::NotificationDisplayDuration);
}

void CAdminPanel::onNotificationsMaxNotificationsChanged(int index)
{
    storeBoxValue(ui.ccbxNotificationsMaxNotifications, index, SettingID::NotificationCount);
}

void CAdminPanel::onNotificationsScreenChanged(int index)
{
    storeBoxValue(ui.ccbxNotificationsScreen, index, SettingID::DefaultScreenForNotifications);
}

void CAdminPanel::onNotificationsReminderIntervalChanged(int index)
{
    storeBoxValue(ui.ccbxNotificationsReminderInterval, index, SettingID::NotificationReminderInterval);
}
