// The filter of the reports' rows that the command line gives (--user,
// --pid, --name, --cgroup): read with the options, made by the backend into
// the values the program compares with, and told by REPORTFILTER_.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class System;

struct ReportFilter {
    std::vector<std::string> users;     // as given until resolveFilter: names or numbers
    std::vector<int32_t> pins;
    std::vector<std::string> patterns;  // of a name or a program file's last name
    std::vector<std::string> cgroups;   // without a '/' at the end (but "/" itself)
    std::string asGiven;                // "--user www-data --pid 10,11", printable

    bool given() const { return !asGiven.empty(); }
};

// Adds the value of one of the options --user, --pid, --name and --cgroup. Returns what is wrong with the
// value, empty when it can be used.
std::string addFilterOption(ReportFilter &filter, std::string_view option, std::string_view value);

// Makes each user the owner's name that system gives the user's processes,
// and checks the PINs against the node's capacity. Returns what cannot be
// used, naming the value, empty when all can.
std::string resolveFilter(ReportFilter &filter, System &system);

// What REPORTFILTER_ answers from now on.
void setReportFilter(ReportFilter filter);

}  // namespace platform
