/* A GPIB library that lacks most entry points, for the tests of a binding
   that must refuse it. */
__attribute__((visibility("default"))) int ibask(int ud, int option, int* value) {
    (void)ud;
    (void)option;
    if (value) *value = 0;
    return 0x100;
}
