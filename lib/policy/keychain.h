/* Key chains of a virtual router. */
#ifndef KORVI_LIB_POLICY_KEYCHAIN_H
#define KORVI_LIB_POLICY_KEYCHAIN_H

#ifdef __cplusplus
extern "C" {
#endif

struct kva_vr;
struct list;

struct list *keychain_init(struct kva_vr *vr);
void keychain_finish(struct kva_vr *vr);

#ifdef __cplusplus
}
#endif

#endif
