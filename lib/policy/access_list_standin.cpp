// Stand-in until access lists land: no lists to delete.
#include "lib/policy/access_list.h"

void access_list_finish(struct kva_vr *) {}
