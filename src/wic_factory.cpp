#include "wic_factory.h"

// The first factory's class: every Windows since Vista has it, and it reads
// through every installed codec as the later one does.
HRESULT NewImagingFactory(IWICImagingFactory** factory) {
    return CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                            reinterpret_cast<void**>(factory));
}
