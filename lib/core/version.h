/* The library's version text. */
#ifndef KORVI_LIB_CORE_VERSION_H
#define KORVI_LIB_CORE_VERSION_H

#ifdef __cplusplus
extern "C" {
#endif

#define KORVI_VERSION_MAJOR "1"
#define KORVI_VERSION_MINOR "2"
#define KORVI_VERSION_PATCH "0"
/* Release suffix of this build; empty, "FCS" and "GA" print no suffix. */
#define KORVI_VERSION_RELEASE ""

/* Writes "major.minor.patch" (and ".release" for a release suffix of this
 * build) into buf of size bytes, cut to fit; returns buf. */
char *korvi_version(char *buf, int size);

/* The same text for a given release suffix. */
char *korvi_version_release(char *buf, int size, const char *release);

/* Stores an empty string when size is above 0; returns buf. */
char *version_extra_str(char *buf, int size);

/* Prints the program name and a newline to standard output. */
void print_version(const char *progname);

#ifdef __cplusplus
}
#endif

#endif
