// A target whose answers a test scripts, with commands that can be held at
// the start of Execute until the test releases them.
#pragma once

#include "platform/aspi/aspi_internal.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace aspitest {

// Stands in for a drive: Execute records each command, may park it, then lets the test's answer
// function fill in the result. To catch a command in flight, a test calls Hold before the command
// is issued, then WaitEntered, and finally Release. One mutex guards the records and the hold
// state, but the public settings are plain fields, so set them while no command is running.
class ScriptedTarget : public qaspi::Target {
public:
    int type = 5;
    std::uint32_t maxTransfer = QA_MAX_TRANSFER;
    bool resetWorks = true;
    std::function<void(qaspi::Command&)> answer;  // default: GOOD

    int PeripheralType() override { return type; }
    std::uint32_t MaxTransfer() override { return maxTransfer; }
    std::string Describe() const override { return "scripted"; }

    void Execute(qaspi::Command& c) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Logged before any hold, so Log() already shows a command that is still parked.
        log_.push_back(c.cdb[0]);
        if (c.direction == qaspi::Direction::Out && c.length)
            seenOut_.assign(c.data, c.data + c.length);
        if (held_.count(c.cdb[0])) {
            entered_.insert(c.cdb[0]);
            cv_.notify_all();
            // Waiting gives up the mutex, so Release and the getters can run meanwhile; the
            // predicate matters because cv_ also wakes for other opcodes.
            cv_.wait(lock, [&] { return !held_.count(c.cdb[0]); });
        }
        auto answer_ = answer;
        // The answer runs unlocked, so it may call Log() or Hold() without deadlocking.
        lock.unlock();
        if (answer_)
            answer_(c);
    }

    bool Reset(std::string& error) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Failed resets count too.
        ++resets_;
        if (!resetWorks)
            error = "scripted reset failure";
        return resetWorks;
    }

    void Hold(std::uint8_t opcode) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.insert(opcode);
    }
    void Release(std::uint8_t opcode) {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.erase(opcode);
        cv_.notify_all();
    }
    // Waits until a held command with this opcode has started.
    void WaitEntered(std::uint8_t opcode) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return entered_.count(opcode) > 0; });
    }
    std::vector<std::uint8_t> Log() {
        std::lock_guard<std::mutex> lock(mutex_);
        return log_;
    }
    std::vector<std::uint8_t> SeenOut() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seenOut_;
    }
    int Resets() {
        std::lock_guard<std::mutex> lock(mutex_);
        return resets_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::set<std::uint8_t> held_;
    // Opcodes are never removed, so WaitEntered returns at once when an opcode is held a second
    // time.
    std::set<std::uint8_t> entered_;
    std::vector<std::uint8_t> log_;
    std::vector<std::uint8_t> seenOut_;
    int resets_ = 0;
};

}  // namespace aspitest
