#pragma once

#include <QList>

class QFrame;
class QVBoxLayout;
class QWidget;

// One list of the notification pop-up: its section frame (hidden while the
// list is empty) and the frame whose vertical layout holds the rows. Owns
// the rows still in it.
class CNotificationWidgetItemContainer
{
public:
    CNotificationWidgetItemContainer(QFrame *widget, QFrame *itemFrame);
    ~CNotificationWidgetItemContainer();
    CNotificationWidgetItemContainer(const CNotificationWidgetItemContainer &) = delete;
    CNotificationWidgetItemContainer &operator=(const CNotificationWidgetItemContainer &) = delete;

    void addItem(QWidget *item);
    void removeItem(QWidget *item);
    void clear();
    // The item frame's layout; null when it is not a vertical box.
    QVBoxLayout *getLayout() const;
    bool isEmpty() const { return m_Items.isEmpty(); }
    const QList<QWidget *> &items() const { return m_Items; }

private:
    void resize();

    QFrame *m_Widget;
    QFrame *m_ItemFrame;
    QList<QWidget *> m_Items;
};
