// Size-limited log files. Rotation renames the file to its backup, which
// replaces the older backup in one step and never copies or truncates, so no
// line that was written is lost.
#include "teskd/pal_tesk.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "lib/core/memory.h"
#include "pal/pal_memory.h"

namespace {

constexpr mode_t kDirMode = 0750;
constexpr const char *kBackupSuffix = ".1";
// Close-on-exec: nothing the daemon starts inherits its files.
constexpr const char *kOpenMode = "ae";
// A line and its newline leave in one write from here; longer lines (not
// made by the daemon) take two.
constexpr size_t kLineRoom = 8192;

int make_parents(const char *path) {
    size_t len = strlen(path);
    char *dir = static_cast<char *>(mfh_malloc(MTYPE_PAL_TESK_STR, len + 1));
    memcpy(dir, path, len + 1);
    int ret = 0;
    for (size_t i = 1; i < len; i++) {
        if (dir[i] != '/') {
            continue;
        }
        dir[i] = '\0';
        if (mkdir(dir, kDirMode) != 0 && errno != EEXIST) {
            ret = -1;
        }
        dir[i] = '/';
        if (ret != 0) {
            break;
        }
    }
    pal_mem_free(MTYPE_PAL_TESK_STR, dir);
    return ret;
}

FILE *open_stream(const char *path, uint32_t *size) {
    FILE *fp = fopen(path, kOpenMode);
    if (fp == nullptr) {
        return nullptr;
    }
    struct stat st {};
    *size = fstat(fileno(fp), &st) == 0 ? static_cast<uint32_t>(st.st_size) : 0;
    return fp;
}

// Appends all of buf, retrying short writes and interruptions.
bool write_all(int fd, const char *buf, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, buf, n);
        if (w < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        buf += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

int pal_tesk_open_file(struct pal_tesk_file *file, const char *path, uint32_t limit) {
    if (file == nullptr || path == nullptr || make_parents(path) != 0) {
        return -1;
    }
    uint32_t size = 0;
    FILE *fp = open_stream(path, &size);
    if (fp == nullptr) {
        return -1;
    }
    file->fp = fp;
    file->path = mfh_strdup(MTYPE_PAL_TESK_STR, path);
    file->limit = limit;
    file->size = size;
    file->drops = 0;
    file->unflushed = 0;
    return 0;
}

int pal_tesk_close_file(struct pal_tesk_file *file) {
    if (file == nullptr) {
        return 0;
    }
    if (file->fp != nullptr) {
        fclose(file->fp);
        file->fp = nullptr;
    }
    file->unflushed = 0;
    pal_mem_free(MTYPE_PAL_TESK_STR, file->path);
    file->path = nullptr;
    pal_mem_free(MTYPE_PAL_TESK_STR, file->name);
    file->name = nullptr;
    return 0;
}

int pal_tesk_shift_files(struct pal_tesk_file *file) {
    if (file == nullptr || file->path == nullptr) {
        return 0;
    }
    if (file->fp != nullptr) {
        fclose(file->fp);
        file->fp = nullptr;
    }
    file->unflushed = 0;
    size_t len = strlen(file->path);
    size_t blen = len + strlen(kBackupSuffix) + 1;
    char *backup = static_cast<char *>(mfh_malloc(MTYPE_PAL_TESK_STR, blen));
    memcpy(backup, file->path, len);
    memcpy(backup + len, kBackupSuffix, strlen(kBackupSuffix) + 1);
    rename(file->path, backup);
    pal_mem_free(MTYPE_PAL_TESK_STR, backup);
    uint32_t size = 0;
    file->fp = open_stream(file->path, &size);
    file->size = size;
    return 0;
}

int pal_tesk_write_file(struct pal_tesk_file *file, const char *text, uint32_t n) {
    if (file == nullptr || file->path == nullptr) {
        return 0;
    }
    if (file->fp == nullptr) {
        // The reopen after a rotation failed: try again, count the loss.
        uint32_t size = 0;
        file->fp = open_stream(file->path, &size);
        file->size = size;
        if (file->fp == nullptr) {
            file->drops++;
            return 0;
        }
    }
    // Every line reaches the file before the next is handled: a daemon that
    // ends abruptly loses nothing it took. The stream's buffer stays empty.
    int fd = fileno(file->fp);
    bool ok;
    if (n < kLineRoom) {
        char line[kLineRoom];
        memcpy(line, text, n);
        line[n] = '\n';
        ok = write_all(fd, line, n + 1);
    } else {
        ok = write_all(fd, text, n) && write_all(fd, "\n", 1);
    }
    if (!ok) {
        file->drops++;
        return 0;
    }
    file->size += n;
    if (file->size >= file->limit) {
        pal_tesk_shift_files(file);
    }
    return 0;
}

int pal_tesk_flush_file(struct pal_tesk_file *file) {
    if (file == nullptr || file->fp == nullptr || file->unflushed == 0) {
        return 0;
    }
    fflush(file->fp);
    file->unflushed = 0;
    return 0;
}
