#pragma once

#include <QIcon>
#include <QList>
#include <QScrollArea>

class CMultiToolBoxButton;
class QFrame;
class QVBoxLayout;

// A tool box whose pages open and close independently: any number may be
// open at once, each under its own tab button, and a click on a button
// toggles only its page. Pages start closed and go when their widget is
// destroyed. GUI thread only.
class CMultiToolBox : public QScrollArea
{
    Q_OBJECT
    Q_PROPERTY(int count READ count)

public:
    explicit CMultiToolBox(QWidget *parent = nullptr);
    ~CMultiToolBox() override;

    void addItem(QWidget *widget, const QIcon &icon, const QString &text);
    void addItem(QWidget *widget, const QString &text);
    void setItemText(int index, const QString &text);
    int indexOf(QWidget *widget) const;
    int count() const { return m_Pages.size(); }
    // The page is open (false for an index out of range).
    bool isIndexOpen(int index) const;
    CMultiToolBoxButton *button(int index) const;

public slots:
    void toggleIndex(int index);
    void closeIndex(int index);
    void setIndexVisible(int index, bool visible);
    void toggleWidget(QWidget *widget);

signals:
    // A page was toggled (its index), or the last page went (-1).
    void currentChanged(int index);

protected:
    void changeEvent(QEvent *event) override;
    virtual void itemInserted(int index);
    virtual void itemRemoved(int index);

private slots:
    void _q_buttonClicked();
    void _q_widgetDestroyed(QObject *object);

private:
    struct Page
    {
        CMultiToolBoxButton *button;
        QFrame *frame;
        QWidget *widget;
    };

    bool validIndex(int index) const { return index >= 0 && index < m_Pages.size(); }
    void setOpen(int index, bool open);
    void relayout();
    void updateTabs();

    QWidget *m_Contents;
    QVBoxLayout *m_Layout = nullptr;
    QList<Page> m_Pages;
};
