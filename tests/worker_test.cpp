// recpack-worker run as Bazel runs it: requests on standard input, responses on standard
// output, and once from a flag file; every record byte for byte what recpack makes itself.
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace recpack::test {
namespace {

RunResult runWorker(const std::vector<std::string>& arguments, const ScratchDir& dir, RunOptions options = {})
{
    options.executable = RECPACK_WORKER_EXECUTABLE;
    std::vector<std::string> all = {"--recpack", RECPACK_EXECUTABLE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run(all, dir.path(), options);
}

std::string response(int exitCode, const std::string& output, int requestId)
{
    return "{\"exitCode\":" + std::to_string(exitCode) + ",\"output\":\"" + output +
           "\",\"requestId\":" + std::to_string(requestId) + "}\n";
}

class Worker : public ::testing::Test {
  protected:
    void SetUp() override
    {
        RECPACK_POSIX_ONLY();
        dir.write("song.mid", patterned(300));
        dir.write("tip.html", "<p>tip</p>");
        std::filesystem::create_directories(dir / "sounds");
        dir.write("sounds/bell.wav", patterned(70000));
    }

    // The records that recpack makes when run directly, as the rule's plain actions run it.
    void packDirectly()
    {
        std::filesystem::create_directories(dir / "direct");
        ASSERT_EQ(run({"-type", "midi", "-name", "S\xC3\xA9", "-midFile", "song.mid", "-o", "direct/song.rec"},
                      dir.path())
                      .exitCode,
                  0);
        ASSERT_EQ(run({"-type", "tips", "-content", "tip.html", "-next", "@next.html", "-nav", "1", "-o",
                       "direct/tip.rec"},
                      dir.path())
                      .exitCode,
                  0);
        RunOptions dated;
        dated.environment = {"SOURCE_DATE_EPOCH=1000000000"};
        ASSERT_EQ(run({"-type", "wave", "-file", "bell.wav", "-o", "../direct/bell.sdb"}, dir / "sounds", dated)
                      .exitCode,
                  0);
    }

    ScratchDir dir;
};

TEST_F(Worker, AnswersRequestsBackToBackAndOneALineWithRecordsAsRecpackMakesThem)
{
    packDirectly();
    // As Bazel 4 writes them (back to back), then one a line; the worker's own environment
    // holds a SOURCE_DATE_EPOCH that recpack would refuse, which no request sees.
    const std::string requests =
        R"({"arguments":["-type","midi","-name","S\u00e9","-midFile","song.mid","-o","song.rec"],)"
        R"("inputs":[{"path":"song.mid","digest":"00"}],"requestId":0})"
        R"({"arguments":["--","-type","tips","-content","tip.html","-next","@@next.html","-nav","1","-o","tip.rec"]})"
        "\n"
        R"({"arguments":["--cwd","sounds","--source-date-epoch","1000000000","--output","bell.sdb","--",)"
        R"("-type","wave","-file","bell.wav"],"requestId":5})"
        "\n";
    RunOptions options;
    options.stdinBytes = requests;
    options.environment = {"SOURCE_DATE_EPOCH=soon"};
    const RunResult result = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, response(0, "", 0) + response(0, "", 0) + response(0, "", 5));
    EXPECT_EQ(dir.read("song.rec"), dir.read("direct/song.rec"));
    EXPECT_EQ(dir.read("tip.rec"), dir.read("direct/tip.rec"));
    EXPECT_EQ(dir.read("bell.sdb"), dir.read("direct/bell.sdb"));
    EXPECT_FALSE(dir.exists("sounds/bell.sdb"));
}

TEST_F(Worker, PutsRecpacksMessagesAndExitCodeInTheResponseAndGoesOn)
{
    const std::string requests =
        R"({"arguments":["-type","midi","-name","x","-midFile","\u00ff.mid","-o","a.rec"],"requestId":1})"
        R"({"arguments":["-help","midi"],"requestId":2})"
        R"({"arguments":["--cwd","missing","-type","midi"],"requestId":3})"
        R"({"arguments":["--cwd"],"requestId":4})"
        R"({"arguments":["-type","midi","-name","x","-midFile","song.mid","-o","b.rec"],"requestId":5})";
    RunOptions options;
    options.stdinBytes = requests;
    const RunResult result = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const RunResult help = run({"-help", "midi"}, dir.path());
    std::string helpJson;
    for (const char byte : help.out) {
        helpJson += byte == '\n' ? std::string("\\n") : std::string(1, byte);
    }
    ASSERT_EQ(helpJson.find('"'), std::string::npos);
    EXPECT_EQ(result.out, response(1, "Could not open file \\\"\xC3\xBF.mid\\\" for input.\\n", 1) + response(0, helpJson, 2) +
                              response(1, "cannot run " + std::string(RECPACK_EXECUTABLE) +
                                              " in missing: No such file or directory\\n",
                                       3) +
                              response(1, "the worker's option --cwd needs a value\\n", 4) + response(0, "", 5));
    EXPECT_EQ(dir.read("b.rec").substr(6, 2), std::string("x\0", 2));
}

TEST_F(Worker, StopsAtAMalformedRequestWithOneLine)
{
    RunOptions options;
    options.stdinBytes = R"({"arguments":["-help"]}{"arguments":["a"})";
    const RunResult result = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.substr(0, 14), "{\"exitCode\":0,");
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1);
    EXPECT_EQ(result.err, "malformed work request at byte 40: expected ',', found '}'\n");
}

TEST_F(Worker, RunsOneRequestFromItsFlagFileWithRecpacksExitCodeAndMessages)
{
    packDirectly();
    dir.write("wave.params", "--cwd\nsounds\n--source-date-epoch\n1000000000\n--output\nbell.sdb\n--\n"
                             "-type\nwave\n-file\nbell.wav\n");
    dir.write("midi.params", std::string("-type\nmidi\n-name\nS\xC3\xA9\n-midFile\nsong.mid\n-o\nsong.rec"));
    dir.write("tips.params", "-type\ntips\n-content\ntip.html\n-next\n@@next.html\n-nav\n1\n");
    dir.write("empty.params", "");
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string err;
        std::string out;
    };
    const std::string generalHelp = run({}, dir.path()).out;
    const Case cases[] = {
        {{"@wave.params"}, 0, "", ""},
        {{"@midi.params"}, 0, "", ""},
        {{"@tips.params", "-o", "tip.rec"}, 0, "", ""},
        {{"@tips.params"}, 1, "Argument -o is required, but was not given.\n", ""},
        {{"@empty.params"}, 0, "", generalHelp},
        {{"@missing.params"}, 1, "cannot read the flag file missing.params\n", ""},
        {{"-name", "x"}, 1, "A -type parameter is required.\n", ""},
    };
    for (const Case& c : cases) {
        const RunResult result = runWorker(c.arguments, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, c.out);
    }
    EXPECT_EQ(dir.read("song.rec"), dir.read("direct/song.rec"));
    EXPECT_EQ(dir.read("tip.rec"), dir.read("direct/tip.rec"));
    EXPECT_EQ(dir.read("bell.sdb"), dir.read("direct/bell.sdb"));
}

TEST_F(Worker, LearnsRecpacksExitCodeWhenStartedWithChildSignalsIgnored)
{
    RunOptions options;
    options.ignoredSignals = {SIGCHLD};
    options.stdinBytes =
        R"({"arguments":["-type","midi","-name","x","-midFile","song.mid","-o","a.rec"],"requestId":3})";
    const RunResult persistent = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(persistent.exitCode, 0);
    EXPECT_EQ(persistent.err, "");
    EXPECT_EQ(persistent.out, response(0, "", 3));
    options.stdinBytes.clear();
    const RunResult once =
        runWorker({"-type", "midi", "-name", "x", "-midFile", "song.mid", "-o", "b.rec"}, dir, options);
    EXPECT_EQ(once.exitCode, 0);
    EXPECT_EQ(once.err, "");
    EXPECT_EQ(once.out, "");
    EXPECT_EQ(dir.read("a.rec"), dir.read("b.rec"));
}

// A standard input left non-blocking by whoever made the pipe has no request yet where a
// blocking one would wait: the worker waits all the same, then answers.
TEST_F(Worker, WaitsForItsRequestsOnANonBlockingStandardInput)
{
    std::ifstream probe("/proc/self/syscall");
    if (!probe) {
        GTEST_SKIP() << "needs Linux's /proc/PID/syscall";
    }
    int requests[2];
    ASSERT_EQ(::pipe2(requests, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(requests[0], F_SETFL, O_NONBLOCK), 0);
    RunOptions options;
    options.executable = RECPACK_WORKER_EXECUTABLE;
    options.stdinFile = requests[0];
    options.stdoutPath = (dir / "responses").string();
    const int worker = start({"--recpack", RECPACK_EXECUTABLE, "--persistent_worker"}, dir.path(), options);
    ::close(requests[0]);
    // Until the worker waits in poll(2) for its first request, or has ended.
    bool waits = false;
    while (!waits && !hasEnded(worker)) {
        std::ifstream syscall("/proc/" + std::to_string(worker) + "/syscall");
        long number = -1;
        syscall >> number;
#ifdef SYS_poll
        waits = number == SYS_poll || number == SYS_ppoll;
#else
        waits = number == SYS_ppoll;
#endif
        std::this_thread::yield();
    }
    EXPECT_TRUE(waits) << "the worker ended before its request came";
    const std::string request =
        R"({"arguments":["-type","midi","-name","x","-midFile","song.mid","-o","a.rec"],"requestId":5})";
    ASSERT_EQ(::write(requests[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    ::close(requests[1]);
    EXPECT_EQ(finish(worker).exitCode, 0);
    EXPECT_EQ(dir.read("responses"), response(0, "", 5));
    EXPECT_TRUE(dir.exists("a.rec"));
}

TEST_F(Worker, RefusesToStartWithoutRecpack)
{
    RunOptions options;
    options.executable = RECPACK_WORKER_EXECUTABLE;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--persistent_worker"}, std::vector<std::string>{"--recpack"},
          std::vector<std::string>{"--recpack", "recpack", "--persistent_worker", "-type"}}) {
        const RunResult result = run(arguments, dir.path(), options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "usage: recpack-worker --recpack PATH --persistent_worker\n"
                              "       recpack-worker --recpack PATH @FLAGFILE | ARGUMENT...\n");
    }
}

}  // namespace
}  // namespace recpack::test
