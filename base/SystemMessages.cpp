#include "SystemMessages.h"

#include <libintl.h>

void UseEnglishSystemMessages() {
    // glibc looks its messages up in the "libc" domain; bound to a folder that cannot hold a
    // catalogue, every lookup gives the English original.
    ::bindtextdomain("libc", "/dev/null");
}
