#include "app/GuiGlobal.h"

#include <QApplication>
#include <QThread>

#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CHistoryModelController.h"
#include "RegServerCom/CRegServer.h"
#include "app/CMainController.h"
#include "core/CGlobal.h"
#include "gui/CMainFormBase.h"
#include "threading/logging/CLogStream.h"

namespace {
std::atomic<CMainFormBase *> s_MainFormBase { nullptr };
std::atomic<CMainController *> s_MainController { nullptr };
std::atomic<CFileModelController *> s_FileModelController { nullptr };
std::atomic<CHistoryModelController *> s_HistoryModelController { nullptr };

void assertGuiThread()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
}
} // namespace

CMainFormBase *sMainFormBase()
{
    assertGuiThread();
    // init runs after the object is reachable, so that what it calls may
    // use the accessor again.
    bool created = false;
    CMainFormBase *window = zqCreateOnce(s_MainFormBase, zqAccessorMutex(), [&created] {
        created = true;
        return new CMainFormBase;
    });
    if (created)
        window->init();
    return window;
}

bool hasMainFormBase()
{
    assertGuiThread();
    return s_MainFormBase.load(std::memory_order_acquire) != nullptr;
}

CMainController *sMainController()
{
    assertGuiThread();
    bool created = false;
    CMainController *controller = zqCreateOnce(s_MainController, zqAccessorMutex(), [&created] {
        created = true;
        return new CMainController;
    });
    if (created)
        controller->init();
    return controller;
}

CFileModelController *sFileModelController()
{
    assertGuiThread();
    // The set-up reaches the main window, whose first use may ask for this
    // controller again: it runs once the controller is reachable.
    bool created = false;
    CFileModelController *controller = zqCreateOnce(s_FileModelController, zqAccessorMutex(), [&created] {
        created = true;
        return new CFileModelController;
    });
    if (created)
        controller->setupView();
    return controller;
}

bool hasFileModelController()
{
    assertGuiThread();
    return s_FileModelController.load(std::memory_order_acquire) != nullptr;
}

CHistoryModelController *createHistoryModelController()
{
    assertGuiThread();
    return zqCreateOnce(s_HistoryModelController, zqAccessorMutex(), [] { return new CHistoryModelController; });
}

ICoreRegServer *sCurrentLogin()
{
    ICoreRegServer *login = ICoreRegServer::current();
    return login ? login : sRegServer();
}
