/* Configuration-line vector: configuration owners append their text lines
 * with printf-style calls; a line may be built from several calls and ends
 * with a newline. */
#ifndef KORVI_LIB_CORE_CFG_VECT_H
#define KORVI_LIB_CORE_CFG_VECT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vector;

/* Formatted text beyond this many characters is cut off. */
#define CFG_VECT_TEXT_MAX 511

/* printf-like output: the command context's output function fits. */
typedef int (*cfg_vect_out_fn)(void *arg, const char *format, ...);

struct cfg_vect {
    struct vector *lines; /* each slot one line, memory type 689 */
    /* Length of the line still being built, 0 when none is open. Kept wide:
     * a line built from many pieces may pass 65535 characters. */
    size_t pending_len;
    uint32_t pending_index; /* slot of that line */
};

struct cfg_vect *cfg_vect_init(struct cfg_vect *vect);
void cfg_vect_add_cmd(struct cfg_vect *vect, const char *format, ...);
/* Adds text of any length as it is (no format), in pieces the vector keeps
 * whole, so a long name is never cut; the line still ends only with a "\n". */
void cfg_vect_add_text(struct cfg_vect *vect, const char *text);
void cfg_vect_out(struct cfg_vect *vect, cfg_vect_out_fn out, void *arg);
void cfg_vect_reset(struct cfg_vect *vect);
uint32_t cfg_vect_count(struct cfg_vect *vect);
void cfg_vect_del(struct cfg_vect *vect);
/* Frees the vector and the record but not the lines. */
void cfg_vect_free(struct cfg_vect *vect);

#ifdef __cplusplus
}

#include "lib/fmt/zprintf.h"

/* C++ callers get their literal formats checked while compiling, as with
 * zsnprintf; (cfg_vect_add_cmd)(...) skips the check. */
namespace cfg_vect_detail {

template <typename... A>
inline void checked_cfg_vect_add_cmd(struct cfg_vect *vect,
                                     zprintf_detail::checked_format<A...> format, A... args) {
    (::cfg_vect_add_cmd)(vect, format.str, args...);
}

}  // namespace cfg_vect_detail

#define cfg_vect_add_cmd(vect, ...) cfg_vect_detail::checked_cfg_vect_add_cmd(vect, __VA_ARGS__)

#endif /* __cplusplus */

#endif
