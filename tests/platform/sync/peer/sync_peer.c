/* A stand-in for the acquisition module: a separately built shared library
 * that reaches the system's handles only through the C entry set. */
#include "platform/sync/vexplat_c.h"

/* Duplicates the given semaphore handle, releases the duplicate count times
 * and closes it, as the module does with a semaphore handed to it. */
uint32_t sync_peer_release_through_duplicate(vexplat_handle given, int32_t count,
                                             int32_t* previous) {
    vexplat_handle mine = vexplat_semaphore_duplicate(given);
    if (mine == 0) return 6;
    uint32_t released = vexplat_semaphore_release(mine, count, previous);
    uint32_t closed = vexplat_semaphore_close(mine);
    return released != 0 ? released : closed;
}

/* A semaphore of the module's own, handed out for the system to duplicate. */
static vexplat_handle g_own;

vexplat_handle sync_peer_own_semaphore(void) {
    if (g_own == 0) g_own = vexplat_semaphore_create(0, 4);
    return g_own;
}

uint32_t sync_peer_release_own(void) { return vexplat_semaphore_release(g_own, 1, 0); }

uint32_t sync_peer_close_own(void) {
    uint32_t rc = vexplat_semaphore_close(g_own);
    g_own = 0;
    return rc;
}

/* The kind checks of the entry set: an event is not a semaphore. */
int sync_peer_rejects_event_as_semaphore(vexplat_handle event) {
    return vexplat_semaphore_duplicate(event) == 0 &&
           vexplat_semaphore_release(event, 1, 0) == 6 && vexplat_semaphore_close(event) == 6 &&
           vexplat_semaphore_wait(event, 0) == 0xFFFFFFFFu;
}

/* Sets an event through a duplicate. */
uint32_t sync_peer_set_event(vexplat_handle event) {
    vexplat_handle mine = vexplat_event_duplicate(event);
    if (mine == 0) return 6;
    uint32_t rc = vexplat_event_set(mine);
    vexplat_event_close(mine);
    return rc;
}
