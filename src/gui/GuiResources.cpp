#include "gui/GuiResources.h"

#include <QtGlobal>
#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerKorvalinkResources()
{
    Q_INIT_RESOURCE(korvalink);
}

void initGuiResources()
{
    static std::once_flag once;
    std::call_once(once, registerKorvalinkResources);
}
