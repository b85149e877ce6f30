#include <dlfcn.h>

#include "base/atomic.h"
#include "backend/platform/pin_library.h"

namespace kemo::backend::platform {

void pinLibrary() {
    static int pinned = 0;
    if (base::loadAcquire(pinned) != 0) return;
    // The object this code was loaded from (the shared library, or the
    // program itself when the library is linked in, which is never unloaded
    // and which a load by its path does not find).
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&pinLibrary), &self) == 0 || self.dli_fname == nullptr) return;
    // NOLOAD: only the object already loaded is found; NODELETE: from now on
    // no dlclose unloads it. The flag stays when the extra handle goes.
    if (void* handle = dlopen(self.dli_fname, RTLD_NODELETE | RTLD_NOLOAD | RTLD_NOW)) {
        dlclose(handle);
        base::storeRelease(pinned, 1);
    }
}

}  // namespace kemo::backend::platform
