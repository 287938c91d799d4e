// Finding the programs a whole-process benchmark starts: the build tree it
// was built in, and a program opened ahead of time so that it still starts
// after a fresh /tmp (or anything else) is mounted over its directory.
#ifndef KORVI_BENCH_BENCH_PROGRAMS_H
#define KORVI_BENCH_BENCH_PROGRAMS_H

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace bench_programs {

// <build> for a benchmark at <build>/bench/<name>; "." when unknown.
inline std::string build_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    std::string exe(buf, static_cast<size_t>(n));
    std::string dir = exe.substr(0, exe.rfind('/'));
    return dir.substr(0, dir.rfind('/'));
}

// "/proc/self/fd/N" naming the opened program, or "" when it is not there.
inline std::string open_program(const std::string &path) {
    if (access(path.c_str(), X_OK) != 0) {
        return "";
    }
    int fd = open(path.c_str(), O_PATH);
    return fd < 0 ? "" : "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace bench_programs

#endif
