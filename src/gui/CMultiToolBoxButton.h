#pragma once

#include <QAbstractButton>

class CMultiToolBox;

// The tab button of one page of a CMultiToolBox, drawn by the style as a
// tool-box tab; selected while its page is open.
class CMultiToolBoxButton : public QAbstractButton
{
    Q_OBJECT

public:
    CMultiToolBoxButton(CMultiToolBox *toolBox, QWidget *parent);

    bool isSelected() const { return m_Selected; }
    void setSelected(bool selected);
    int index() const { return m_Index; }
    void setIndex(int index) { m_Index = index; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int smallIconSize() const;

    bool m_Selected = false;
    int m_Index = -1;
    CMultiToolBox *m_ToolBox;
};
