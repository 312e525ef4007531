#include <QtTest>
#include "CGuiTest.h"
class CAdminPanelTest : public QObject { Q_OBJECT };
ZQ_GUI_TEST_MAIN(CAdminPanelTest)
#include "CAdminPanelTest.moc"
