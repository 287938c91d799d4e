// Stand-in until the logging commands land: the installer installs nothing.
#include "lib/log/zlog_cli.h"

extern "C" int zlog_cli_init(struct cli_tree *) {
    return 0;
}
