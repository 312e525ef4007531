#pragma once

#include <QDateTime>
#include <QWidget>

class QGridLayout;
class QLabel;

// One comment on the Space pane's version page: "Comment by %1 :" with the
// author's name, the date and the comment as plain text.
class CSideWindowVersionInfoCommentIndexWidget : public QWidget
{
    Q_OBJECT

public:
    CSideWindowVersionInfoCommentIndexWidget(const QString &comment, quint32 spaceID, quint32 creatorDeviceID,
                                             const QDateTime &created, QWidget *parent = nullptr);

    QGridLayout *gridLayout = nullptr;
    QLabel *lblUsername = nullptr;
    QLabel *lblDate = nullptr;
    QLabel *lblComment = nullptr;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslateUi();

    QString m_UserName;
};
