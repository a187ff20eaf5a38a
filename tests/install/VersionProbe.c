/* Built against an installed prefix: prints the version the header set states,
 * "MAJOR.MINOR.PATCH STRING", and does not build when KVX_VERSION_AT_LEAST disagrees with it.
 *   version-probe */
#include <stdio.h>
#include <uKvxCoreLib/uKvxCoreLib.h>

#if !KVX_VERSION_AT_LEAST(KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH) ||    \
    KVX_VERSION_AT_LEAST(KVX_VERSION_MAJOR + 1, 0, 0) ||                                 \
    KVX_VERSION_AT_LEAST(KVX_VERSION_MAJOR, KVX_VERSION_MINOR + 1, 0) ||                 \
    KVX_VERSION_AT_LEAST(KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH + 1) || \
    !KVX_VERSION_AT_LEAST(KVX_VERSION_MAJOR - 1, 99, 99)
#error "KVX_VERSION_AT_LEAST disagrees with the version macros"
#endif

int main(void) {
  printf("%d.%d.%d %s\n", KVX_VERSION_MAJOR, KVX_VERSION_MINOR, KVX_VERSION_PATCH, KVX_VERSION_STRING);
  return 0;
}
