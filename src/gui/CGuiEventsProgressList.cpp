#include "gui/CGuiEventsProgressList.h"

#include "sync/CGenerateEvent.h"

CGuiEventsProgressList::CGuiEventsProgressList()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowMinimizeButtonHint | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("FormEventsProgressList"));
    setWindowTitle(QCoreApplication::translate("FormEventsProgressList", "Operations in progress"));
    hide();
}

QByteArray CGuiEventsProgressList::createProgressWidget(CGenerateEvent &group, QWidget *, const QString &)
{
    const QByteArray id = group.getEventGroupGlobalID();
    m_EventGroupGlobalIDs.append(id);
    group.commit();
    return id;
}
