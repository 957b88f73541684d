// Memory that the Firebird client library keeps to the end of the process (its character
// set converters, its authentication's big numbers) is the library's own, not a leak of
// the components: the leak checker of the sanitizer build leaves it out.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\n"
         "leak:libtommath.so\n";
}
