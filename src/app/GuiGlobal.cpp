/*
 * Holds the GUI's process-wide objects in atomic pointers and hands them out through accessor
 * functions. The creating accessors go through zqCreateOnce with the shared accessor mutex, while
 * the has... functions only load the pointer, so a caller can ask whether an object exists without
 * bringing it into being. No function here deletes an object or clears its pointer.
 */
#include "app/GuiGlobal.h"

#include <QApplication>
#include <QThread>

#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CHistoryModelController.h"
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
    // The qApp test comes first, so a call made without an application object fails the assertion
    // instead of dereferencing null.
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
}
} // namespace

CMainFormBase *sMainFormBase()
{
    assertGuiThread();
    return zqCreateOnce(s_MainFormBase, zqAccessorMutex(), [] { return new CMainFormBase; });
}

bool hasMainFormBase()
{
    assertGuiThread();
    return s_MainFormBase.load(std::memory_order_acquire) != nullptr;
}

CMainController *sMainController()
{
    assertGuiThread();
    return zqCreateOnce(s_MainController, zqAccessorMutex(), [] { return new CMainController; });
}

CFileModelController *sFileModelController()
{
    assertGuiThread();
    return zqCreateOnce(s_FileModelController, zqAccessorMutex(), [] {
        auto *controller = new CFileModelController;
        // The view is set up before the pointer goes back to zqCreateOnce, so callers don't
        // receive a controller without it.
        controller->setupView();
        return controller;
    });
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
