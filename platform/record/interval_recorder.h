// The blocks of a recording: each pass of a cycle run compared with the
// last pass that went into the file, and what changed written as one block.
// The tables are kept from pass to pass, so that memory stays flat however
// long the run.
#pragma once

#include "platform/record/recording_format.h"
#include "platform/system.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::record {

class IntervalRecorder {
public:
    // How a block is to be written: its number in its file, whether it is a
    // snapshot (of every living process) and the first of a run that goes
    // on in a file after a stop, and where its file's last snapshot began.
    struct Slot {
        int64_t number = 0;
        bool snapshot = true;
        bool gap = false;
        int64_t snapshotAt = -1;
        bool changeLines = false;  // the file's version has the short line of a move (c)
    };

    void beginPass();
    // A process of the pass. startOffset is asked only for a process that
    // the file does not know yet: the zone rules are read once a process.
    template <typename OffsetOf>
    void add(int16_t cpu, const ProcessFacts &facts, OffsetOf startOffsetOf) {
        Kept &entry = next_.emplace_back();
        fill(entry, cpu, facts);
        entry.known = indexOf(facts.pin, facts.handle);
        const Kept *known = entry.known != NONE ? &kept_[entry.known] : nullptr;
        entry.process.startOffset =
            known != nullptr && known->process.creationTime == entry.process.creationTime
                ? known->process.startOffset
                : startOffsetOf(facts.creationTime);
    }
    size_t passSize() const { return next_.size(); }

    // The block of the pass, appended to out. localTime and offset: the
    // report's clock then.
    // cgroupOf names a control group by its number.
    template <typename CgroupOf>
    void writeBlock(std::string &out, const Slot &slot, int64_t localTime, int64_t offset,
                    CgroupOf cgroupOf) {
        cgroupOf_ = [&cgroupOf](int32_t number) -> std::string_view { return cgroupOf(number); };
        writeBlock(out, slot, localTime, offset);
        cgroupOf_ = nullptr;
    }
    void writeBlock(std::string &out, const Slot &slot, int64_t localTime, int64_t offset);
    // The block went into the file whole: it is what the next one is
    // compared with. A block that did not is forgotten, so that the next
    // block says what changed since the last one in the file.
    void blockWritten();

    // Whether a block of this run went into a file, and whether the last
    // one was the pass being written.
    bool hasKept() const { return haveKept_; }
    bool passWritten() const { return passWritten_; }
    int64_t keptLocalTime() const { return keptLocal_; }
    int64_t keptOffset() const { return keptOffset_; }
    // The last pass that went into a file, again, as a snapshot block (of
    // slot's number and gap): the first block of another file, from which
    // the next interval counts.
    template <typename CgroupOf>
    void writeKeptSnapshot(std::string &out, const Slot &slot, CgroupOf cgroupOf) {
        cgroupOf_ = [&cgroupOf](int32_t number) -> std::string_view { return cgroupOf(number); };
        writeKeptSnapshot(out, slot);
        cgroupOf_ = nullptr;
    }
    void writeKeptSnapshot(std::string &out, const Slot &slot);

    // Names that the format could not carry whole, in the last block.
    int unfitNames() const { return unfit_; }

private:
    static constexpr uint32_t NONE = UINT32_MAX;
    struct Kept {
        ProcessHandle handle;
        IntervalProcess process;
        uint32_t known = NONE;        // in the pass being written: its place in kept_
        bool readingWritten = false;  // the last block in the file carried its reading
    };

    static void fill(Kept &entry, int16_t cpu, const ProcessFacts &facts);
    // The place in kept_ of the process with this PIN and handle, NONE when
    // the last block in the file did not have it.
    uint32_t indexOf(int32_t pin, const ProcessHandle &handle) const;
    void indexKept();

    bool processLine(std::string &out, const IntervalProcess &process, int64_t base,
                     int64_t offset, std::optional<int64_t> previousRead = std::nullopt) const;

    std::function<std::string_view(int32_t)> cgroupOf_;
    std::vector<Kept> kept_;     // the last pass in the file
    std::vector<Kept> next_;     // the pass being written, in the order of its calls
    // kept_ by PIN: open addressing, a place + 1 in each slot, 0 for none;
    // a power of two of at least twice the processes, so that a process is
    // found in a probe or two, without comparing keys along a search.
    std::vector<uint32_t> byPin_;
    std::vector<uint8_t> seen_;  // of kept_
    int64_t keptBase_ = 0;
    int64_t nextBase_ = 0;
    int64_t keptLocal_ = 0, keptOffset_ = 0;  // the report's clock at the kept pass
    int64_t nextLocal_ = 0, nextOffset_ = 0;
    bool haveKept_ = false;
    bool passWritten_ = false;
    uint32_t lastId_ = 0;
    uint32_t nextLastId_ = 0;
    int unfit_ = 0;
};

}  // namespace platform::record
