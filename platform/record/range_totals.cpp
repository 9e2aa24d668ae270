#include "platform/record/range_totals.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace platform::record {

namespace {

int64_t instantOf(const ReplayedPass &pass) { return pass.localTime - pass.offset; }

// Whether a process's facts moved since the row took them: a cheap look,
// made every pass, that keeps the row's processor, PIN and priorities those
// it had last (its names are taken again at the range's end).
bool factsMoved(const IntervalProcess &row, const IntervalProcess &now) {
    return row.cpu != now.cpu || row.pin != now.pin || row.priority != now.priority ||
           row.initialPriority != now.initialPriority || row.program.length != now.program.length ||
           row.name.length != now.name.length;
}

}  // namespace

bool RangeTotals::read(RecordingSequence &reader, int64_t first, int64_t last, bool hostPins,
                       size_t room) {
    *this = RangeTotals();
    hostPins_ = hostPins;
    if (!reader.goTo(first)) return false;
    int64_t previous = instantOf(reader.pass());
    from_ = previous;
    clockOffset_ = previous - reader.pass().base;
    for (const ReplayedProcess &process : reader.processes()) begin(process, false, previous, previous);
    for (int64_t k = first + 1; k <= last; ++k) {
        if (!reader.next()) return false;
        const int64_t now = instantOf(reader.pass());
        step(reader, reader.pass().gap, now, previous);
        previous = now;
    }
    until_ = previous;
    // The facts of the processes that lived to the end, names and all.
    for (const ReplayedProcess &process : reader.processes()) {
        const uint32_t row = process.process.id < rowOfId_.size() ? rowOfId_[process.process.id] : 0;
        if (row != 0) rows_[row - 1] = process;
    }
    keepRoom(room);
    return true;
}

void RangeTotals::begin(const ReplayedProcess &process, bool newcomer, int64_t passInstant,
                        int64_t previous) {
    Totals totals;
    // One that came within the interval used all its CPU time in the range,
    // in the time from its start to its reading. A host gives a start to a
    // clock tick (10 ms at its coarsest): one that began just after the
    // previous pass's clock was read may seem to have begun before it.
    constexpr int64_t START_GRAIN_MICROS = 10'000;
    if (newcomer && process.process.creationTime + START_GRAIN_MICROS > previous) {
        totals.used = process.process.cpuTime;
        totals.lived = std::max<int64_t>(0, process.process.readAt + clockOffset_ - process.process.creationTime);
    }
    totals.lastCpu = process.process.cpuTime;
    totals.lastRead = process.process.readAt;
    totals.seenAt = passInstant;
    rows_.push_back(process);
    totals_.push_back(totals);
    const uint32_t id = process.process.id;
    if (id >= rowOfId_.size()) rowOfId_.resize(std::max<size_t>(id + 1, rowOfId_.size() * 2), 0);
    rowOfId_[id] = static_cast<uint32_t>(rows_.size());
}

void RangeTotals::step(RecordingSequence &reader, bool gap, int64_t now, int64_t previous) {
    std::unordered_map<Identity, uint32_t, IdentityHash> before;
    if (gap) clockOffset_ = INT64_MAX;
    // A pass's clock is read after its readings: its time less the first
    // reading's is the readings' clock to GMT and the pass's length, which
    // is least for the quickest pass.
    clockOffset_ = std::min(clockOffset_, now - reader.pass().base);
    // Another file, or another run of one: its processes are numbered anew,
    // and are those of the pass before by their PIN and start.
    const bool renumbered = gap || reader.pass().newFile;
    if (gap) {
        unrecorded_ += now - previous;
        ++gaps_;
    }
    if (renumbered) {
        for (size_t row = 0; row < rows_.size(); ++row) {
            if (totals_[row].seenAt != previous) continue;
            const IntervalProcess &p = rows_[row].process;
            before.emplace(identityOf(p, hostPins_),
                           static_cast<uint32_t>(row + 1));
        }
        rowOfId_.assign(rowOfId_.size(), 0);
    }
    for (const ReplayedProcess &process : reader.processes()) {
        const IntervalProcess &p = process.process;
        uint32_t row = p.id < rowOfId_.size() ? rowOfId_[p.id] : 0;
        if (row != 0) {
            Totals &totals = totals_[row - 1];
            totals.used += std::max<int64_t>(0, p.cpuTime - totals.lastCpu);
            totals.lived += std::max<int64_t>(0, p.readAt - totals.lastRead);
            totals.lastCpu = p.cpuTime;
            totals.lastRead = p.readAt;
            totals.seenAt = now;
            if (factsMoved(rows_[row - 1].process, p)) rows_[row - 1] = process;
            continue;
        }
        const auto joined =
            renumbered ? before.find(identityOf(p, hostPins_)) : before.end();
        if (joined == before.end()) {
            begin(process, !gap, now, previous);
            continue;
        }
        // Through a gap: counted on from its first reading after it; from
        // one file into the next: counted over the interval between them.
        row = joined->second;
        before.erase(joined);
        Totals &totals = totals_[row - 1];
        if (!gap) {
            totals.used += std::max<int64_t>(0, p.cpuTime - totals.lastCpu);
            totals.lived += std::max<int64_t>(0, p.readAt - totals.lastRead);
        }
        totals.lastCpu = p.cpuTime;
        totals.lastRead = p.readAt;
        totals.seenAt = now;
        rows_[row - 1] = process;
        if (p.id >= rowOfId_.size()) rowOfId_.resize(std::max<size_t>(p.id + 1, rowOfId_.size() * 2), 0);
        rowOfId_[p.id] = row;
    }
}

// The node's tables hold room processes: those that used the most CPU time
// are kept. Then the rows go into processor and PIN order.
void RangeTotals::keepRoom(size_t room) {
    std::vector<uint32_t> order(rows_.size());
    std::iota(order.begin(), order.end(), 0);
    if (order.size() > room) {
        std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(room), order.end(),
                         [&](uint32_t a, uint32_t b) { return totals_[a].used > totals_[b].used; });
        dropped_ = order.size() - room;
        order.resize(room);
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const IntervalProcess &x = rows_[a].process, &y = rows_[b].process;
        return x.cpu != y.cpu ? x.cpu < y.cpu : x.pin != y.pin ? x.pin < y.pin : a < b;
    });
    std::vector<ReplayedProcess> rows;
    std::vector<Totals> totals;
    rows.reserve(order.size());
    totals.reserve(order.size());
    for (const uint32_t i : order) {
        rows.push_back(rows_[i]);
        totals.push_back(totals_[i]);
    }
    rows_ = std::move(rows);
    totals_ = std::move(totals);
    rowOfId_.clear();
}

const std::vector<ReplayedProcess> &RangeTotals::pass(bool before) {
    for (size_t row = 0; row < rows_.size(); ++row) {
        IntervalProcess &p = rows_[row].process;
        p.cpuTime = before ? 0 : totals_[row].used;
        p.readAt = before ? 0 : totals_[row].lived;
    }
    return rows_;
}

}  // namespace platform::record
