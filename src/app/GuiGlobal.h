#pragma once

class CFileModelController;
class CHistoryModelController;
class CMainController;
class CMainFormBase;
class ICoreRegServer;

// The GUI's process-wide objects, created on first use under the accessor
// mutex. GUI thread only: each asserts that it runs there.
CMainFormBase *sMainFormBase();
bool hasMainFormBase();
CMainController *sMainController();
CFileModelController *sFileModelController();
bool hasFileModelController();
CHistoryModelController *createHistoryModelController();

// The login the GUI shows and acts on: the installed one, else the
// registration-server client.
ICoreRegServer *sCurrentLogin();
