/*
 * Builds log handles and turns each log call into one line for the platform outputs and, when lg
 * has one, the collector client. openzlog allocates a handle, opens its outputs through
 * pal_log_open and creates lg's collector client; closezlog undoes this and frees the strings the
 * handle owns. Every logging entry point goes through zlog_output, which prefixes the current VR
 * name, formats the text, picks a handle (the given one, else lg's default, else a bare
 * standard-error one) and filters by max_priority. zlog_show_info prints a handle's console,
 * monitor, timestamp and file settings through a caller's output function.
 */
#include "lib/log/zlog.h"

#include <cstring>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/core/vr.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/pal_log.h"
#include "lib/log/tesk_client.h"
#include "pal/pal_assert.h"
#include "pal/pal_memory.h"

namespace {

constexpr const char *kUnit = "zlog";
// Starting console and monitor levels of a new handle; zlog_show_info prints them as priority
// names.
constexpr int kConsoleLevel = 2;
constexpr int kMonitorLevel = 5;
constexpr int kLogfileSizeDefault = 4096;

// Prefers lg->zlog over lg->zlog_default; a null lg gives null.
zlog_handle *main_or_default(lib_globals *lg) {
    if (lg == nullptr) {
        return nullptr;
    }
    return lg->zlog != nullptr ? lg->zlog : lg->zlog_default;
}

}  // namespace

extern "C" {

struct zlog_handle *zlog_new(void) {
    return static_cast<zlog_handle *>(mfh_calloc(MTYPE_ZLOG, sizeof(zlog_handle)));
}

void zlog_free(struct zlog_handle **zl) {
    pal_assert_unit(kUnit, zl != nullptr && *zl != nullptr);
    // The caller's pointer is cleared so the freed handle cannot be reached through it.
    pal_mem_free(MTYPE_ZLOG, *zl);
    *zl = nullptr;
}

struct zlog_handle *openzlog(struct lib_globals *lg, uint32_t instance, uint32_t module,
                             uint32_t open_flags) {
    zlog_handle *zl = zlog_new();
    zl->open_flags = open_flags;
    zl->instance = instance;
    zl->module = module;
    // A new handle passes every priority up to ZLOG_DEBUG; record_priority 0 means the collector
    // gets -1 in place of the priority.
    zl->max_priority = ZLOG_DEBUG;
    zl->record_priority = 0;
    zl->logfile_size = kLogfileSizeDefault;
    zl->files = pal_log_open(lg, zl);
    // If the outputs can't be opened, the handle is freed and no collector client is created.
    if (zl->files == nullptr) {
        zlog_free(&zl);
        return nullptr;
    }
    if (module != MODULE_ID_TESK) {
        tesk_client_create(lg);
    }
    zl->flags |= ZLOG_FLAG_SYSLOG | ZLOG_FLAG_CONSOLE;
    zl->monitor_level = kMonitorLevel;
    zl->console_level = kConsoleLevel;
    zl->monitor_on = 1;
    return zl;
}

void closezlog(struct lib_globals *lg, struct zlog_handle *zl) {
    pal_assert_unit(kUnit, lg != nullptr && zl != nullptr);
    // The client belongs to lg, not to this handle: closing any handle of lg deletes it.
    if (lg->tesk_client != nullptr) {
        tesk_client_delete(lg);
    }
    pal_log_close(lg, zl);
    pal_mem_free(MTYPE_ZLOG_PATH, zl->debug_path);
    zl->debug_path = nullptr;
    // The logging logfile's path and the facility text go with the handle
    // too: nothing else holds them once it is gone.
    pal_mem_free(MTYPE_ZLOG_PATH, zl->logfile_path);
    zl->logfile_path = nullptr;
    pal_mem_free(MTYPE_ZLOG_FACILITY, zl->facility);
    zl->facility = nullptr;
    zlog_free(&zl);
}

void zlog_output(struct lib_globals *lg, struct zlog_handle *zl, int priority, const char *format,
                 va_list args) {
    const char *vr_name = "";
    if (lg != nullptr && lg->vr_current != nullptr && lg->vr_current->name != nullptr) {
        vr_name = lg->vr_current->name;
    }
    // The name is copied as text, never read as a format.
    char buf[ZLOG_BUF_SIZE];
    // The name is capped at sizeof buf - 3 so ':', ' ' and the terminator still fit; "vr1" gives
    // "vr1: " and a prefix of 5.
    size_t prefix = strnlen(vr_name, sizeof buf - 3);
    std::memcpy(buf, vr_name, prefix);
    buf[prefix] = ':';
    buf[prefix + 1] = ' ';
    prefix += 2;
    buf[prefix] = '\0';
    // A record is at most ZLOG_BUF_SIZE bytes: a longer text goes cut.
    struct ztext text;
    int len = zformat_whole(&text, buf + prefix, sizeof buf - prefix, nullptr, format, args);
    // A negative result counts as no text; total minus prefix is the text's length for the
    // collector.
    size_t total = prefix + static_cast<size_t>(len < 0 ? 0 : len);

    if (zl == nullptr) {
        zl = lg != nullptr ? lg->zlog_default : nullptr;
    }
    if (zl == nullptr) {
        // With no handle at all the line still reaches standard error through a zeroed temporary
        // handle, with empty priority and module names, no filter and nothing for the collector.
        zlog_handle err{};
        err.flags = ZLOG_FLAG_STDERR;
        pal_log_output(lg, &err, "", "", buf);
        return;
    }
    // Priorities run from emergencies up to debugging, so a larger number is less severe; a
    // filtered record reaches neither the outputs nor the collector.
    if (priority > zl->max_priority) {
        return;
    }
    pal_log_output(lg, zl, zlog_get_priority_str(priority),
                   modname_strl(lg != nullptr ? lg->module_id : 0), buf);
    if (lg != nullptr) {
        // The collector gets the text without the name prefix.
        tesk_client_send_data_msg(lg, zl->record_priority ? priority : -1, buf + prefix,
                                  static_cast<uint32_t>(total - prefix));
    }
}

// The name in parentheses keeps a function-like macro of the same name from expanding here.
void(zlog)(struct lib_globals *lg, struct zlog_handle *zl, int priority, const char *format, ...) {
    va_list args;
    va_start(args, format);
    zlog_output(lg, zl, priority, format, args);
    va_end(args);
}

// Generates the lg-only calls, each logging at a fixed priority to main_or_default(lg).
#define ZLOG_MAIN(name, prio)                                       \
    void(name)(struct lib_globals * lg, const char *format, ...) {  \
        va_list args;                                               \
        va_start(args, format);                                     \
        zlog_output(lg, main_or_default(lg), (prio), format, args); \
        va_end(args);                                               \
    }

ZLOG_MAIN(zlog_err, ZLOG_ERR)
ZLOG_MAIN(zlog_warn, ZLOG_WARN)
ZLOG_MAIN(zlog_info, ZLOG_INFO)
ZLOG_MAIN(zlog_debug, ZLOG_DEBUG)

void(zlog_err_to)(struct lib_globals *lg, struct zlog_handle *zl, const char *format, ...) {
    va_list args;
    va_start(args, format);
    zlog_output(lg, zl, ZLOG_ERR, format, args);
    va_end(args);
}

void(zlog_info_to)(struct lib_globals *lg, struct zlog_handle *zl, const char *format, ...) {
    va_list args;
    va_start(args, format);
    zlog_output(lg, zl, ZLOG_INFO, format, args);
    va_end(args);
}

void zlog_syslog_enable(struct lib_globals *lg) {
    if (zlog_handle *zl = main_or_default(lg)) {
        zl->flags |= ZLOG_FLAG_SYSLOG;
    }
}

void zlog_syslog_disable(struct lib_globals *lg) {
    if (zlog_handle *zl = main_or_default(lg)) {
        // Only the main or default handle changes; the complement is cast back to the flags' 8-bit
        // type.
        zl->flags &= static_cast<uint8_t>(~ZLOG_FLAG_SYSLOG);
    }
}

int zlog_rotate(struct lib_globals *lg, struct zlog_handle *zl) {
    // Falls back to lg->zlog_default only, not lg->zlog; with no handle there is nothing to rotate
    // and it returns 0.
    if (zl == nullptr && lg != nullptr) {
        zl = lg->zlog_default;
    }
    if (zl == nullptr) {
        return 0;
    }
    return pal_log_rotate(zl);
}

int zlog_show_info(struct lib_globals *lg, zlog_out_fn out, void *arg, const char *what) {
    // Reports lg->zlog alone, never the default handle.
    zlog_handle *zl = lg != nullptr ? lg->zlog : nullptr;
    if (zl == nullptr || out == nullptr) {
        return -1;
    }
    // A null or "info" argument prints every section; "console" or "monitor" prints just that
    // line, with the console line labelled differently; anything else prints an error line yet
    // returns 0.
    bool info = what == nullptr || std::strcmp(what, "info") == 0;
    bool console = what != nullptr && std::strcmp(what, "console") == 0;
    bool monitor = what != nullptr && std::strcmp(what, "monitor") == 0;
    if (!info && !console && !monitor) {
        zprintf_out(out, arg, "bad argument passed\n");
        return 0;
    }
    const char *console_label = info ? "Logging console     : " : "Console logging     : ";
    if (info || console) {
        if (zl->flags & ZLOG_FLAG_CONSOLE) {
            zprintf_out(out, arg, "%senabled Severity: (%s)\n", console_label,
                        zlog_get_priority_str(static_cast<int>(zl->console_level)));
        } else {
            zprintf_out(out, arg, "%sdisabled\n", console_label);
        }
    }
    if (info || monitor) {
        if (zl->monitor_on) {
            zprintf_out(out, arg, "Logging monitor     : enabled Severity: (%s)\n",
                        zlog_get_priority_str(static_cast<int>(zl->monitor_level)));
        } else {
            zprintf_out(out, arg, "Logging monitor     : disabled\n");
        }
    }
    if (info) {
        // Any value other than microseconds or milliseconds reads as seconds.
        const char *precision = time_set == ZLOG_TIME_USEC   ? "microseconds"
                                : time_set == ZLOG_TIME_MSEC ? "milliseconds"
                                                             : "seconds";
        zprintf_out(out, arg, "Logging timestamp   : %s\n", precision);
        // The file line needs both logfile_on and a path.
        if (zl->logfile_on && zl->logfile_path != nullptr) {
            zprintf_out(
                out, arg,
                "File logging        : enabled  File Name   : %s  Severity   : (%s)  Size   : %d\n",
                zl->logfile_path, zlog_get_priority_str(static_cast<int>(zl->logfile_level)),
                zl->logfile_size);
        } else {
            zprintf_out(out, arg, "File logging        : disabled\n");
        }
    }
    return 0;
}

}  // extern "C"
