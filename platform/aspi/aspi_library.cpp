// Request handling of the ASPI-style library: validation, per-target worker
// threads, synchronous waits, abort, reset and the mapping of a finished
// command onto the caller's request block.
#include "aspi_internal.h"
#include "platform/common/system_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <system_error>
#include <memory>
#include <thread>

namespace qaspi {

void ErrorLog::Set(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
}

std::string ErrorLog::Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

namespace {

// Copies text into a blank-padded field of n characters (no terminator).
void PadField(char* field, std::size_t n, const std::string& text) {
    std::memset(field, ' ', n);
    std::memcpy(field, text.data(), std::min(n, text.size()));
}

bool GoodTargetStatus(std::uint8_t status) {
    return status == 0x00 || status == 0x04;  // GOOD, CONDITION MET
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

}  // namespace

// One execute request on its way through a target.
struct Library::Job {
    enum class State { Queued, Running, Done, Abandoned };

    QA_ExecSCSICmd* request = nullptr;
    bool sync = false;
    std::uint8_t* callerBuffer = nullptr;
    std::uint8_t senseWanted = 0;
    QA_PostProc post = nullptr;
    void* postContext = nullptr;
    std::unique_ptr<std::uint8_t[]> buffer;  // the command's own copy of the data
    Command command;
    // Guarded by the device's mutex.
    State state = State::Queued;
    bool aborted = false;
};

struct Library::Device {
    std::shared_ptr<Target> target;
    std::shared_ptr<ErrorLog> errors;
    int adapter = 0;
    int id = 0;
    int lun = 0;

    std::mutex mutex;
    std::condition_variable wake;      // the worker: work or stop
    std::condition_variable finished;  // a job ended / the worker exited
    std::deque<std::shared_ptr<Job>> queue;
    std::shared_ptr<Job> running;
    bool started = false;
    bool stop = false;
    bool exited = false;
    std::thread worker;
    std::thread::id workerId;
};

struct Library::AdapterState {
    AdapterSpec spec;
    std::vector<std::shared_ptr<Device>> devices;
};

namespace {

using Job = Library::Job;
using Device = Library::Device;

std::uint8_t FinalStatus(const Job& job) {
    if (job.aborted)
        return QA_SS_ABORTED;
    if (job.command.hostStatus != QA_HASTAT_OK || !GoodTargetStatus(job.command.targetStatus))
        return QA_SS_ERR;
    return QA_SS_COMP;
}

// Stores the final status of r, then calls post (taken from the block
// before, when it came from there: from the store on the caller may free or
// reuse it).
std::uint8_t Publish(QA_ExecSCSICmd& r, std::uint8_t status, QA_PostProc post, void* context) {
    QA_StoreStatus(&r.h, status);
    if (post)
        post(&r, context);
    return status;
}

// Writes the outcome into the caller's block. Never reads the block after the
// final status is stored: from then on the caller may free or reuse it.
std::uint8_t Deliver(Job& job) {
    QA_ExecSCSICmd& r = *job.request;
    Command& c = job.command;
    std::uint8_t status = FinalStatus(job);
    std::uint32_t residual = std::min(c.residual, c.length);
    if (job.aborted || c.hostStatus != QA_HASTAT_OK)
        residual = c.length;  // nothing reliable arrived
    if (c.direction == Direction::In && residual < c.length && job.callerBuffer)
        std::memcpy(job.callerBuffer, job.buffer.get(), c.length - residual);
    r.hostStatus = job.aborted ? QA_HASTAT_OK : c.hostStatus;
    r.targetStatus = job.aborted ? 0 : c.targetStatus;
    std::size_t wanted = std::min<std::size_t>(job.senseWanted, sizeof r.senseArea);
    std::memset(r.senseArea, 0, wanted);
    if (!job.aborted) {
        std::size_t n = std::min<std::size_t>(wanted, std::clamp(c.senseLength, 0, 32));
        std::memcpy(r.senseArea, c.sense, n);
    }
    r.residual = residual;
    return Publish(r, status, job.post, job.postContext);
}

// Ends a request that never reached a target.
std::uint8_t Refuse(QA_ExecSCSICmd& r, std::uint8_t status, std::uint8_t hostStatus) {
    r.hostStatus = hostStatus;
    r.targetStatus = 0;
    r.residual = r.bufferLength;
    return Publish(r, status, r.post, r.postContext);
}

// Marks job as the device's running command and takes its data-out (called
// with the device's lock held). The caller's buffer is valid until then: a
// synchronous sender is still waiting, an asynchronous caller keeps it until
// the final status.
void StartJob(Device& d, const std::shared_ptr<Job>& job) {
    d.running = job;
    job->state = Job::State::Running;
    if (job->command.direction == Direction::Out && job->command.length && job->buffer)
        std::memcpy(job->buffer.get(), job->callerBuffer, job->command.length);
}

// Runs the started job's command on the target (the device's lock not held).
void RunJob(Device& d, Job& job) {
    d.target->Execute(job.command);
    if (job.command.hostStatus != QA_HASTAT_OK) {
        std::string text = job.command.errorText;
        if (text.empty())
            text = Format("%s: command %02x failed in the host adapter", d.target->Describe().c_str(),
                          job.command.cdb[0]);
        d.errors->Set(text);
    } else if (!job.command.errorText.empty()) {
        d.errors->Set(job.command.errorText);  // why the device refused
    }
}

// Ends the running job (called with the device's lock held); true when its
// result is to be delivered by the caller, false when a synchronous sender
// takes it (or gave up on it).
bool EndJob(Device& d, Job& job) {
    d.running.reset();
    bool deliver = job.state == Job::State::Running && !job.sync;
    if (job.state == Job::State::Running)
        job.state = Job::State::Done;
    d.finished.notify_all();
    if (!d.queue.empty())
        d.wake.notify_one();  // a request that came while a sender ran its own
    return deliver;
}

// Set while this thread delivers a command it ran itself: a send from that
// completion routine goes to the worker, so a chain of requests never nests.
// The library is loaded at run time; a flag in the static TLS block keeps
// every caller's thread from getting a dynamic TLS block just for it (leak
// checkers stumble over those).
__attribute__((tls_model("initial-exec"))) thread_local bool t_deliveringInline = false;

void WorkerLoop(const std::shared_ptr<Device>& self) {
    Device& d = *self;
    std::unique_lock<std::mutex> lock(d.mutex);
    for (;;) {
        // A command a sender runs on its own thread keeps the device busy.
        d.wake.wait(lock, [&] { return (d.stop && d.queue.empty()) || (!d.queue.empty() && !d.running); });
        if (d.queue.empty())
            break;
        std::shared_ptr<Job> job = d.queue.front();
        d.queue.pop_front();
        StartJob(d, job);
        lock.unlock();
        RunJob(d, *job);
        lock.lock();
        if (EndJob(d, *job)) {
            lock.unlock();
            Deliver(*job);
            lock.lock();
        }
    }
    d.exited = true;
    d.finished.notify_all();
}

// Takes every queued job off the device and ends it as aborted. Synchronous
// ones are handed back to their senders, asynchronous ones delivered here.
void AbortQueued(Device& d, std::unique_lock<std::mutex>& lock) {
    std::deque<std::shared_ptr<Job>> taken;
    taken.swap(d.queue);
    std::vector<std::shared_ptr<Job>> deliver;
    for (auto& job : taken) {
        job->aborted = true;
        job->state = Job::State::Done;
        if (!job->sync)
            deliver.push_back(job);
    }
    d.finished.notify_all();
    lock.unlock();
    for (auto& job : deliver)
        Deliver(*job);
    lock.lock();
}

}  // namespace

Library::Library(std::vector<AdapterSpec> adapters, Options options)
    : options_(options), errors_(std::make_shared<ErrorLog>()) {
    int index = 0;
    for (auto& spec : adapters) {
        if (index >= 255)
            break;  // the adapter count is one byte
        auto state = std::make_unique<AdapterState>();
        for (const auto& t : spec.targets) {
            if (!t.device)
                continue;
            auto d = std::make_shared<Device>();
            d->target = t.device;
            d->errors = errors_;
            d->adapter = index;
            d->id = t.target;
            d->lun = t.lun;
            state->devices.push_back(std::move(d));
        }
        state->spec = std::move(spec);
        adapters_.push_back(std::move(state));
        ++index;
    }
}

Library::~Library() {
    std::vector<std::shared_ptr<Device>> all;
    for (auto& a : adapters_)
        for (auto& d : a->devices)
            all.push_back(d);
    for (auto& d : all) {
        std::unique_lock<std::mutex> lock(d->mutex);
        d->stop = true;
        AbortQueued(*d, lock);
        d->wake.notify_all();
    }
    auto deadline = std::chrono::steady_clock::now() + options_.shutdownWait;
    for (auto& d : all) {
        std::unique_lock<std::mutex> lock(d->mutex);
        if (!d->started)
            continue;
        bool exited = d->finished.wait_until(lock, deadline, [&] { return d->exited; });
        lock.unlock();
        if (exited) {
            d->worker.join();
        } else {
            // A command that does not come back in time: the worker keeps its
            // own reference to the device and ends on its own.
            std::fprintf(stderr, "quillory ASPI: %s still busy at unload; its command is left to finish\n",
                         d->target->Describe().c_str());
            d->worker.detach();
        }
    }
}

std::uint32_t Library::SupportInfo() const {
    std::uint32_t count = static_cast<std::uint32_t>(adapters_.size());
    if (count == 0)
        return static_cast<std::uint32_t>(QA_SS_NO_ASPI) << 8;
    return (static_cast<std::uint32_t>(QA_SS_COMP) << 8) | count;
}

std::string Library::LastErrorText() const { return errors_->Get(); }

std::shared_ptr<Library::Device> Library::FindDevice(int adapter, int target, int lun) const {
    if (adapter < 0 || adapter >= static_cast<int>(adapters_.size()))
        return nullptr;
    for (const auto& d : adapters_[adapter]->devices)
        if (d->id == target && d->lun == lun)
            return d->target->Present() ? d : nullptr;
    return nullptr;
}

std::uint32_t Library::Send(void* request) {
    if (!request)
        return QA_SS_INVALID_SRB;
    auto* h = static_cast<QA_Header*>(request);
    std::uint8_t status;
    switch (h->command) {
    case QA_SC_HA_INQUIRY:
        status = HaInquiry(*static_cast<QA_HAInquiry*>(request));
        break;
    case QA_SC_GET_DEV_TYPE:
        status = GetDevType(*static_cast<QA_GetDevType*>(request));
        break;
    case QA_SC_EXEC_SCSI_CMD:
        try {
            return Execute(*static_cast<QA_ExecSCSICmd*>(request));
        } catch (const std::bad_alloc&) {
            // Nothing was queued: allocations all come before.
            errors_->Set("out of memory");
            return Refuse(*static_cast<QA_ExecSCSICmd*>(request), QA_SS_ERR, QA_HASTAT_ERROR);
        }
    case QA_SC_ABORT_SRB:
        status = Abort(*static_cast<QA_Abort*>(request));
        break;
    case QA_SC_RESET_DEV:
        status = ResetDev(*static_cast<QA_ResetDev*>(request));
        break;
    default:
        errors_->Set(Format("unknown request command %u", h->command));
        status = QA_SS_INVALID_SRB;
        break;
    }
    QA_StoreStatus(h, status);
    return status;
}

std::uint8_t Library::HaInquiry(QA_HAInquiry& r) {
    r.adapterCount = static_cast<std::uint8_t>(adapters_.size());
    if (r.h.hostAdapter >= adapters_.size()) {
        errors_->Set(Format("no host adapter %u", r.h.hostAdapter));
        return QA_SS_INVALID_HA;
    }
    const AdapterSpec& spec = adapters_[r.h.hostAdapter]->spec;
    r.hostId = static_cast<std::uint8_t>(std::clamp(spec.hostId, 0, 255));
    PadField(r.managerId, sizeof r.managerId, "quillory ASPI");
    PadField(r.identifier, sizeof r.identifier, spec.identifier);
    std::memset(r.unique, 0, sizeof r.unique);
    int count = spec.liveTargetCount ? spec.liveTargetCount() : spec.targetCount;
    r.unique[3] = static_cast<std::uint8_t>(std::clamp(count, 0, 255));
    return QA_SS_COMP;
}

std::uint8_t Library::GetDevType(QA_GetDevType& r) {
    if (r.h.hostAdapter >= adapters_.size()) {
        errors_->Set(Format("no host adapter %u", r.h.hostAdapter));
        return QA_SS_INVALID_HA;
    }
    auto d = FindDevice(r.h.hostAdapter, r.target, r.lun);
    if (!d)
        return QA_SS_ERR;  // no device at this target
    r.deviceType = static_cast<std::uint8_t>(d->target->PeripheralType() & 0x1f);
    return QA_SS_COMP;
}

std::shared_ptr<Library::Device> Library::StartedDevice(const std::shared_ptr<Device>& d) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (d->started)
        return d;
    try {
        d->worker = std::thread([d] { WorkerLoop(d); });
    } catch (const std::system_error& e) {
        errors_->Set(Format("%s: cannot start the worker thread: %s", d->target->Describe().c_str(), e.what()));
        return nullptr;
    }
    d->workerId = d->worker.get_id();
    d->started = true;
    return d;
}

std::uint32_t Library::Execute(QA_ExecSCSICmd& r) {
    // A block that is still on its way must not be touched: its status and
    // fields belong to the command it carries.
    for (const auto& a : adapters_)
        for (const auto& d : a->devices) {
            std::lock_guard<std::mutex> lock(d->mutex);
            bool busy = d->running && d->running->request == &r;
            for (const auto& job : d->queue)
                busy = busy || job->request == &r;
            if (busy) {
                errors_->Set("request block sent again while its command is still pending");
                return QA_SS_INVALID_SRB;
            }
        }

    if (r.h.hostAdapter >= adapters_.size()) {
        errors_->Set(Format("no host adapter %u", r.h.hostAdapter));
        return Refuse(r, QA_SS_INVALID_HA, QA_HASTAT_OK);
    }
    bool in = r.h.flags & QA_SRB_DIR_IN;
    bool out = r.h.flags & QA_SRB_DIR_OUT;
    bool cdbOk = r.cdbLength == 6 || r.cdbLength == 10 || r.cdbLength == 12 || r.cdbLength == 16;
    if (!cdbOk || (in && out) || ((in || out) && r.bufferLength && !r.buffer)) {
        errors_->Set("invalid execute request (command length, direction or buffer)");
        return Refuse(r, QA_SS_INVALID_SRB, QA_HASTAT_OK);
    }
    auto d = FindDevice(r.h.hostAdapter, r.target, r.lun);
    if (!d) {
        errors_->Set(Format("no device at host adapter %u, target %u, LUN %u", r.h.hostAdapter, r.target, r.lun));
        return Refuse(r, QA_SS_ERR, QA_HASTAT_ERROR);
    }
    std::uint32_t length = (in || out) ? r.bufferLength : 0;
    std::uint32_t limit = std::min<std::uint32_t>(QA_MAX_TRANSFER, d->target->MaxTransfer());
    if (length > limit) {
        errors_->Set(Format("%s: a transfer of %u bytes is larger than the %u bytes the device takes",
                            d->target->Describe().c_str(), length, limit));
        return Refuse(r, QA_SS_BUFFER_TO_BIG, QA_HASTAT_OK);
    }
    bool sync = r.h.flags & QA_SRB_EVENT_NOTIFY;
    if (sync) {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->started && d->workerId == std::this_thread::get_id()) {
            errors_->Set("a synchronous command cannot be sent from the completion routine of its own target");
            return Refuse(r, QA_SS_ERR, QA_HASTAT_ERROR);
        }
    }
    if (!StartedDevice(d))
        return Refuse(r, QA_SS_ERR, QA_HASTAT_ERROR);

    auto job = std::make_shared<Job>();
    job->request = &r;
    job->sync = sync;
    job->callerBuffer = length ? r.buffer : nullptr;
    job->senseWanted = std::min<std::uint8_t>(r.senseLength, 32);
    job->post = r.post;
    job->postContext = r.postContext;
    // An asynchronous caller keeps its buffer until the final status, so the
    // device reads data-out straight from it. A synchronous sender may give
    // up waiting, so its data is copied in whole when the command starts;
    // only a buffer for data-in starts cleared.
    const bool direct = out && !sync;
    if (length && !direct)
        job->buffer.reset(out ? new std::uint8_t[length] : new std::uint8_t[length]());
    Command& c = job->command;
    std::memcpy(c.cdb, r.cdb, r.cdbLength);
    c.cdbLength = r.cdbLength;
    c.direction = length == 0 ? Direction::None : in ? Direction::In : Direction::Out;
    c.data = direct ? r.buffer : job->buffer.get();
    c.length = length;
    std::uint32_t seconds = r.timeoutSeconds ? r.timeoutSeconds : options_.defaultTimeoutSeconds;
    c.timeoutMs = seconds > 0xffffffffu / 1000 ? 0xffffffffu : seconds * 1000;

    // Asked before the device's lock is taken: the answer is a hint that a
    // command will not wait long, not a promise (a test may hold it later).
    const bool runHere = !t_deliveringInline && d->target->RunsInline();
    std::unique_lock<std::mutex> lock(d->mutex);
    if (runHere && !d->running && d->queue.empty()) {
        // Nothing runs or waits on this target and the device answers at
        // once: the command runs here and completes inside the send, which
        // spares two thread hand-offs per command. A synchronous sender has
        // nothing to give up on then: it is back only when the command is done.
        StartJob(*d, job);
        QA_StoreStatus(&r.h, QA_SS_PENDING);
        lock.unlock();
        RunJob(*d, *job);
        lock.lock();
        EndJob(*d, *job);  // delivered here, by its runner, in either mode
        lock.unlock();
        t_deliveringInline = true;
        const std::uint8_t status = Deliver(*job);
        t_deliveringInline = false;
        return status;
    }
    if (!sync) {
        d->queue.push_back(job);
        QA_StoreStatus(&r.h, QA_SS_PENDING);  // the worker waits for the lock
        if (options_.onQueued)
            options_.onQueued(d->adapter, d->id, d->queue.size());
        d->wake.notify_one();
        return QA_SS_PENDING;
    }

    // Synchronous: wait behind whatever runs or waits on this target, for at
    // most the timeouts of all of them plus a grace.
    std::chrono::milliseconds wait = options_.syncWait;
    if (!options_.overrideSyncWait) {
        std::uint64_t ms = c.timeoutMs;
        if (d->running)
            ms += d->running->command.timeoutMs;
        for (const auto& q : d->queue)
            ms += q->command.timeoutMs;
        wait = std::chrono::milliseconds(ms) + options_.syncGrace;
    }
    d->queue.push_back(job);
    if (options_.onQueued)
        options_.onQueued(d->adapter, d->id, d->queue.size());
    d->wake.notify_one();
    bool done = d->finished.wait_for(lock, wait, [&] { return job->state == Job::State::Done; });
    if (done) {
        lock.unlock();
        return Deliver(*job);
    }
    if (job->state == Job::State::Queued) {
        d->queue.erase(std::find(d->queue.begin(), d->queue.end(), job));
    } else {
        job->state = Job::State::Abandoned;  // the worker drops its result
    }
    lock.unlock();
    // The target may still be writing into the job, so the timeout is
    // reported from a job of its own that shares no result fields.
    Job late;
    late.request = &r;
    late.sync = true;
    late.senseWanted = job->senseWanted;
    late.post = job->post;
    late.postContext = job->postContext;
    std::memcpy(late.command.cdb, c.cdb, sizeof c.cdb);
    late.command.cdbLength = c.cdbLength;
    late.command.direction = c.direction;
    late.command.length = length;
    late.command.hostStatus = QA_HASTAT_TIMEOUT;
    late.command.residual = length;
    errors_->Set(Format("%s: command %02x did not end in time", d->target->Describe().c_str(), c.cdb[0]));
    return Deliver(late);
}

std::uint8_t Library::Abort(QA_Abort& r) {
    if (r.h.hostAdapter >= adapters_.size()) {
        errors_->Set(Format("no host adapter %u", r.h.hostAdapter));
        return QA_SS_INVALID_HA;
    }
    // Matched by address only: the named block is never read, it may be gone.
    for (const auto& a : adapters_)
        for (const auto& d : a->devices) {
            std::unique_lock<std::mutex> lock(d->mutex);
            if (d->running && d->running->request == r.request) {
                errors_->Set(Format("%s: the running command cannot be aborted; it runs to its end",
                                    d->target->Describe().c_str()));
                return QA_SS_ERR;
            }
            auto it = std::find_if(d->queue.begin(), d->queue.end(),
                                   [&](const std::shared_ptr<Job>& j) { return j->request == r.request; });
            if (it == d->queue.end())
                continue;
            std::shared_ptr<Job> job = *it;
            d->queue.erase(it);
            job->aborted = true;
            job->state = Job::State::Done;
            d->finished.notify_all();
            lock.unlock();
            if (!job->sync)
                Deliver(*job);
            return QA_SS_COMP;
        }
    errors_->Set("abort: the request is not pending");
    return QA_SS_INVALID_SRB;
}

std::uint8_t Library::ResetDev(QA_ResetDev& r) {
    r.hostStatus = QA_HASTAT_OK;
    r.targetStatus = 0;
    if (r.h.hostAdapter >= adapters_.size()) {
        errors_->Set(Format("no host adapter %u", r.h.hostAdapter));
        return QA_SS_INVALID_HA;
    }
    auto d = FindDevice(r.h.hostAdapter, r.target, r.lun);
    if (!d) {
        errors_->Set(Format("reset: no device at host adapter %u, target %u", r.h.hostAdapter, r.target));
        r.hostStatus = QA_HASTAT_ERROR;
        return QA_SS_ERR;
    }
    {
        // A device reset clears the device's task set: commands that have
        // not started yet end as aborted.
        std::unique_lock<std::mutex> lock(d->mutex);
        AbortQueued(*d, lock);
    }
    std::string error;
    if (!d->target->Reset(error)) {
        if (error.empty())
            error = Format("%s: device reset failed", d->target->Describe().c_str());
        errors_->Set(error);
        r.hostStatus = QA_HASTAT_ERROR;
        return QA_SS_ERR;
    }
    return QA_SS_COMP;
}

std::string OpenErrorText(const std::string& path, int error) {
    if (error == EACCES || error == EPERM)
        return Format("%s: keine Berechtigung. Nehmen Sie Ihren Benutzer in die Gruppe \"cdrom\" auf "
                      "(die Gruppe, die CD-Laufwerke benutzen darf), und melden Sie sich neu an.",
                      path.c_str());
    if (error == ENOENT)
        return Format("%s: kein solcher Geräteknoten", path.c_str());
    if (error == EBUSY)
        return Format("%s: das Gerät ist belegt (von einem anderen Programm allein geöffnet)", path.c_str());
    return Format("%s: das Gerät kann nicht geöffnet werden: %s", path.c_str(),
                  system_error::GermanText(error).c_str());
}

}  // namespace qaspi
