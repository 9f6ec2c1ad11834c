// Where the loader gets its imaging factory: the library creates the
// system's own; the fault tests link one that fails on demand.
#ifndef FILECAMERA_WIC_FACTORY_H
#define FILECAMERA_WIC_FACTORY_H

#include <wincodec.h>

// Called with COM initialised on the calling thread.
HRESULT NewImagingFactory(IWICImagingFactory** factory);

#endif
