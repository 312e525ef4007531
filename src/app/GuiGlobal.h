#pragma once

class CFileModelController;
class CHistoryModelController;
class CMainController;
class CMainFormBase;

// The GUI's process-wide objects, created on first use under the accessor
// mutex. GUI thread only: each asserts that it runs there.
CMainFormBase *sMainFormBase();
bool hasMainFormBase();
CMainController *sMainController();
CFileModelController *sFileModelController();
bool hasFileModelController();
CHistoryModelController *createHistoryModelController();
