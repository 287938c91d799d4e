// Reports how it was started, for the process-service tests: writes to the
// file named by argv[1] its pid and session, working directory, umask, open
// descriptors and where 0, 1 and 2 lead. With argv[2] it also writes that
// text to its standard output.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2) {
        return 2;
    }
    std::string out = std::to_string(getpid()) + " " + std::to_string(getsid(0)) + "\n";
    char cwd[PATH_MAX] = "?";
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        cwd[0] = '?';
    }
    out += std::string(cwd) + "\n";
    mode_t mask = umask(0);
    umask(mask);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%03o", static_cast<unsigned>(mask));
    out += std::string(octal) + "\n";
    DIR *d = opendir("/proc/self/fd");
    std::string fds;
    for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) {
            continue;
        }
        fds += fds.empty() ? "" : " ";
        fds += e->d_name;
    }
    if (d != nullptr) {
        closedir(d);
    }
    out += fds + "\n";
    for (int fd = 0; fd < 3; fd++) {
        char link[64], target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        out += n < 0 ? std::string("-") : std::string(target, static_cast<size_t>(n));
        out += "\n";
    }
    if (argc > 2) {
        std::printf("%s", argv[2]);
        std::fflush(stdout);
    }
    std::string tmp = std::string(argv[1]) + ".part";
    FILE *f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) {
        return 1;
    }
    std::fputs(out.c_str(), f);
    std::fclose(f);
    // Appears whole or not at all.
    return std::rename(tmp.c_str(), argv[1]) == 0 ? 0 : 1;
}
