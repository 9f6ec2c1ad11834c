// filecamera.h as a C++ host takes it, every warning an error. Built, not
// run: the C form's twin is c_host.c.
#include "filecamera.h"

static_assert(sizeof(TCameraAbstract) == sizeof(void*), "a camera is its table pointer and nothing else");
