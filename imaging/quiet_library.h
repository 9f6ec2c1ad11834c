#ifndef IMAGING_QUIET_LIBRARY_H
#define IMAGING_QUIET_LIBRARY_H

namespace imaging {

// Makes the shared library holding `anyFunction` print nothing through
// vfprintf: its calls of the C library's checked vfprintf go to a function
// that writes nothing. Done once for the process; false when the library's
// calls could not be found (a static build, an unexpected layout).
bool QuietenLibraryOf(const void* anyFunction);

}  // namespace imaging

#endif
