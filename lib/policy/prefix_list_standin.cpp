// Stand-in until prefix lists land: no lists to delete.
#include "lib/policy/prefix_list.h"

int prefix_list_finish(struct kva_vr *) {
    return 1;
}
