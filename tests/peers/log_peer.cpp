// A module that logs: builds the library context, takes a virtual router as
// its current one and logs each text with zlog_info, which sends it to the
// log daemon's collector like any module of the suite does.
//   log_peer [-m MODULE] [-v VR] [TEXT...]
// MODULE is the module number (default 44), VR the virtual-router number
// (default 0). Without TEXT it logs each line of standard input. Exits 1
// when no collector took the connection.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "lib/core/lib.h"
#include "lib/core/message.h"
#include "lib/core/vr.h"
#include "lib/ctx/lib_ctx.h"
#include "lib/ctx/vr_ctx.h"
#include "lib/log/tesk_client.h"
#include "lib/log/zlog.h"

namespace {

constexpr int kDefaultModule = 44;

}  // namespace

int main(int argc, char **argv) {
    int module = kDefaultModule;
    unsigned long vr_id = 0;
    int opt;
    while ((opt = getopt(argc, argv, "m:v:")) != -1) {
        switch (opt) {
            case 'm':
                module = std::atoi(optarg);
                break;
            case 'v':
                vr_id = std::strtoul(optarg, nullptr, 10);
                break;
            default:
                std::fprintf(stderr, "usage: %s [-m MODULE] [-v VR] [TEXT...]\n", argv[0]);
                return 2;
        }
    }
    lib_globals *lg = lib_create("log_peer");
    if (lg == nullptr || lib_start(lg) != 0) {
        return 1;
    }
    lg->module_id = module;
    // Connects to the collector and registers.
    lg->zlog = openzlog(lg, 0, static_cast<uint32_t>(module), 1);
    if (lg->zlog == nullptr) {
        return 1;
    }
    // Only the collector: no console, no syslog.
    lg->zlog->flags = 0;
    kva_vr *vr = kva_vr_get_by_id(lg, static_cast<uint32_t>(vr_id));
    if (vr == nullptr) {
        return 1;
    }
    lg->vr_current = vr;
    if (lg->tesk_client == nullptr || lg->tesk_client->ep->fd < 0) {
        std::fprintf(stderr, "log_peer: no collector at %s\n", TESK_SERVER_PATH);
        return 1;
    }
    if (optind < argc) {
        for (int i = optind; i < argc; i++) {
            zlog_info(lg, "%s", argv[i]);
        }
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
            zlog_info(lg, "%s", line.c_str());
        }
    }
    lib_stop(lg);
    return 0;
}
