// Size-limited log files. Rotation renames the file to its backup, which
// replaces the older backup in one step and never copies or truncates, so no
// line that was written is lost.
#include "teskd/pal_tesk.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "lib/core/memory.h"
#include "pal/pal_memory.h"

namespace {

constexpr mode_t kDirMode = 0750;
constexpr const char *kBackupSuffix = ".1";
// Close-on-exec: nothing the daemon starts inherits its files.
constexpr const char *kOpenMode = "ae";

int make_parents(const char *path) {
    size_t len = strlen(path);
    char *dir = static_cast<char *>(mfh_malloc(MTYPE_PAL_TESK_STR, len + 1));
    memcpy(dir, path, len + 1);
    int ret = 0;
    int err = 0;
    for (size_t i = 1; i < len; i++) {
        if (dir[i] != '/') {
            continue;
        }
        dir[i] = '\0';
        if (mkdir(dir, kDirMode) != 0 && errno != EEXIST) {
            ret = -1;
            err = errno;
        }
        dir[i] = '/';
        if (ret != 0) {
            break;
        }
    }
    pal_mem_free(MTYPE_PAL_TESK_STR, dir);
    errno = err != 0 ? err : errno;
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

// Appends buf, whole lines each ending in "\n", in one write (more only
// while the disk keeps taking bytes). When it takes only part, the file is
// cut back to the end of the last whole line, so no line stays torn and the
// next write never glues onto a fragment. Returns the bytes that stay.
size_t append_whole_lines(int fd, const char *buf, size_t n) {
    off_t start = lseek(fd, 0, SEEK_END);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, buf + done, n - done);
        if (w < 0 && errno == EINTR) {
            continue;
        }
        if (w <= 0) {
            break;
        }
        done += static_cast<size_t>(w);
    }
    if (done == n) {
        return n;
    }
    const void *last = done > 0 ? memrchr(buf, '\n', done) : nullptr;
    size_t keep =
        last != nullptr ? static_cast<size_t>(static_cast<const char *>(last) - buf) + 1 : 0;
    if (start >= 0 && keep < done) {
        int ignored = ftruncate(fd, start + static_cast<off_t>(keep));
        (void)ignored;
    }
    return keep;
}

uint32_t count_lines(const char *buf, size_t n) {
    uint32_t lines = 0;
    for (const char *p = buf, *end = buf + n;
         (p = static_cast<const char *>(memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr;
         p++) {
        lines++;
    }
    return lines;
}

void drop_queue(pal_tesk_file *file) {
    file->pend_len = 0;
    file->pend_size = 0;
    file->unflushed = 0;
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
    drop_queue(file);
    return 0;
}

int pal_tesk_close_file(struct pal_tesk_file *file) {
    if (file == nullptr) {
        return 0;
    }
    pal_tesk_flush_file(file);
    if (file->fp != nullptr) {
        fclose(file->fp);
        file->fp = nullptr;
    }
    pal_mem_free(MTYPE_PAL_TESK_STR, file->pend);
    file->pend = nullptr;
    file->pend_cap = 0;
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
    // Lines taken before the rotation belong to the old generation.
    pal_tesk_flush_file(file);
    if (file->fp != nullptr) {
        fclose(file->fp);
        file->fp = nullptr;
    }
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
    pal_tesk_queue_line(file, text, n);
    return pal_tesk_flush_file(file);
}

int pal_tesk_queue_line(struct pal_tesk_file *file, const char *text, uint32_t n) {
    if (file == nullptr || file->path == nullptr) {
        return 0;
    }
    int was_empty = file->pend_len == 0 ? 1 : 0;
    uint32_t need = file->pend_len + n + 1;
    if (need > file->pend_cap) {
        uint32_t cap = file->pend_cap * 2 > need ? file->pend_cap * 2 : need;
        file->pend = static_cast<char *>(mfh_realloc(MTYPE_PAL_TESK_STR, file->pend, cap));
        file->pend_cap = cap;
    }
    memcpy(file->pend + file->pend_len, text, n);
    file->pend[file->pend_len + n] = '\n';
    file->pend_len = need;
    file->pend_size += n;
    file->unflushed++;
    // The line that reaches the limit closes this generation.
    if (file->size + file->pend_size >= file->limit) {
        pal_tesk_flush_file(file);
        return 0;
    }
    return was_empty;
}

int pal_tesk_flush_file(struct pal_tesk_file *file) {
    if (file == nullptr || file->pend_len == 0) {
        return 0;
    }
    if (file->fp == nullptr && file->path != nullptr) {
        // The reopen after a rotation failed: try again.
        uint32_t size = 0;
        file->fp = open_stream(file->path, &size);
        file->size = size;
    }
    if (file->fp == nullptr) {
        file->drops += file->unflushed;
        drop_queue(file);
        return 0;
    }
    size_t keep = append_whole_lines(fileno(file->fp), file->pend, file->pend_len);
    if (keep == file->pend_len) {
        file->size += file->pend_size;
    } else {
        // Each line counts its length without the newline.
        uint32_t lines = count_lines(file->pend, keep);
        file->size += static_cast<uint32_t>(keep) - lines;
        file->drops += file->unflushed - lines;
    }
    drop_queue(file);
    if (file->size >= file->limit) {
        pal_tesk_shift_files(file);
    }
    return 0;
}

int tesk_path_has_dotdot(const char *name) {
    std::string_view p(name);
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string_view::npos) {
            end = p.size();
        }
        if (p.substr(pos, end - pos) == "..") {
            return 1;
        }
        pos = end + 1;
    }
    return 0;
}
