#pragma once

#include <QObject>
#include <QPointer>

class CFileModel;

// The controller of the file tree. So far it hands new Spaces to the model
// it was given; building the model and the view comes with the view's set-up.
class CFileModelController : public QObject
{
    Q_OBJECT

public:
    explicit CFileModelController(QObject *parent = nullptr);

    void setFileModel(CFileModel *model);
    CFileModel *fileModel() const;

public slots:
    void onSpaceAdded(quint32 spaceID);
    // Selecting the item of a file or a Space comes with the controller's
    // view coordination; the history view and the address book call them.
    void showHistoryMessageFile(quint32 fileId, qint32 limit);
    void showSpaceID(quint32 spaceID);

private:
    QPointer<CFileModel> m_Model;
};
