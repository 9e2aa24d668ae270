// The processes whose rows the run's reports show: those that the filter of
// the command (REPORTFILTER_) selects, or all of them without one. The
// reports count every process as before and say how many rows the filter
// kept; what is sampled, merged and recorded is never filtered.
#pragma once

#include "sampling/process_record.h"

#include <cstdint>
#include <string_view>

// Whether the run has a filter.
bool filterGiven();

// Whether the filter selects by control group: a pass must then ask for
// each process's group.
bool filterSelectsGroups();

// Whether a report shows the row of record.
bool shownByFilter(const ProcessRecord &record);

// The filter as the command gave it ("--user www-data"), for a report to
// say; empty without one.
std::string_view filterText();
