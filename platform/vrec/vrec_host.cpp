#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/vrec/vrec_config.h"
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_test.h"

namespace vrec {

namespace test {
void SetClockInternal(Clock* clock);
}

namespace {

class HostImpl : public Host {
public:
    HostImpl() = default;

    int TargetCount() const override {
        EnsureBuilt();
        std::lock_guard<std::mutex> lock(mu_);
        int count = 0;
        for (const auto& r : recorders_) count = std::max(count, r->Config().id + 1);
        return count;
    }

    Target* GetTarget(int id) override { return Find(id); }

    Recorder* Find(int id) const {
        EnsureBuilt();
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto& r : recorders_)
            if (r->Config().id == id) return r.get();
        return nullptr;
    }

    // The recorders come to life on first use, from the default configuration.
    void EnsureBuilt() const {
        std::call_once(once_, [this] {
            if (!built_) const_cast<HostImpl*>(this)->Build(DefaultConfigPath());
        });
    }

    void Build(const std::string& path) {
        built_ = true;
        Retire();   // the old recorders give their folders up first
        HostConfig cfg = LoadHostConfig(path);
        std::vector<std::unique_ptr<Recorder>> fresh;
        for (const TargetConfig& t : cfg.targets) fresh.push_back(std::make_unique<Recorder>(t));
        std::lock_guard<std::mutex> lock(mu_);
        recorders_ = std::move(fresh);
        messages_ = cfg.messages;
    }

    std::vector<std::string> Notices() const override {
        EnsureBuilt();
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<std::string> all = messages_;
        for (const auto& r : recorders_)
            if (std::string why = r->Problem(); !why.empty()) all.push_back(why);
        return all;
    }

    std::vector<std::string> Messages() const {
        std::lock_guard<std::mutex> lock(mu_);
        std::vector<std::string> all = messages_;
        for (const auto& r : recorders_)
            for (const std::string& m : r->Messages()) all.push_back(m);
        return all;
    }

    void MarkBuilt() {
        built_ = true;
        std::call_once(once_, [] {});
    }

    // Ends the current recorders: each saves its disc and gives its folder
    // up, but the objects live on (answering "no disc") until the process
    // ends, since the ASPI layer may still hold their addresses.
    void Retire() {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& r : recorders_) {
            r->Shutdown();
            retired_.push_back(std::move(r));
        }
        recorders_.clear();
    }

private:
    mutable std::mutex mu_;
    mutable std::once_flag once_;
    std::atomic<bool> built_{false};
    std::vector<std::unique_ptr<Recorder>> recorders_;
    std::vector<std::unique_ptr<Recorder>> retired_;
    std::vector<std::string> messages_;
};

HostImpl& Impl() {
    static HostImpl host;
    return host;
}

}  // namespace

Host& Host::Instance() { return Impl(); }

namespace test {

void ReconfigureHost(const std::string& iniPath) {
    Impl().Retire();
    Impl().MarkBuilt();
    Impl().Build(iniPath.empty() ? DefaultConfigPath() : iniPath);
}

void ClearHost() { Impl().Retire(); }

RecorderControl* GetRecorder(int id) { return Impl().Find(id); }

void SetClock(Clock* clock) { SetClockInternal(clock); }

std::vector<std::string> HostMessages() { return Impl().Messages(); }

}  // namespace test

}  // namespace vrec
