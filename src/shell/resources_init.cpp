// Qt
#include <QtGlobal>

// Local
#include "resources_init.h"

// Registers the tweyn resource collection; Q_INIT_RESOURCE must stay outside any namespace.
void initTweynResources()
{
    Q_INIT_RESOURCE(tweyn);
}
