// Network namespaces as tests look at them: by the inode of a namespace
// file, of a socket's namespace, and of a fib's handle.
#pragma once

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace test_netns {

// The handle of fib N's namespace.
inline std::string handle(int fib) {
    return "/var/run/netns/korvifib" + std::to_string(fib);
}

// The inode of a namespace file (a handle, /proc/self/ns/net); 0 when none.
inline ino_t inode(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The inode of the namespace a socket was made in; 0 when unknown.
inline ino_t of_socket(int s) {
    int ns = ioctl(s, SIOCGSKNS);
    if (ns < 0) {
        return 0;
    }
    struct stat st {};
    fstat(ns, &st);
    close(ns);
    return st.st_ino;
}

}  // namespace test_netns
