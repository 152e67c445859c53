/* The C-callable entry set of libvexplat for separately loaded libraries
 * (the acquisition module): semaphores and events of the process-wide handle
 * table. A handle received from the system may be released, waited on,
 * duplicated and closed here; the table is the same one the system uses.
 *
 * Status results are 0 on success, else a code of platform/sync/handle.h
 * (6 not open / wrong kind, 87 bad parameter, 298 beyond the maximum).
 * Wait results are those of platform/sync/wait.h (0 + index, 0x102 timeout,
 * 0xFFFFFFFF failure); a timeout of 0xFFFFFFFF waits without limit. */
#ifndef VEXPLAT_C_H
#define VEXPLAT_C_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t vexplat_handle;

/* Unnamed semaphore; 0 on failure. */
vexplat_handle vexplat_semaphore_create(int32_t initial, int32_t maximum);
/* previous may be null. */
uint32_t vexplat_semaphore_release(vexplat_handle semaphore, int32_t count, int32_t* previous);
uint32_t vexplat_semaphore_wait(vexplat_handle semaphore, uint32_t timeout_ms);
/* A second handle to the same semaphore; 0 when the handle is not an open semaphore. */
vexplat_handle vexplat_semaphore_duplicate(vexplat_handle semaphore);
uint32_t vexplat_semaphore_close(vexplat_handle semaphore);

/* Unnamed event; 0 on failure. */
vexplat_handle vexplat_event_create(int manual_reset, int initially_signalled);
uint32_t vexplat_event_set(vexplat_handle event);
uint32_t vexplat_event_reset(vexplat_handle event);
uint32_t vexplat_event_wait(vexplat_handle event, uint32_t timeout_ms);
vexplat_handle vexplat_event_duplicate(vexplat_handle event);
uint32_t vexplat_event_close(vexplat_handle event);

/* Any of several handles (semaphores, events, mutexes, threads). */
uint32_t vexplat_wait_any(const vexplat_handle* handles, uint32_t count, uint32_t timeout_ms);

#ifdef __cplusplus
}
#endif

#endif /* VEXPLAT_C_H */
