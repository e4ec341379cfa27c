#pragma once
// Test hooks of the parameter-page library. The console never calls them.
#include "palvo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Forgets every value read or set so far: the next call reads the environment and palvo.ini
// again, as after a restart. Pages that exist keep working.
PALVO_API void PalvoSimReload(void);

#ifdef __cplusplus
}
#endif
