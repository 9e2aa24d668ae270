// A System that stands between the program and another one (the recorder,
// the stepped replay, a test's watcher): every call goes on to the inner
// system as it is, so that a class derived from it overrides only the calls
// it watches or changes, and a new call of System is forwarded here once.
#pragma once

#include "platform/system.h"

#include <memory>
#include <utility>

namespace platform {

// Owns the inner system and hands each call to it, returning its result and letting it fill the
// reference arguments directly. An override sees only calls made through this object: when the
// inner system calls one of its own methods, that call does not come back here. Wrappers can be
// stacked, since the inner system may itself be a forwarding one.
class ForwardingSystem : public System {
public:
    // Takes sole ownership of inner, which must not be null: the forwards dereference it
    // unchecked.
    explicit ForwardingSystem(std::unique_ptr<System> inner) : inner_(std::move(inner)) {}

    // The inner system may change pin through the reference, so an override that needs the PIN
    // asked for, as PassRule::begins does, must take it before forwarding; PassRule::answered
    // takes the result afterwards.
    int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts, int16_t &detail) override {
        return inner_->nextProcess(cpu, pin, facts, detail);
    }
    // PROCESS_GETINFOLIST_ calls this just before nextProcess for PIN 0, so an override that
    // swallows it leaves the inner system untold.
    void askFor(const FactsAsked &asked) override { inner_->askFor(asked); }
    int16_t processorCount() override { return inner_->processorCount(); }
    int32_t processCapacity() override { return inner_->processCapacity(); }
    int64_t tableBytesPerProcess() override { return inner_->tableBytesPerProcess(); }
    bool namesHaveNodes() override { return inner_->namesHaveNodes(); }
    int16_t cgroupName(int32_t number, std::string_view &name) override {
        return inner_->cgroupName(number, name);
    }
    bool ownerOfUser(std::string_view user, std::string &owner) override {
        return inner_->ownerOfUser(user, owner);
    }
    int16_t setOwnPriority(int16_t priority) override { return inner_->setOwnPriority(priority); }

    int64_t now() override { return inner_->now(); }
    int64_t localOffset(int64_t gmt) override { return inner_->localOffset(gmt); }
    void delay(int64_t microseconds) override { inner_->delay(microseconds); }

    std::string nodeName() override { return inner_->nodeName(); }
    uint16_t osVersion() override { return inner_->osVersion(); }
    int16_t reportLayout() override { return inner_->reportLayout(); }
    int16_t measuredSpan(bool rangeOnly, MeasuredSpan &span) override {
        return inner_->measuredSpan(rangeOnly, span);
    }

    int16_t lookup(const FileName &name, FileTypeInfo &info) override {
        return inner_->lookup(name, info);
    }
    // Calls on the opened file go to that object, not through here; to watch them, an override
    // must wrap file itself.
    int16_t openEdit(const FileName &name, bool mayCreate, std::unique_ptr<File> &file) override {
        return inner_->openEdit(name, mayCreate, file);
    }
    int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) override {
        return inner_->openFile(name, nowait, file);
    }

    Receive &receive() override { return inner_->receive(); }
    int16_t armTimer(int64_t microseconds, int32_t &tag) override {
        return inner_->armTimer(microseconds, tag);
    }
    int16_t cancelTimer(int32_t tag) override { return inner_->cancelTimer(tag); }
    void ownBreak(bool owned) override { inner_->ownBreak(owned); }
    void openReceive() override { inner_->openReceive(); }
    int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) override {
        return inner_->awaitMessage(buffer, maxCount, count);
    }
    PassTimeline *timeline() override { return inner_->timeline(); }

    void debug() override { inner_->debug(); }
    int atStop(int status) override { return inner_->atStop(status); }
    void atSignalStop() override { inner_->atSignalStop(); }

protected:
    System &inner() { return *inner_; }

private:
    // Destroyed after a derived class's own members, so those may still use the inner system while
    // they are torn down.
    std::unique_ptr<System> inner_;
};

}  // namespace platform
