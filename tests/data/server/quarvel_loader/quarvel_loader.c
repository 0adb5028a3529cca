/* A PHP extension that only registers itself as "quarvel_loader" with version 4.1.0, so the
 * server script tests can see a loaded loader the way the real one shows up. Built by
 * tests/server/loader_extension_test.php with the compiler and php-config alone. */
#include "php.h"

#define QUARVEL_LOADER_VERSION "4.1.0"

zend_module_entry quarvel_loader_module_entry = {
    STANDARD_MODULE_HEADER,
    "quarvel_loader",           /* name */
    NULL,                       /* functions */
    NULL,                       /* module start-up */
    NULL,                       /* module shutdown */
    NULL,                       /* request start-up */
    NULL,                       /* request shutdown */
    NULL,                       /* phpinfo() section */
    QUARVEL_LOADER_VERSION,     /* version */
    STANDARD_MODULE_PROPERTIES, /* the rest */
};

#ifdef COMPILE_DL_QUARVEL_LOADER
ZEND_GET_MODULE(quarvel_loader)
#endif
