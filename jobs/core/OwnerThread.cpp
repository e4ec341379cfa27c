#include "OwnerThread.h"

#include <cstdio>
#include <cstdlib>

void COwnerThreadCheck::Verify(const char* pszWhere) const {
    if (IsOwner())
        return;
    std::fprintf(stderr, "FATAL: %s called off the queue's owner thread\n", pszWhere);
    std::abort();
}
