/* quillory's ASPI-style host adapter library: the public interface.
 *
 * The library is a shared object (libquillory_aspi.so) that the program loads
 * at run time with dlopen and calls through two C entry points. Requests are
 * plain structs with named fields; every request begins with QA_Header.
 *
 * Adapters, in this order: one per Linux SCSI host that has a CD drive
 * (peripheral type 4 or 5) on a SCSI generic device, then one virtual adapter
 * whose targets are the virtual recorders (left out when the environment
 * variable QUILLORY_ASPI_VIRTUAL is "off").
 *
 * Completion: a request whose flags hold QA_SRB_EVENT_NOTIFY completes inside
 * QAspiSendCommand (the status is final when the call returns) and the
 * library calls post(request, postContext) once when it is done. Any other
 * execute request is started on the target's worker thread and the call
 * returns QA_SS_PENDING; its status field changes from QA_SS_PENDING to the
 * final status when the command ends (store with release order; readers use
 * QA_LoadStatus). An asynchronous request to a virtual recorder on which
 * nothing runs or waits is run on the sending thread instead: the send
 * returns its final status and post has been called there, before the send
 * returns (a send from that post routine takes the worker thread). One
 * command runs at a time per target; a second one waits for the first. Data-out bytes are copied when the command starts, data-in
 * bytes are written before the final status is stored.
 *
 * Further behaviour callers may rely on:
 * - Adapters are found once, on the first call. Every drive is at LUN 0 of
 *   its target. The library stays mapped after dlclose (worker threads may
 *   outlive an unload); its worker threads are waited for, bounded, at exit.
 * - No device at a target: QA_SC_GET_DEV_TYPE ends QA_SS_ERR; an execute
 *   request ends QA_SS_ERR with hostStatus QA_HASTAT_ERROR.
 * - A transfer longer than QA_MAX_TRANSFER or the device's own limit ends
 *   QA_SS_BUFFER_TO_BIG without reaching the device.
 * - timeoutSeconds 0 means 720 s. A synchronous send waits at most for its
 *   own timeout plus those of the commands before it plus 30 s; then it ends
 *   QA_SS_ERR with QA_HASTAT_TIMEOUT and the late command's data is dropped.
 * - post of an asynchronous request runs on the target's worker thread (or
 *   on the sending thread when the request completed inside the send); a
 *   synchronous send to the same target from the worker thread is refused
 *   (QA_SS_ERR). A request of either kind to an idle virtual recorder runs
 *   on the sending thread and has completed when the send returns.
 * - A request block sent again while its command is pending is refused with
 *   QA_SS_INVALID_SRB and left untouched.
 * - QA_SC_ABORT_SRB: a request still waiting is taken out and ends
 *   QA_SS_ABORTED (post is called) and the abort ends QA_SS_COMP; a running
 *   command cannot be stopped (SG has no abort) and runs to its end, the abort
 *   ends QA_SS_ERR; an unknown request gives QA_SS_INVALID_SRB.
 * - QA_SC_RESET_DEV completes inside the send: waiting requests of the
 *   target end QA_SS_ABORTED, then the device is reset (QA_SS_COMP, or
 *   QA_SS_ERR with hostStatus QA_HASTAT_ERROR and a text).
 */
#ifndef QUILLORY_ASPI_H
#define QUILLORY_ASPI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLORY_ASPI_LIBRARY "libquillory_aspi.so"
#define QUILLORY_ASPI_SUPPORT_SYMBOL "QAspiGetSupportInfo"
#define QUILLORY_ASPI_SEND_SYMBOL "QAspiSendCommand"

/* request commands */
#define QA_SC_HA_INQUIRY     0x00
#define QA_SC_GET_DEV_TYPE   0x01
#define QA_SC_EXEC_SCSI_CMD  0x02
#define QA_SC_ABORT_SRB      0x03
#define QA_SC_RESET_DEV      0x04

/* request status values */
#define QA_SS_PENDING        0x00
#define QA_SS_COMP           0x01
#define QA_SS_ABORTED        0x02
#define QA_SS_ERR            0x04
#define QA_SS_INVALID_HA     0x81
#define QA_SS_INVALID_SRB    0xE0
#define QA_SS_OLD_MANAGER    0xE1
#define QA_SS_ILLEGAL_MODE   0xE2
#define QA_SS_NO_ASPI        0xE3
#define QA_SS_ASPI_IS_BUSY   0xE5
#define QA_SS_BUFFER_TO_BIG  0xE6

/* execute flags */
#define QA_SRB_DIR_IN        0x08  /* data to the host */
#define QA_SRB_DIR_OUT       0x10  /* data to the device */
#define QA_SRB_EVENT_NOTIFY  0x40  /* synchronous: complete inside the send */

/* host status (QA_ExecSCSICmd.hostStatus) */
#define QA_HASTAT_OK         0x00
#define QA_HASTAT_TIMEOUT    0x09  /* the command did not end in time */
#define QA_HASTAT_ERROR      0x11  /* host adapter or driver failure */

/* largest transfer the library accepts for one command */
#define QA_MAX_TRANSFER      (310000u)

typedef void (*QA_PostProc)(void* request, void* context);

typedef struct QA_Header {
    uint8_t command;      /* QA_SC_... */
    uint8_t status;       /* QA_SS_..., written by the library */
    uint8_t hostAdapter;
    uint8_t flags;
} QA_Header;

typedef struct QA_HAInquiry {
    QA_Header h;
    uint8_t adapterCount;     /* out: number of adapters */
    uint8_t hostId;           /* out: the adapter's own target id */
    char managerId[16];       /* out: "quillory ASPI", blank padded */
    char identifier[16];      /* out: adapter identifier, blank padded (e.g. "atapi") */
    uint8_t unique[16];       /* out: unique[3] = maximum number of targets */
} QA_HAInquiry;

typedef struct QA_GetDevType {
    QA_Header h;
    uint8_t target;
    uint8_t lun;
    uint8_t deviceType;       /* out: peripheral device type 0..31 */
} QA_GetDevType;

typedef struct QA_ExecSCSICmd {
    QA_Header h;
    uint8_t target;
    uint8_t lun;
    uint8_t senseLength;      /* bytes of senseArea wanted, at most 32 */
    uint8_t cdbLength;        /* 6, 10, 12 or 16 */
    uint32_t bufferLength;
    uint8_t* buffer;
    uint8_t cdb[16];
    uint8_t hostStatus;       /* out: QA_HASTAT_... */
    uint8_t targetStatus;     /* out: SCSI status byte (0x02 check condition) */
    uint8_t senseArea[32];    /* out: sense data when targetStatus is 0x02 */
    uint32_t residual;        /* out: bytes not transferred */
    uint32_t timeoutSeconds;  /* 0: the library's default */
    QA_PostProc post;         /* called once on completion (may be null) */
    void* postContext;
} QA_ExecSCSICmd;

typedef struct QA_Abort {
    QA_Header h;
    void* request;            /* the QA_ExecSCSICmd to abort */
} QA_Abort;

typedef struct QA_ResetDev {
    QA_Header h;
    uint8_t target;
    uint8_t lun;
    uint8_t hostStatus;
    uint8_t targetStatus;
} QA_ResetDev;

/* Bits 8-15: status (QA_SS_COMP, or QA_SS_NO_ASPI when there is no adapter
 * at all); bits 0-7: number of host adapters. */
typedef uint32_t (*QA_GetSupportInfoFn)(void);
/* Returns the request's status after the call (QA_SS_PENDING for a started
 * asynchronous request). */
typedef uint32_t (*QA_SendCommandFn)(void* request);

uint32_t QAspiGetSupportInfo(void);
uint32_t QAspiSendCommand(void* request);

/* The text of the library's last failure (a device that cannot be opened,
 * a host adapter error, a transfer that is too big), for messages and logs.
 * The returned text stays valid on the calling thread until its next call. */
#define QUILLORY_ASPI_ERROR_TEXT_SYMBOL "QAspiLastErrorText"
typedef const char* (*QA_LastErrorTextFn)(void);
const char* QAspiLastErrorText(void);

/* What the user is to be told once, in German, one line each ('\n' after
 * each; empty when nothing): problems in the virtual recorders'
 * configuration file, and virtual recorders whose disc folder cannot be made
 * or is held by another program. A command refused by such a recorder also
 * leaves that reason as the library's last error text. The text stays valid
 * on the calling thread until its next call. */
#define QUILLORY_ASPI_NOTICES_SYMBOL "QAspiGetNotices"
typedef const char* (*QA_GetNoticesFn)(void);
const char* QAspiGetNotices(void);

static inline uint8_t QA_LoadStatus(const QA_Header* h) {
    return __atomic_load_n(&h->status, __ATOMIC_ACQUIRE);
}
static inline void QA_StoreStatus(QA_Header* h, uint8_t s) {
    __atomic_store_n(&h->status, s, __ATOMIC_RELEASE);
}

#ifdef __cplusplus
}
#endif

#endif
