#include <QtTest>
#include "CGuiTest.h"
class CDialogProxyCredentialsTest : public QObject { Q_OBJECT };
ZQ_GUI_TEST_MAIN(CDialogProxyCredentialsTest)
#include "CDialogProxyCredentialsTest.moc"
