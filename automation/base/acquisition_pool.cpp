/*
 * Sizes the process-wide pixel root pool once, from the INI string read by
 * parseAcquisitionPoolSize, and gives that same pool to each FIFO's properties.
 */
#include "automation/base/acquisition_pool.h"

#include <mutex>
#include <new>

#include "acq/fifo/acq_fifo.h"
#include "automation/base/com_error.h"
#include "platform/profile/profile.h"
#include "automation/base/ini_settings.h"
#include "std/pelbuf/pel_root_pool.h"

namespace vexauto {

namespace {
std::mutex poolLock;
bool poolMade = false;
} // namespace

void ensureAcquisitionPool() {
    std::lock_guard g(poolLock);
    // poolMade is set only after success, so after a throw the next call reads and parses the INI
    // value and tries again.
    if (poolMade) return;
    const std::u16string text = plat::getProfileString(kPoolSection, kPoolKey, u"16MB", 40, kIniFile);
    const int32_t bytes = parseAcquisitionPoolSize(text);
    bool made = false;
    try {
        // A null handle, bad_alloc or a library exception all count as failure.
        made = !cfDefaultPelRootPool(bytes).isNull();
    } catch (const std::bad_alloc&) {
        made = false;
    } catch (const ccException&) {
        made = false;
    }
    if (!made) throw ccCOMError(plat::com::E_FAIL, rc::MsgBadIniValue, kPoolSection, kPoolKey, text);
    poolMade = true;
}

void useAcquisitionPool(ccAcqFifo& fifo) { fifo.props().setPelRootPool(cfDefaultPelRootPool()); }

} // namespace vexauto
