/*
 * Writes log records to syslog, the console, standard error, a debug logfile and a logging
 * logfile, picking targets per record from the handle's flags, the record's priority and the
 * console, logfile and global levels. pal_log_open opens syslog and allocates the file record that
 * set_file needs before it can attach a path and stream. pal_log_output formats the shared line at
 * most once and writes it to each chosen target. Before each file write, size_check reopens the
 * stream when the path names another file and rotates a large file into numbered backups under an
 * exclusive lock, so writers sharing one path keep following it.
 */
#include "lib/log/pal_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include "lib/core/lib.h"
#include "lib/core/memory.h"
#include "lib/core/modbmap.h"
#include "lib/fmt/zprintf.h"
#include "lib/log/zlog_types.h"
#include "pal/pal_assert.h"
#include "pal/pal_memory.h"

// Indexed by priority number; priority_number and zlog_get_priority_str both read it by that
// index.
const char *zlog_priority[] = {
    "emergencies",   "alerts",        "critical",  "errors", "warnings",
    "notifications", "informational", "debugging", nullptr,
};

// Chooses the time precision format_line prints: whole seconds, or milli- or microseconds after a
// colon.
int32_t time_set = ZLOG_TIME_SEC;

namespace {

constexpr const char *kUnit = "pal_log";
// Each syslog message carries the process id, falls back to the console when syslog cannot take
// it, and the connection opens at once.
constexpr int kSyslogOptions = LOG_PID | LOG_CONS | LOG_NDELAY;
constexpr int kHostNameMax = 64;
constexpr size_t kPathSize = 4096;
// Time, host, module, priority and a whole record.
constexpr size_t kLineSize = 64 + 80 + 32 + ZLOG_BUF_SIZE;
constexpr int kDirMode = 0750;
// Written into the file when releasing its rotation lock fails; the logfile message follows the
// strerror text.
constexpr const char *kUnlockFailDebug = " Something wrong !!! unable to unlock logfile file.\n";
constexpr const char *kUnlockFailLogfile = " Something wrong !!! unable to unlock syslog file\n";

// syslog keeps the pointer it is given: the identity must outlive it.
char syslog_ident[32];

struct FacilityName {
    const char *name;
    int facility;
};
// The facility names pal_log_set_facility accepts; any other name falls back to LOG_USER.
constexpr FacilityName kFacilities[] = {
    {"local0", LOG_LOCAL0}, {"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3},
    {"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6}, {"local7", LOG_LOCAL7},
};

// Searches only the names below ZLOG_DEBUG, so a null or unknown name and the debugging name all
// give ZLOG_DEBUG; "errors" gives 3.
int priority_number(const char *name) {
    for (int p = 0; p < ZLOG_DEBUG; p++) {
        if (name != nullptr && std::strcmp(name, zlog_priority[p]) == 0) {
            return p;
        }
    }
    return ZLOG_DEBUG;
}

// At most 31 bytes are copied and the last byte is forced to the terminator, so a longer module
// name is cut to 31 characters.
void set_ident(const char *module_name) {
    std::strncpy(syslog_ident, module_name, sizeof syslog_ident - 1);
    syslog_ident[sizeof syslog_ident - 1] = '\0';
}

// "%Y %b %d %H:%M:%S", or without the seconds for the finer precisions,
// which print them after a colon in milli- or microseconds.
void format_time(char *buf, size_t size, bool whole_seconds, long *fraction) {
    // When localtime or strftime fails the text is "(incomplete)". The fraction is the second
    // within the minute plus its sub-second part: at 12.345678 s, milliseconds give 12345 and any
    // other precision gives 12345678.
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm tm {};
    time_t t = tv.tv_sec;
    size_t n = 0;
    if (localtime_r(&t, &tm) != nullptr) {
        n = std::strftime(buf, size, whole_seconds ? "%Y %b %d %H:%M:%S" : "%Y %b %d %H:%M", &tm);
    }
    if (n == 0) {
        zsnprintf(buf, size, "%s", "(incomplete)");
    }
    if (fraction != nullptr) {
        long sec = tm.tm_sec;
        *fraction = time_set == ZLOG_TIME_MSEC ? sec * 1000 + tv.tv_usec / 1000
                                               : sec * 1000000 + tv.tv_usec;
    }
}

// Prefers the globals' hostname unless it is empty or "(none)"; otherwise the uname node name, a
// fixed word when it exceeds 64 characters, or an empty string when uname fails.
const char *host_name(lib_globals *lg, char *buf, size_t size) {
    if (lg != nullptr && lg->hostname[0] != '\0' && std::strcmp(lg->hostname, "(none)") != 0) {
        return lg->hostname;
    }
    struct utsname u {};
    if (uname(&u) < 0) {
        return "";
    }
    if (std::strlen(u.nodename) > kHostNameMax) {
        return "too_long_hostname";
    }
    zsnprintf(buf, size, "%s", u.nodename);
    return buf;
}

// The line of the console, standard error and the logging logfile.
int format_line(char *line, size_t size, lib_globals *lg, const char *module_name, int p,
                const char *text) {
    char hbuf[80];
    const char *host = host_name(lg, hbuf, sizeof hbuf);
    char tbuf[64];
    char prio[8];
    // Glued to the module name with no space, and the text follows directly: module "nsm" at
    // priority 3 gives "nsm-3" then the text.
    zsnprintf(prio, sizeof prio, "-%d", p);
    int len;
    if (time_set == ZLOG_TIME_MSEC || time_set == ZLOG_TIME_USEC) {
        long fraction = 0;
        format_time(tbuf, sizeof tbuf, false, &fraction);
        len = zsnprintf(line, size, "%s:%d %s %s%s%s\n", tbuf, static_cast<int>(fraction), host,
                        module_name, prio, text);
    } else {
        format_time(tbuf, sizeof tbuf, true, nullptr);
        len = zsnprintf(line, size, "%s %s %s%s%s\n", tbuf, host, module_name, prio, text);
    }
    // A result at or past the buffer size is cut to size - 1, the most the buffer holds before its
    // terminator, so callers never write past it.
    return len < static_cast<int>(size) ? len : static_cast<int>(size) - 1;
}

// The debug logfile's line: the tag before the first colon goes in
// brackets.
int format_debug_line(char *line, size_t size, const char *module_name, const char *text) {
    char tbuf[64];
    format_time(tbuf, sizeof tbuf, true, nullptr);
    const char *colon = std::strchr(text, ':');
    int len;
    if (colon == nullptr) {
        len = zsnprintf(line, size, "%s %s %%%s\n", tbuf, module_name, text);
    } else {
        char tag[ZLOG_BUF_SIZE];
        // The tag is at most ZLOG_BUF_SIZE - 1 bytes; one space after the colon is dropped, so
        // "NSM: link up" becomes "[NSM] link up".
        size_t tag_len = static_cast<size_t>(colon - text);
        if (tag_len >= sizeof tag) {
            tag_len = sizeof tag - 1;
        }
        std::memcpy(tag, text, tag_len);
        tag[tag_len] = '\0';
        const char *msg = colon + 1;
        if (*msg == ' ') {
            msg++;
        }
        len = zsnprintf(line, size, "%s  %%%s  [%s] %s\n", tbuf, module_name, tag, msg);
    }
    return len < static_cast<int>(size) ? len : static_cast<int>(size) - 1;
}

// The device is opened and closed for each record; a failed open or write drops the record without
// a report.
void write_console(const char *line, size_t len) {
    // Never create or truncate: where the device is missing, no regular
    // file takes its place.
    int fd = open(PAL_LOG_CONSOLE, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ssize_t rc = write(fd, line, len);
    (void)rc;
    close(fd);
}

// A backup name ("%s.%d") that does not fit is an error, never a shorter
// name that could be another file.
bool backup_name(char *buf, size_t size, const char *path, int n) {
    // Path "/var/log/a" and n 5 give "/var/log/a.5"; a result that fills the buffer returns false.
    int len = zsnprintf(buf, size, "%s.%d", path, n);
    return len >= 0 && static_cast<size_t>(len) < size;
}

// The file a stored name stands for: an absolute name as given, a relative
// one under the current directory.
bool resolve_path(char *buf, size_t size, const char *name) {
    int len;
    if (name[0] == '/') {
        len = zsnprintf(buf, size, "%s", name);
    } else {
        char cwd[kPathSize];
        if (getcwd(cwd, sizeof cwd) == nullptr) {
            return false;
        }
        // A working directory of "/" avoids a double slash: "x.log" gives "/x.log", while under
        // "/tmp" it gives "/tmp/x.log".
        len = zsnprintf(buf, size, std::strcmp(cwd, "/") == 0 ? "%s%s" : "%s/%s", cwd, name);
    }
    return len >= 0 && static_cast<size_t>(len) < size;
}

// Creates each parent directory in turn with mode 0750, ignoring errors such as an existing
// directory; the scan starts past the leading slash and acts only at slashes, so the final name is
// never made a directory.
void mkdirs(const char *path) {
    char dir[kPathSize];
    zsnprintf(dir, sizeof dir, "%s", path);
    for (char *p = dir + 1; *p != '\0'; p++) {
        if (*p != '/') {
            continue;
        }
        *p = '\0';
        mkdir(dir, kDirMode);
        *p = '/';
    }
}

// Points at one file's stream and the device and inode it was opened on, inside pal_log_files, so
// the helpers work on either file.
struct FileSlot {
    FILE **stream;
    uint64_t *dev;
    uint64_t *ino;
};

FileSlot debug_slot(pal_log_files *f) {
    return {&f->debug, &f->debug_dev, &f->debug_ino};
}

FileSlot logfile_slot(pal_log_files *f) {
    return {&f->logfile, &f->logfile_dev, &f->logfile_ino};
}

// Zeroing device and inode makes the next identity check see a mismatch and reopen.
void slot_close(FileSlot s) {
    if (*s.stream != nullptr) {
        std::fclose(*s.stream);
        *s.stream = nullptr;
    }
    *s.dev = 0;
    *s.ino = 0;
}

// On failure the slot is untouched; the caller closes any earlier stream only after this succeeds.
bool slot_open(FileSlot s, const char *path, const char *mode) {
    FILE *f = std::fopen(path, mode);
    if (f == nullptr) {
        return false;
    }
    struct stat st {};
    if (fstat(fileno(f), &st) == 0) {
        *s.dev = st.st_dev;
        *s.ino = st.st_ino;
    }
    *s.stream = f;
    return true;
}

// The stream follows the path: after another daemon's rotation the path
// names a new file, and this writer moves over to it.
void slot_follow(FileSlot s, const char *path) {
    struct stat st {};
    // Nothing changes while the path still names the file the stream holds; a failed reopen keeps
    // writing to the old stream.
    if (stat(path, &st) == 0 && st.st_dev == *s.dev && st.st_ino == *s.ino) {
        return;
    }
    FILE *old = *s.stream;
    if (slot_open(s, path, "a+")) {
        std::fclose(old);
    }
}

// Rotation by renaming: a writer that still holds the old file appends to
// backup 0, so no daemon loses a line. Returns false when the record must
// not be written to this file.
bool size_check(FileSlot s, const char *path, int32_t limit, bool debug) {
    // One stat tells both whether the path still names our file and how
    // large it is.
    struct stat st {};
    // A missing path or a different file reopens the stream first; when the new stream cannot be
    // examined the record is written without a size check.
    if (stat(path, &st) < 0 || st.st_dev != *s.dev || st.st_ino != *s.ino) {
        FILE *old = *s.stream;
        if (slot_open(s, path, "a+")) {
            std::fclose(old);
        }
        if (fstat(fileno(*s.stream), &st) < 0) {
            return true;
        }
    }
    // Rotation starts only above (limit - 100) / 4 bytes: a limit of 1000100 allows 250000.
    if (st.st_size <= (limit - 100) / 4) {
        return true;
    }
    // This descriptor only carries the lock; a non-blocking lock held elsewhere skips rotation,
    // and the stream just follows the path.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Another daemon is rotating: the path is gone between its rename and
        // the new file. The record goes to the new file, never nowhere.
        slot_follow(s, path);
        return *s.stream != nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Another daemon may have rotated between our stat and our lock:
        // rotate only the file the path still names, and only when large.
        struct stat locked {};
        struct stat now {};
        if (fstat(fd, &locked) == 0 && stat(path, &now) == 0 && locked.st_ino == now.st_ino &&
            locked.st_dev == now.st_dev && now.st_size > (limit - 100) / 4) {
            // Moves the file to backup 0, then creates an empty file so the path exists at once
            // for every writer.
            pal_backup_log_file(path, PAL_LOG_BACKUPS);
            int nfd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
            if (nfd >= 0) {
                close(nfd);
            }
        }
        if (flock(fd, LOCK_UN) < 0) {
            int err = errno;
            slot_follow(s, path);
            if (*s.stream != nullptr) {
                if (!debug) {
                    std::fputs(std::strerror(err), *s.stream);
                }
                std::fputs(debug ? kUnlockFailDebug : kUnlockFailLogfile, *s.stream);
            }
        }
    }
    // After a rotation slot_follow moves this stream to the new file; the record is written only
    // when a stream remains.
    close(fd);
    slot_follow(s, path);
    return *s.stream != nullptr;
}

// Each record is flushed at once, so nothing stays buffered in this process when another writer
// rotates the file.
void write_stream(FILE *f, const char *line, size_t len) {
    std::fwrite(line, 1, len, f);
    std::fflush(f);
}

// Replacing a path first closes its stream and frees it, resetting the debug limit; a later
// failure leaves no file attached. The relative name is opened under the current directory but
// kept as given, and its highest backup name must fit PAL_LOG_PATH_MAX.
int set_file(zlog_handle *zl, const char *name, int32_t size, bool debug) {
    pal_assert_unit(kUnit, zl != nullptr && name != nullptr);
    char **path = debug ? &zl->debug_path : &zl->logfile_path;
    int32_t *limit = debug ? &zl->debug_size : &zl->logfile_size;
    pal_log_files *files = zl->files;
    if (*path != nullptr) {
        if (files != nullptr) {
            slot_close(debug ? debug_slot(files) : logfile_slot(files));
        }
        pal_mem_free(MTYPE_ZLOG_PATH, *path);
        *path = nullptr;
        if (debug) {
            *limit = 0;
        }
    }
    char full[kPathSize];
    char backup[kPathSize];
    if (!resolve_path(full, sizeof full, name)) {
        *limit = 0;
        return -1;
    }
    // Backups must be nameable within the path limit.
    if (std::strlen(name) > PAL_LOG_PATH_MAX ||
        !backup_name(backup, PAL_LOG_PATH_MAX + 1, name, PAL_LOG_BACKUPS)) {
        return -1;
    }
    if (files == nullptr) {
        return -1;
    }
    mkdirs(full);
    FileSlot s = debug ? debug_slot(files) : logfile_slot(files);
    if (!slot_open(s, full, "a+")) {
        return -1;
    }
    *path = mfh_strdup(MTYPE_ZLOG_PATH, name);
    *limit = size;
    return 0;
}

// A null name removes whatever path is set; a given name must equal the stored one exactly, else
// -1 and nothing changes.
int unset_file(zlog_handle *zl, const char *name, bool debug) {
    if (zl == nullptr) {
        return -1;
    }
    char **path = debug ? &zl->debug_path : &zl->logfile_path;
    if (*path == nullptr || (name != nullptr && std::strcmp(name, *path) != 0)) {
        return -1;
    }
    if (zl->files != nullptr) {
        slot_close(debug ? debug_slot(zl->files) : logfile_slot(zl->files));
    }
    pal_mem_free(MTYPE_ZLOG_PATH, *path);
    *path = nullptr;
    return 0;
}

}  // namespace

extern "C" {

// Only the low 8 bits count: -1 becomes 255, past ZLOG_DEBUG, and gives "".
const char *zlog_get_priority_str(int priority) {
    unsigned p = static_cast<unsigned>(priority) & 0xffu;
    return p <= ZLOG_DEBUG ? zlog_priority[p] : "";
}

// Any earlier syslog connection closes before reopening under the module's identity with LOG_USER;
// the returned record starts with no streams and the caller keeps it in the handle.
struct pal_log_files *pal_log_open(struct lib_globals *, struct zlog_handle *zl) {
    if (zl == nullptr) {
        return nullptr;
    }
    closelog();
    auto *files =
        static_cast<pal_log_files *>(mfh_calloc(MTYPE_PAL_LOG_FILES, sizeof(pal_log_files)));
    set_ident(modname_strl(static_cast<int>(zl->module)));
    openlog(syslog_ident, kSyslogOptions, LOG_USER);
    return files;
}

void pal_log_close(struct lib_globals *, struct zlog_handle *zl) {
    closelog();
    if (zl == nullptr || zl->files == nullptr) {
        return;
    }
    slot_close(debug_slot(zl->files));
    slot_close(logfile_slot(zl->files));
    pal_mem_free(MTYPE_PAL_LOG_FILES, zl->files);
    zl->files = nullptr;
}

int pal_log_set_file(struct zlog_handle *zl, const char *name, int32_t size) {
    return set_file(zl, name, size, true);
}

int pal_log_unset_file(struct zlog_handle *zl, const char *name) {
    return unset_file(zl, name, true);
}

int pal_syslog_set_file(struct zlog_handle *zl, const char *name, int32_t size) {
    return set_file(zl, name, size, false);
}

int pal_syslog_unset_file(struct zlog_handle *zl, const char *name) {
    return unset_file(zl, name, false);
}

// Only the debug file is reopened, with "w+", which empties it; with no path it stays closed and 0
// is returned.
int pal_log_rotate(struct zlog_handle *zl) {
    if (zl == nullptr || zl->files == nullptr) {
        return -1;
    }
    FileSlot s = debug_slot(zl->files);
    slot_close(s);
    if (zl->debug_path == nullptr) {
        return 0;
    }
    return slot_open(s, zl->debug_path, "w+") ? 0 : -1;
}

// Shifts backups downward from the highest: with n 3, .2 to .3, .1 to .2, .0 to .1, then the file
// to .0, an existing .3 being replaced. Only the last rename's result is returned.
int pal_backup_log_file(const char *path, int n) {
    char from[PAL_LOG_PATH_MAX + 1];
    char to[PAL_LOG_PATH_MAX + 1];
    int rc = 0;
    for (int i = n; i >= 1; i--) {
        if (!backup_name(from, sizeof from, path, i - 1) || !backup_name(to, sizeof to, path, i)) {
            return -1;
        }
        if (access(from, F_OK) == 0) {
            rc = rename(from, to);
        }
    }
    if (!backup_name(to, sizeof to, path, 0)) {
        return -1;
    }
    rc = rename(path, to);
    return rc;
}

// Copies a fixed facility name; buf must hold it, and the caller gives 16 bytes. Always 1.
int pal_log_check_remote_logging_enabled(char *buf) {
    std::strcpy(buf, PAL_LOG_REMOTE_FACILITY);
    return 1;
}

// The last matching name wins; the identity is taken from the globals' module only if none is set
// yet.
int pal_log_set_facility(struct lib_globals *lg, const char *name) {
    int facility = LOG_USER;
    for (const auto &f : kFacilities) {
        if (name != nullptr && std::strcmp(name, f.name) == 0) {
            facility = f.facility;
        }
    }
    if (syslog_ident[0] == '\0' && lg != nullptr) {
        set_ident(modname_strl(lg->module_id));
    }
    closelog();
    openlog(syslog_ident, kSyslogOptions, facility);
    return 0;
}

int pal_log_output(struct lib_globals *lg, struct zlog_handle *zl, const char *priority_name,
                   const char *module_name, const char *text) {
    // A null handle falls back to the globals' default; with neither, or with no text, -1 and
    // nothing written.
    if (zl == nullptr && lg != nullptr) {
        zl = lg->zlog_default;
    }
    if (zl == nullptr || text == nullptr) {
        return -1;
    }
    if (module_name == nullptr) {
        module_name = "";
    }
    int p = priority_number(priority_name);
    int level = lg != nullptr ? lg->log_level : LIB_LOG_LEVEL_DEFAULT;

    // Critical records reach syslog at any level. The facility is reapplied only when it differs
    // from the stored name, so the first record sets it.
    if ((zl->flags & ZLOG_FLAG_SYSLOG) && (p <= level || p == ZLOG_CRIT)) {
        char facility[16];
        pal_log_check_remote_logging_enabled(facility);
        if (zl->facility == nullptr || std::strcmp(zl->facility, facility) != 0) {
            pal_mem_free(MTYPE_ZLOG_FACILITY, zl->facility);
            zl->facility = mfh_strdup(MTYPE_ZLOG_FACILITY, facility);
            pal_log_set_facility(lg, facility);
        }
        syslog(p, " %s-%d%s", module_name, p, text);
    }

    char line[kLineSize];
    int len = -1;
    // The plain line is formatted on first need and reused for the console, standard error and
    // logfile.
    auto plain_line = [&]() {
        if (len < 0) {
            len = format_line(line, sizeof line, lg, module_name, p, text);
        }
        return static_cast<size_t>(len);
    };

    if ((zl->flags & ZLOG_FLAG_CONSOLE) && p <= static_cast<int>(zl->console_level) && p <= level) {
        write_console(line, plain_line());
    }
    // Standard error takes every priority, unlike the console, which needs both the handle's
    // console level and the global level.
    if (zl->flags & ZLOG_FLAG_STDERR) {
        write_stream(stderr, line, plain_line());
    }
    pal_log_files *files = zl->files;
    // The debug file takes only records at exactly ZLOG_DEBUG, in its own bracketed format.
    if ((zl->flags & ZLOG_FLAG_DEBUG_FILE) && p == ZLOG_DEBUG && files != nullptr &&
        files->debug != nullptr && zl->debug_path != nullptr) {
        if (size_check(debug_slot(files), zl->debug_path, zl->debug_size, true)) {
            char dline[kLineSize];
            int dlen = format_debug_line(dline, sizeof dline, module_name, text);
            write_stream(files->debug, dline, static_cast<size_t>(dlen));
        }
    }
    if (zl->logfile_on && p <= static_cast<int>(zl->logfile_level) && p <= level &&
        files != nullptr && files->logfile != nullptr && zl->logfile_path != nullptr) {
        if (size_check(logfile_slot(files), zl->logfile_path, zl->logfile_size, false)) {
            write_stream(files->logfile, line, plain_line());
        }
    }
    return 0;
}

int pal_log_start(struct lib_globals *) {
    return 0;
}

int pal_log_stop(void) {
    return 0;
}

// Drops the first three lines by copying the rest to path.trim and renaming it over the path; n
// below 4 is refused. A line longer than a piece is read in pieces and counts only at its newline,
// so it is skipped whole. On failure the temporary file is removed and the original stays.
int pal_log_file_trim_head(const char *path, int n) {
    if (path == nullptr || n < 4) {
        return -1;
    }
    char tmp[kPathSize];
    int tlen = zsnprintf(tmp, sizeof tmp, "%s.trim", path);
    if (tlen < 0 || static_cast<size_t>(tlen) >= sizeof tmp) {
        return -1;
    }
    FILE *in = std::fopen(path, "r");
    if (in == nullptr) {
        return -1;
    }
    FILE *out = std::fopen(tmp, "w");
    if (out == nullptr) {
        std::fclose(in);
        return -1;
    }
    char piece[512];
    int skipped = 0;
    while (std::fgets(piece, sizeof piece, in) != nullptr) {
        if (skipped < 3) {
            std::string_view v(piece);
            if (!v.empty() && v.back() == '\n') {
                skipped++;
            }
            continue;
        }
        std::fputs(piece, out);
    }
    std::fclose(in);
    bool ok = std::fclose(out) == 0;
    if (!ok || rename(tmp, path) < 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

}  // extern "C"
