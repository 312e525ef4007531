#include <QtTest>
#include "CGuiTest.h"
class CSettingsDialogsScreenshotTest : public QObject { Q_OBJECT };
ZQ_GUI_TEST_MAIN(CSettingsDialogsScreenshotTest)
#include "CSettingsDialogsScreenshotTest.moc"
