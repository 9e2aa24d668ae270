// A file that --system names is opened once: its kind is told from the
// bytes read through that descriptor, and the reader of that kind reads
// through the same one. A name renamed over in between is still read as the
// file that was opened, never as a recording's kind with another's bytes.
#include "platform/host/host_files.h"
#include "platform/record/opened_file.h"
#include "platform/record/replay_system.h"
#include "platform/sim/sim_system.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

namespace {

using platform::record::OpenedFile;

TEST(OpenedFile, IsReadAsTheFileWhoseKindWasTold) {
    const std::string dir = temporaryDirectory();
    const std::string plain = dir + "/day.sys", recording = dir + "/night.sys";
    writeFile(plain, "node \\DAY\nprocess cpu=0 pin=5 name=$WORK busy=10\n");
    writeFile(dir + "/node.sys", "node \\NIGHT\nbreak 30\nprocess cpu=0 pin=5 name=$BURN busy=50\n");
    const ProgramRun recorded = runMirador(
        Launch({"--system", dir + "/node.sys", "--record", recording, "--format", "json", "BY", "CPUBUSY", "CYCLE", "10"}));
    ASSERT_EQ(recorded.exitStatus, 0) << recorded.out << recorded.err;
    const struct {
        std::string opened, renamedOver;
        bool isRecording;
        std::string node;
    } cases[] = {
        {recording, plain, true, "\\NIGHT"},
        {plain, recording, false, "\\DAY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.node);
        const std::string named = dir + "/named.sys", other = dir + "/other.sys";
        writeFile(named, readFile(c.opened));
        writeFile(other, readFile(c.renamedOver));
        OpenedFile file(named);
        EXPECT_EQ(file.openError(), "");
        EXPECT_EQ(file.isRecording(), c.isRecording);
        ASSERT_EQ(std::rename(other.c_str(), named.c_str()), 0);
        std::string error;
        std::unique_ptr<platform::System> system;
        if (c.isRecording) {
            std::vector<OpenedFile> files;
            files.push_back(std::move(file));
            system = platform::makeReplaySystem({std::move(files), "", ""}, error, platform::hostFiles());
        } else {
            system = platform::makeSimulatedSystem(file.fd(), file.path(), error, platform::hostFiles());
        }
        ASSERT_TRUE(system) << error;
        EXPECT_EQ(system->nodeName(), c.node);
    }
    // A FIFO among the files of a recording is refused, never waited for.
    const std::string fifo = dir + "/fifo.sys";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ProgramRun withFifo = runMirador(Launch({"--system", recording, "--system", fifo}));
    EXPECT_TRUE(withFifo.ended);
    EXPECT_EQ(withFifo.exitStatus, 2);
    EXPECT_NE(withFifo.err.find("fifo.sys: no recording: more than one --system file"), std::string::npos)
        << withFifo.err;
    // A file that cannot be opened is told as one, and is no recording.
    const OpenedFile missing(dir + "/none.sys");
    EXPECT_EQ(missing.fd(), -1);
    EXPECT_FALSE(missing.isRecording());
    EXPECT_EQ(missing.openError(), dir + "/none.sys: cannot open: No such file or directory");
}

}  // namespace
