// teskd: the log daemon of the suite.
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "lib/core/version.h"
#include "teskd/tesk.h"

namespace {

// getopt_long returns an entry's last field on a match, so each long option yields the same letter
// as its short form; the all-null entry ends the table.
const struct option kLongOptions[] = {
    {"daemon", no_argument, nullptr, 'd'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

// Never returns. A nonzero status prints only a hint on standard error, while zero prints the help
// on standard output; either way the process exits with status.
void tesk_usage(int status, const char *progname) {
    if (status != 0) {
        fprintf(stderr, "Try `%s --help' for more information.\n", progname);
    } else {
        printf(
            "Usage : %s [OPTION...]\nDaemon which manages TESK.\n\n"
            "-d, --daemon       Runs in daemon mode\n"
            "-v, --version      Print program version\n"
            "-h, --help         Display this help and exit\n\n"
            "Report bugs to %s\n",
            progname, TESK_SUPPORT_ADDRESS);
    }
    exit(status);
}

int main(int argc, char **argv) {
    // Files the daemon creates get no write bit for the group and no bits for others.
    umask(027);
    const char *slash = argc > 0 ? strrchr(argv[0], '/') : nullptr;
    const char *progname = slash != nullptr ? slash + 1 : (argc > 0 ? argv[0] : "teskd");
    int daemonize = 0;
    opterr = 0;  // the hint below is the whole message
    int opt;
    while ((opt = getopt_long(argc, argv, "dhv", kLongOptions, nullptr)) != -1) {
        switch (opt) {
            case 'd':
                daemonize = 1;
                break;
            case 'h':
                tesk_usage(0, progname);
                break;
            case 'v':
                print_version(progname);
                exit(0);
            // An unknown option comes back as '?' and ends the run with status 1.
            default:
                tesk_usage(1, progname);
                break;
        }
    }
    signal_init();
    return tesk_start(daemonize, 0, 0, progname);
}
