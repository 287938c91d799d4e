// Arbitrary lines through the command parser (both walks, which must agree),
// '?' help at any terminal width, and completion. The first byte picks the
// tree (sorted or not), mode, privilege and width; the rest is the line.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "tests/fuzz/fuzz_target.h"

#include "lib/cli/cli_mode.h"
#include "lib/cli/cli_parse.h"
#include "lib/core/memory_types.h"
#include "lib/core/modbmap.h"
#include "lib/fmt/zprintf.h"
#include "pal/pal_memory.h"
#include "tests/cli/tree_fixture.h"

namespace {

// Output callback for help text: it formats into a 512-byte local that is then dropped, and
// returns the length zvsnprintf reports.
int sink(void *, const char *format, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, format);
    int n = zvsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return n;
}

// Sorted, as daemons run it, or in installation order.
cli_tree *make_tree(bool sorted) {
    modbmap_init_all();
    cli_tree *tree = cli_tree_new();
    cli_fixture::install(tree);
    cli_fixture::install_busy(tree);
    // Defaults go into modes 4 and 5, the only two modes the fuzz entry picks from, by bit 0 of
    // the control byte.
    cli_install_default(tree, 4);
    cli_install_default(tree, 5);
    if (sorted) {
        cli_sort(tree);
    }
    return tree;
}

// What one parse left in the tree, copied out so that the two walks can be compared after the
// tree's arguments are freed.
struct Outcome {
    int result;
    std::vector<std::string> args;
    std::vector<std::string> mod_args;
    long furthest;
};

Outcome parse(cli_tree *tree, int mode, uint8_t priv, const std::string &line, int indexed) {
    cli_parse_index_set(indexed);
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back('\0');
    Outcome o;
    o.result = cli_parse(tree, mode, priv, buf.data(), 1);
    o.args.assign(tree->argv, tree->argv + tree->argc);
    o.mod_args.assign(tree->mod_argv, tree->mod_argv + tree->mod_argc);
    // Each parse has its own buffer, so furthest is kept as an offset from its start to make the
    // two walks comparable; it is -1 when nothing was set.
    o.furthest = tree->furthest ? tree->furthest - buf.data() : -1;
    if (o.result == CLI_PARSE_SUCCESS && !(tree->leaf && tree->leaf->cel)) {
        std::abort();  // a complete command always has a record
    }
    // The trees are shared across inputs, so arguments and furthest are cleared for the next
    // parse.
    cli_free_arguments(tree);
    tree->furthest = nullptr;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static cli_tree *sorted = make_tree(true);
    static cli_tree *unsorted = make_tree(false);
    if (size < 1) {
        return 0;
    }
    uint8_t ctl = data[0];
    cli_tree *tree = (ctl & 0x80) ? unsorted : sorted;
    std::string line(reinterpret_cast<const char *>(data + 1), size - 1);
    // The parser sees a C string, so the line stops at its first NUL.
    line = line.substr(0, line.find('\0'));
    int mode = (ctl & 1) ? 5 : 4;
    auto priv = static_cast<uint8_t>((ctl & 2) ? 15 : 1);
    // Five bits times 4 minus 8 spans -8 to 116: control 0 gives -8, and 0x7c gives 31*4-8 = 116,
    // so zero and negative widths are tried too.
    int width = static_cast<int>((ctl >> 2) & 0x1f) * 4 - 8;

    Outcome a = parse(tree, mode, priv, line, 1);
    Outcome b = parse(tree, mode, priv, line, 0);
    // Empty lines and comments can disagree on furthest; nothing else may.
    if (a.result != b.result || a.args != b.args || a.mod_args != b.mod_args ||
        (a.result != CLI_PARSE_EMPTY_LINE && a.result != CLI_PARSE_COMMENT &&
         a.furthest != b.furthest)) {
        std::abort();
    }
    cli_ctx ctx{};
    ctx.out = sink;
    ctx.tree = tree;
    ctx.privilege = priv;
    ctx.mode = mode;
    cli_describe(&ctx, tree, mode, priv, line.c_str(), width);
    char **words = cli_complete(tree, mode, priv, line.c_str());
    // The completion list may be null; each word is freed, then the array.
    for (int i = 0; words && words[i]; i++) {
        pal_mem_free(MTYPE_CLI_COMPLETE, words[i]);
    }
    pal_mem_free(MTYPE_CLI_COMPLETE, words);
    return 0;
}
