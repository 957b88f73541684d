// The bytes of the heap in use now, in every arena and in blocks of their own, for tests
// that hold a structure's memory to a bound. A build with AddressSanitizer keeps its
// heap elsewhere: HeapIsMeasured() is false there and the tests skip.
#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KIT_HEAP_NOT_MEASURED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIT_HEAP_NOT_MEASURED 1
#endif
#endif

inline bool HeapIsMeasured() {
#ifdef KIT_HEAP_NOT_MEASURED
  return false;
#else
  return true;
#endif
}

inline std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}
