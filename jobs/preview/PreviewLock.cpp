/*
 * A function-local static, so concurrent first callers still get one lock.
 */
#include "PreviewLock.h"

LocalMutex& GetPreviewLock() {
    static LocalMutex s_csPreview;
    return s_csPreview;
}
