/* Password hashing through the system's crypt(3). */
#ifndef KORVI_PAL_CRYPT_H
#define KORVI_PAL_CRYPT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Room the caller gives pal_crypt's result (the host record's buffers). */
#define PAL_CRYPT_OUT_SIZE 256

/* Hashes key with salt (a crypt setting: two characters for the traditional
 * algorithm, "$1$", "$5$", "$6$" ... for the others) and copies the result,
 * without terminator, into out, which the caller supplies zero-filled with
 * PAL_CRYPT_OUT_SIZE bytes. When hashing fails out stays unchanged. Returns
 * out. */
char *pal_crypt(const char *key, const char *salt, char *out);

#ifdef __cplusplus
}
#endif

#endif
