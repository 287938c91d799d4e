// Size-limited log files. Rotation renames the file to its backup, which
// replaces the older backup in one step and never copies or truncates, so no
// line that was written is lost.
#include "teskd/pal_tesk.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>

#include "lib/core/memory.h"
#include "pal/pal_memory.h"

namespace {

constexpr mode_t kDirMode = 0750;
constexpr const char *kBackupSuffix = ".1";
// Close-on-exec: nothing the daemon starts inherits its files.
constexpr const char *kOpenMode = "ae";
// Lines gather here between flushes: one write carries many.
constexpr size_t kStreamBuffer = 64 * 1024;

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
    fwrite(text, 1, n, file->fp);
    fputc('\n', file->fp);
    file->unflushed++;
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
