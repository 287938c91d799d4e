// Lines about the daemon itself. Standard error is for whoever started it
// in the foreground; syslog keeps the line once it runs detached.
#include "teskd/tesk_notice.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "lib/core/lib.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog.h"

namespace {

constexpr const char *kDefaultName = "teskd";

}  // namespace

void tesk_notice(struct lib_globals *lg, int priority, const char *text) {
    int saved = errno;
    zlog_handle *zl = lg != nullptr ? lg->zlog : nullptr;
    // A handle that writes standard error itself already says it there.
    if (zl == nullptr || (zl->flags & ZLOG_FLAG_STDERR) == 0) {
        const char *name = lg != nullptr && lg->progname[0] != '\0' ? lg->progname : kDefaultName;
        fprintf(stderr, "%s: %s\n", name, text);
        fflush(stderr);
    }
    if (zl != nullptr) {
        zlog(lg, zl, priority, "%s", text);
    }
    errno = saved;
}

void tesk_notice_failure(struct lib_globals *lg, const char *what, const char *path, int err,
                         const char *then) {
    char text[TESK_NOTICE_SIZE];
    zsnprintf(text, sizeof text, "cannot %s %s: %s%s%s", what, path, strerror(err),
              then != nullptr ? "; " : "", then != nullptr ? then : "");
    tesk_notice(lg, ZLOG_ERR, text);
}
