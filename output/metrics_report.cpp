#include "output/metrics_report.h"

#include "lib/line_buffer.h"
#include "output/metrics_writer.h"
#include "output/out_file.h"
#include "output/process_text.h"
#include "platform/procedures.h"
#include "sampling/process_filter.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

constexpr int64_t JULIAN_UNIX_EPOCH = 210'866'803'200'000'000;
// As the JSON report: beyond it a start time is no date.
constexpr int64_t LATEST_TIMESTAMP = 1'000'000'000'000'000'000;
constexpr int RATIO_DECIMALS = 4;  // busy is kept in hundredths of a percent
constexpr int SECONDS_DECIMALS = 6;

void toOutFile(const char *bytes, int16_t count) { TWRITE(outFile, bytes, count); }

MetricsWriter metrics(toOutFile);

// The processes of the list gathered by one label (their user, their
// control group): each group counts its processes and sums their busy, and
// is found by a hash of its key. Groups keep the order in which the report
// first meets them. The tables are made for the node's capacity at the
// first exposition.
class Groups {
public:
    using Hash = uint32_t (*)(const ProcessRecord &);
    using Same = bool (*)(const ProcessRecord &, const ProcessRecord &);

    struct Group {
        int32_t firstRow;
        int32_t processes;
        int64_t busy;
        uint32_t slot;  // where the hash table points at it
    };

    Groups(Hash hash, Same same) : hash_(hash), same_(same) {}

    // False when there is no room for the tables.
    bool make(int32_t capacity) {
        if (capacity <= madeFor_) return true;
        uint32_t slots = 1;
        while (slots < 2 * static_cast<uint32_t>(capacity)) slots *= 2;  // at most half used
        auto *slotTable = static_cast<int32_t *>(TABLESPACE_ALLOCATE_(int64_t{slots} * 4));
        auto *groupTable =
            static_cast<Group *>(TABLESPACE_ALLOCATE_(int64_t{capacity} * int64_t{sizeof(Group)}));
        if (slotTable == nullptr || groupTable == nullptr) return false;
        slots_ = slotTable;
        mask_ = slots - 1;
        groups_ = groupTable;
        count_ = 0;
        madeFor_ = capacity;
        return true;
    }

    // Only the slots that the last exposition used are cleared.
    void clear() {
        for (int32_t i = 0; i < count_; ++i) slots_[groups_[i].slot] = 0;
        count_ = 0;
    }

    void add(int32_t row) {
        const ProcessRecord &record = processList[row];
        for (uint32_t at = hash_(record) & mask_;; at = (at + 1) & mask_) {
            if (slots_[at] == 0) {
                groups_[count_] = {row, 1, record.busy, at};
                slots_[at] = ++count_;
                return;
            }
            Group &group = groups_[slots_[at] - 1];
            if (same_(processList[group.firstRow], record)) {
                ++group.processes;
                group.busy += record.busy;
                return;
            }
        }
    }

    int32_t count() const { return count_; }
    const Group &operator[](int32_t i) const { return groups_[i]; }

private:
    Hash hash_;
    Same same_;
    int32_t *slots_ = nullptr;  // a group's place plus one; 0: free
    uint32_t mask_ = 0;
    Group *groups_ = nullptr;
    int32_t count_ = 0;
    int32_t madeFor_ = 0;
};

uint32_t hashBytes(std::string_view bytes) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

Groups users([](const ProcessRecord &r) { return hashBytes(textOf(r.name5)); },
             [](const ProcessRecord &a, const ProcessRecord &b) {
                 return textOf(a.name5) == textOf(b.name5);
             });
// A control group's number names one group, and no two numbers one name.
Groups cgroups(
    [](const ProcessRecord &r) { return static_cast<uint32_t>(r.cgroupNumber) * 2654435761u; },
    [](const ProcessRecord &a, const ProcessRecord &b) { return a.cgroupNumber == b.cgroupNumber; });

// The rows with series of their own: the first topCount rows of the report.
int32_t *topRows = nullptr;
int32_t topCount = 0;
// Their PINs, sorted: a system that numbers PINs per processor may give two
// of them one PIN, and their series are then told apart by the processor.
int32_t *topPins = nullptr;
int32_t topMadeFor = 0;

// The tables, made for the node's capacity at the first exposition.
bool makeTables() {
    if (!users.make(maxProcesses) || !cgroups.make(maxProcesses)) return false;
    if (topMadeFor >= maxProcesses) return true;
    const int64_t bytes = int64_t{maxProcesses} * int64_t{sizeof(int32_t)};
    topRows = static_cast<int32_t *>(TABLESPACE_ALLOCATE_(bytes));
    topPins = static_cast<int32_t *>(TABLESPACE_ALLOCATE_(bytes));
    if (topRows == nullptr || topPins == nullptr) return false;
    topMadeFor = maxProcesses;
    return true;
}

bool pinShared(int32_t pin) {
    const int32_t *first = std::lower_bound(topPins, topPins + topCount, pin);
    return first + 1 < topPins + topCount && first[1] == pin;
}

void processLabels(const ProcessRecord &record) {
    metrics.label("pid", record.pin);
    if (pinShared(record.pin)) metrics.label("cpu", record.cpu);
    metrics.label("name", textOf(record.processName));
    metrics.label("program", textOf(record.programFile));
    metrics.label("user", textOf(record.name5));
    const std::string_view cgroup = cgroupOf(record.cgroupNumber);
    if (!cgroup.empty()) metrics.label("cgroup", cgroup);
}

bool isDate(int64_t gmt) { return gmt >= 0 && gmt <= LATEST_TIMESTAMP; }

// A family of the first rows of the report: a sample a row, labelled as its
// process, with the value valueOf gives; a row it gives none for has none.
template <typename ValueOf>
void topRowsFamily(std::string_view family, std::string_view sample, std::string_view type,
                   std::string_view unit, std::string_view help, int decimals, ValueOf valueOf) {
    metrics.family(family, type, unit, help);
    for (int32_t i = 0; i < topCount; ++i) {
        const ProcessRecord &record = processList[topRows[i]];
        const std::optional<int64_t> value = valueOf(record);
        if (!value) continue;
        metrics.sample(sample);
        processLabels(record);
        metrics.value(*value, decimals);
    }
}

void processFamilies(bool measured) {
    if (measured)
        topRowsFamily("mirador_process_cpu_busy_ratio", "mirador_process_cpu_busy_ratio", "gauge",
                      "ratio",
                      "Share of one processor's time that the process used in the interval "
                      "(1 is a whole processor), for the first rows of the report",
                      RATIO_DECIMALS,
                      [](const ProcessRecord &record) -> std::optional<int64_t> {
                          return record.busy;
                      });
    topRowsFamily("mirador_process_cpu_seconds", "mirador_process_cpu_seconds_total", "counter",
                  "seconds",
                  "Processor time that the process has used since it started, for the first "
                  "rows of the report",
                  SECONDS_DECIMALS,
                  [](const ProcessRecord &record) -> std::optional<int64_t> {
                      return record.cpuTime;
                  });
    topRowsFamily("mirador_process_start_time_seconds", "mirador_process_start_time_seconds",
                  "gauge", "seconds",
                  "When the process started, in seconds since 1970-01-01 00:00 UTC, for the "
                  "first rows of the report",
                  SECONDS_DECIMALS, [](const ProcessRecord &record) -> std::optional<int64_t> {
                      if (!isDate(record.startTime)) return std::nullopt;
                      return record.startTime - JULIAN_UNIX_EPOCH;
                  });
}

// The families of one kind of group: its processes and, for a measurement,
// their busy.
void groupFamilies(const Groups &groups, std::string_view label, bool measured,
                   std::string_view processesName, std::string_view processesHelp,
                   std::string_view busyName, std::string_view busyHelp) {
    // A control group whose name is not known (any more) has no series.
    const auto labelled = [&](const Groups::Group &group, std::string_view name) {
        const ProcessRecord &record = processList[group.firstRow];
        const std::string_view value =
            label == "user" ? textOf(record.name5) : cgroupOf(record.cgroupNumber);
        if (label != "user" && value.empty()) return false;
        metrics.sample(name);
        metrics.label(label, value);
        return true;
    };
    metrics.family(processesName, "gauge", "", processesHelp);
    for (int32_t i = 0; i < groups.count(); ++i)
        if (labelled(groups[i], processesName)) metrics.value(groups[i].processes);
    if (!measured) return;
    metrics.family(busyName, "gauge", "ratio", busyHelp);
    for (int32_t i = 0; i < groups.count(); ++i)
        if (labelled(groups[i], busyName)) metrics.value(groups[i].busy, RATIO_DECIMALS);
}

}  // namespace

void DISPLAYMETRICS(bool cycleReport) {
    int32_t wanted = 0;
    REPORTFORMAT_(&wanted);
    const bool measured = cycleTime > 0;
    // The rows of the report, as the JSON report lists them.
    const bool busyOnly = measured && (cycleReport || byCpuBusy != FLAG_CLEAR);

    if (!makeTables()) {
        static constexpr std::string_view NO_ROOM = "No room for the tables of the metrics report";
        PROCESS_STOP_(nullptr, {}, 1, NO_ROOM.data(), static_cast<int16_t>(NO_ROOM.size()));
    }
    int32_t busyCount = 0;
    topCount = 0;
    users.clear();
    cgroups.clear();
    // A filter keeps its processes' rows, and the groups are made of them;
    // the node's counts are every process's.
    int32_t shown = 0;
    for (int32_t row = 0; row < listCount; ++row) {
        const ProcessRecord &record = processList[row];
        if (record.busy >= 1) ++busyCount;
        if (!shownByFilter(record)) continue;
        if (!busyOnly || record.busy >= 1) ++shown;
        users.add(row);
        if (record.cgroupNumber != 0) cgroups.add(row);
        if (topCount < wanted && (!busyOnly || record.busy >= 1)) {
            topPins[topCount] = record.pin;
            topRows[topCount++] = row;
        }
    }
    std::sort(topPins, topPins + topCount);

    FILE_REPLACEBEGIN_(outFile);
    metrics.use(REPORTFORMAT_() == REPORT_PROMETHEUS ? MetricsWriter::Format::prometheus
                                                     : MetricsWriter::Format::openMetrics);
    metrics.family("mirador_processes", "gauge", "", "Processes on the node");
    metrics.sample("mirador_processes");
    metrics.value(listCount);
    if (measured) {
        metrics.family("mirador_processes_busy", "gauge", "",
                       "Processes that used a processor in the interval");
        metrics.sample("mirador_processes_busy");
        metrics.value(busyCount);
        metrics.family("mirador_interval_seconds", "gauge", "seconds",
                       "The interval that the busy figures are measured over");
        metrics.sample("mirador_interval_seconds");
        metrics.value(cycleTime / 100);
    }
    if (measured && measuredSpan.range != 0) {
        metrics.family("mirador_range_unrecorded_seconds", "gauge", "seconds",
                       "The part of the recorded range that the recording does not hold, left out "
                       "of every busy figure");
        metrics.sample("mirador_range_unrecorded_seconds");
        metrics.value(measuredSpan.unrecorded / 10'000, 2);
    }
    if (filterGiven()) {
        metrics.family("mirador_processes_shown", "gauge", "",
                       "Processes whose rows the filter of the report kept");
        metrics.sample("mirador_processes_shown");
        metrics.label("filter", filterText());
        metrics.value(shown);
    }
    // A file that a stopped writer left behind still reads as current: its
    // time tells how old it is.
    metrics.family("mirador_report_time_seconds", "gauge", "seconds",
                   "When the exposition was made, in seconds since 1970-01-01 00:00 UTC");
    metrics.sample("mirador_report_time_seconds");
    metrics.value(JULIANTIMESTAMP() - JULIAN_UNIX_EPOCH, SECONDS_DECIMALS);
    processFamilies(measured);
    groupFamilies(users, "user", measured, "mirador_user_processes",
                  "Processes of each user", "mirador_user_cpu_busy_ratio",
                  "Share of one processor's time that the processes of each user used in the "
                  "interval");
    groupFamilies(cgroups, "cgroup", measured, "mirador_cgroup_processes",
                  "Processes of each control group", "mirador_cgroup_cpu_busy_ratio",
                  "Share of one processor's time that the processes of each control group used "
                  "in the interval");
    metrics.end();
    FILE_REPLACEEND_(outFile);
}
