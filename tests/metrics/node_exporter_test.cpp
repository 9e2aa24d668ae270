// The real parts together: Debian's node_exporter, on a loopback port of its
// own with only its textfile collector, reads the exposition that a Mirador
// cycle keeps replacing in its textfile directory; a scrape of its /metrics
// over loopback holds the busy series of a burning child of this test and
// the sum of that child's control group. Skipped where node_exporter is not
// installed (CI installs it).
#include "../support/openmetrics_check.h"
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *NODE_EXPORTER = "/usr/bin/prometheus-node-exporter";

// A port of the loopback address that is free now.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// The body of GET /metrics from 127.0.0.1:port; empty when nothing answers.
std::string scrape(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string response;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const std::string request = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char chunk[65536];
            for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) response.append(chunk, got);
        }
    }
    ::close(fd);
    const size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

pid_t spawn(const std::vector<std::string> &arguments, const std::string &log) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        std::vector<char *> argv;
        for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The value of the first line of text that begins with name and holds piece;
// -1 when there is none.
double valueOf(const std::string &text, const std::string &name, const std::string &piece,
               std::string *line = nullptr) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string row = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        if (row.rfind(name + "{", 0) != 0 || row.find(piece) == std::string::npos) continue;
        if (line != nullptr) *line = row;
        return std::stod(row.substr(row.rfind(' ') + 1));
    }
    return -1;
}

std::string labelOf(const std::string &line, const std::string &label) {
    const size_t at = line.find(label + "=\"");
    if (at == std::string::npos) return {};
    const size_t from = at + label.size() + 2;
    return line.substr(from, line.find('"', from) - from);
}

// The HELP and TYPE of every name of text that begins with mirador_.
struct Metadata {
    std::string type;
    std::string help;
    bool operator==(const Metadata &) const = default;
};

std::map<std::string, Metadata> metadataOf(const std::string &text) {
    std::map<std::string, Metadata> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const bool help = line.starts_with("# HELP mirador_");
        if (!help && !line.starts_with("# TYPE mirador_")) continue;
        const size_t blank = line.find(' ', 7);
        Metadata &metadata = names[line.substr(7, blank - 7)];
        (help ? metadata.help : metadata.type) = line.substr(blank + 1);
    }
    return names;
}

// The scrape of a node_exporter whose textfile folder holds what mirador
// wrote; empty when it did not answer within a minute.
std::string scrapeOfFolder(const std::string &folder) {
    const int port = freeLoopbackPort();
    const pid_t exporter = spawn({NODE_EXPORTER, "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                  "--collector.disable-defaults", "--collector.textfile",
                                  "--collector.textfile.directory=" + folder},
                                 folder + "/node_exporter.log");
    std::string metrics;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (metrics.find("mirador_processes ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        metrics = scrape(port);
    }
    stop(exporter);
    return metrics;
}

// Every family of a measurement on a simulated node, through node_exporter:
// the Prometheus format keeps each one's type and help; of OpenMetrics, the
// older reader keeps the gauges', and takes the counter, whose TYPE names
// the family and not its _total samples, for untyped.
TEST(NodeExporter, EveryFamilyKeepsItsTypeAndHelpInThePrometheusFormat) {
    if (::access(NODE_EXPORTER, X_OK) != 0) GTEST_SKIP() << NODE_EXPORTER << " is not installed";
    const std::string folder = temporaryDirectory();
    writeFile(folder + "/node.sys",
              "process cpu=0 pin=5 name=$KRN1 busy=2 owner=root cgroup=/system.slice/a.service\n"
              "process cpu=1 pin=7 name=$WEB busy=20 owner=www-data cgroup=/b.slice cputime=3.5\n");
    for (const std::string &format : {std::string("prometheus"), std::string("openmetrics")}) {
        SCOPED_TRACE(format);
        const std::string textfiles = folder + "/" + format;
        std::filesystem::create_directory(textfiles);
        const std::string prom = textfiles + "/mirador.prom";
        const ProgramRun run = runMirador({"--system", folder + "/node.sys", "--format", format,
                                           "--out", prom, "by", "cpubusy"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::string file = readFile(prom);
        std::map<std::string, Metadata> expected = metadataOf(file);
        ASSERT_EQ(expected.count("mirador_report_time_seconds"), 1u) << file;
        if (format == "openmetrics") {
            expected.erase("mirador_process_cpu_seconds");
            expected["mirador_process_cpu_seconds_total"] = {"untyped", "Metric read from " + prom};
        }
        EXPECT_EQ(expected.count("mirador_process_cpu_seconds_total"), 1u);
        const std::string metrics = scrapeOfFolder(textfiles);
        ASSERT_FALSE(metrics.empty()) << readFile(textfiles + "/node_exporter.log");
        EXPECT_EQ(metadataOf(metrics), expected);
        EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos);
        EXPECT_NE(metrics.find("\nmirador_process_cpu_seconds_total{cgroup=\"/b.slice\",name=\"$WEB\","
                               "pid=\"7\",program=\"\",user=\"www-data\"} 4.5\n"),
                  std::string::npos)
            << metrics;
    }
    std::filesystem::remove_all(folder);
}

// promtool reads the Prometheus format without a remark.
TEST(Promtool, ChecksThePrometheusFormatClean) {
    constexpr const char *PROMTOOL = "/usr/bin/promtool";
    if (::access(PROMTOOL, X_OK) != 0) GTEST_SKIP() << PROMTOOL << " is not installed";
    const std::string folder = temporaryDirectory();
    writeFile(folder + "/node.sys",
              "processes 30 cpu=* pin=10 name=$P busy=1.5 owner=nobody cgroup=/x.slice\n");
    for (const std::vector<std::string> &parameters :
         {std::vector<std::string>{}, {"by", "cpubusy"}, {"by", "cputime"}}) {
        SCOPED_TRACE(::testing::PrintToString(parameters));
        std::vector<std::string> arguments{"--system", folder + "/node.sys", "--format",
                                           "prometheus", "--out", folder + "/m.prom"};
        arguments.insert(arguments.end(), parameters.begin(), parameters.end());
        ASSERT_EQ(runMirador(arguments).exitStatus, 0);
        const std::string command =
            std::string(PROMTOOL) + " check metrics < '" + folder + "/m.prom' 2>&1";
        FILE *promtool = ::popen(command.c_str(), "r");
        ASSERT_NE(promtool, nullptr);
        std::string said;
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, promtool)) > 0;) said.append(chunk, got);
        EXPECT_EQ(::pclose(promtool), 0) << said;
        EXPECT_EQ(said, "");
    }
    std::filesystem::remove_all(folder);
}

TEST(NodeExporter, ScrapesTheBusySeriesOfABurnerAndItsGroupsSum) {
    if (::access(NODE_EXPORTER, X_OK) != 0) GTEST_SKIP() << NODE_EXPORTER << " is not installed";
    const std::string folder = temporaryDirectory();
    const pid_t burner = ::fork();
    if (burner == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (;;) asm volatile("" ::: "memory");
    }
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    const pid_t exporter = spawn({NODE_EXPORTER, "--web.listen-address=127.0.0.1:" + std::to_string(port),
                                  "--collector.disable-defaults", "--collector.textfile",
                                  "--collector.textfile.directory=" + folder},
                                 folder + "/node_exporter.log");
    const std::string prom = folder + "/mirador.prom";
    const pid_t mirador = spawn({MIRADOR_BINARY, "--format", "openmetrics", "--top", "1000",
                                 "--out", prom, "BY", "CPUBUSY", "CYCLE", "1"},
                                folder + "/mirador.log");

    // Until the burner's series is scraped, or a minute has gone.
    const std::string burnerPid = "pid=\"" + std::to_string(burner) + "\"";
    std::string metrics, line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        metrics = scrape(port);
        if (valueOf(metrics, "mirador_process_cpu_busy_ratio", burnerPid, &line) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const std::string file = readFile(prom);
    stop(mirador);
    stop(exporter);
    ::kill(burner, SIGKILL);
    ::waitpid(burner, nullptr, 0);

    ASSERT_FALSE(line.empty()) << "no series of the burner; node_exporter said:\n"
                               << readFile(folder + "/node_exporter.log") << "\nmirador said:\n"
                               << readFile(folder + "/mirador.log") << "\nscrape:\n"
                               << metrics.substr(0, 2000);
    // One processor's time at most: the burner has one thread (its clock may
    // read a scheduler tick ahead).
    const double busy = std::stod(line.substr(line.rfind(' ') + 1));
    EXPECT_GT(busy, 0);
    EXPECT_LT(busy, 1.1);
    const std::string cgroup = labelOf(line, "cgroup");
    ASSERT_FALSE(cgroup.empty()) << line;
    const std::string cgroupLabel = "cgroup=\"" + cgroup + "\"";
    // Its group holds it and sums it with the rest of the group's processes.
    EXPECT_GE(valueOf(metrics, "mirador_cgroup_cpu_busy_ratio", cgroupLabel), busy) << cgroup;
    EXPECT_GE(valueOf(metrics, "mirador_cgroup_processes", cgroupLabel), 1) << cgroup;
    EXPECT_EQ(valueOf(metrics, "node_textfile_scrape_error", ""), -1);  // a gauge without labels
    EXPECT_NE(metrics.find("\nnode_textfile_scrape_error 0\n"), std::string::npos);

    const CheckedText checked = checkOpenMetrics(file);
    if (checked.readable) {
        EXPECT_EQ(checked.fault, "");
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
