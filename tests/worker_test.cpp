// recpack-worker run as Bazel runs it: requests on standard input (the proto protocol, or
// JSON), responses on standard output, and once from a flag file; every record byte for byte
// what recpack makes itself. It ends its recpack when it is killed, bounds what it keeps of
// recpack's output, and refuses requests and flag files over its limit.
#include "support/bytes.h"
#include "support/process_runner.h"
#include "support/scratch_dir.h"
#include "worker/record_process.h"
#include "worker/work_request_reader.h"
#include "worker/work_response.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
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

std::string varint(std::uint64_t value)
{
    std::string bytes;
    for (; value >= 0x80; value >>= 7) {
        bytes.push_back(static_cast<char>(0x80 | (value & 0x7F)));
    }
    bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A WorkRequest as Bazel writes one: its arguments, an input (read over by the worker), its
// request_id and cancel, led by its length.
std::string protoRequest(const std::vector<std::string>& arguments, std::uint32_t requestId = 0, bool cancel = false)
{
    std::string message;
    // Each field's key, then its value.
    const auto field = [&message](char key, const std::string& value) {
        message.push_back(key);
        message += value;
    };
    for (const std::string& argument : arguments) {
        field('\x0a', varint(argument.size()) + argument);
    }
    const std::string input = std::string("\x0a\x08song.mid\x12\x02\x01\x02", 14);
    field('\x12', varint(input.size()) + input);
    if (requestId != 0) {
        field('\x18', varint(requestId));
    }
    if (cancel) {
        message += "\x20\x01";
    }
    return varint(message.size()) + message;
}

// Starts a persistent worker (the proto protocol) whose standard input is a pipe that the
// test writes; its responses go to the file responses.
struct RunningWorker {
    int process = -1;
    int requests = -1;  // the writing end of its standard input
};

RunningWorker startWorker(const ScratchDir& dir)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2";
        return {};
    }
    RunOptions options;
    options.executable = RECPACK_WORKER_EXECUTABLE;
    options.stdinFile = ends[0];
    options.stdoutPath = (dir / "responses").string();
    const int process = start({"--recpack", RECPACK_EXECUTABLE, "--persistent_worker"}, dir.path(), options);
    ::close(ends[0]);
    return {process, ends[1]};
}

void send(const RunningWorker& worker, const std::string& bytes)
{
    ASSERT_EQ(::write(worker.requests, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The one child process of a process, from /proc.
int onlyChildOf(int process)
{
    std::ifstream children("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/children");
    int child = -1;
    int other = -1;
    children >> child >> other;
    return other < 0 ? child : -1;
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
    const RunResult result = runWorker({"--worker_protocol=json", "--persistent_worker"}, dir, options);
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
    const RunResult result = runWorker({"--worker_protocol=json", "--persistent_worker"}, dir, options);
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
    const RunResult result = runWorker({"--worker_protocol=json", "--persistent_worker"}, dir, options);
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
    const RunResult persistent = runWorker({"--worker_protocol=json", "--persistent_worker"}, dir, options);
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
    const int worker =
        start({"--recpack", RECPACK_EXECUTABLE, "--worker_protocol=json", "--persistent_worker"}, dir.path(), options);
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
        EXPECT_EQ(result.err, "usage: recpack-worker --recpack PATH [--worker_protocol=json] --persistent_worker\n"
                              "       recpack-worker --recpack PATH @FLAGFILE | ARGUMENT...\n");
    }
}

TEST_F(Worker, AnswersProtoRequestsWithRecordsAsRecpackMakesThem)
{
    packDirectly();
    // The rule's escapes: "\\xHH" for a byte, "@@" for a leading "@". A cancel request names
    // one that is answered already and gets no response. The worker's own SOURCE_DATE_EPOCH,
    // which recpack would refuse, reaches no request.
    const std::string requests =
        protoRequest({"--", "-type", "midi", "-name", "S\\xc3\\xa9", "-midFile", "song.mid", "-o", "song.rec"}) +
        protoRequest({"--", "-type", "tips", "-content", "tip.html", "-next", "@@next.html", "-nav", "1", "-o",
                      "tip.rec"},
                     7) +
        protoRequest({}, 7, true) +
        protoRequest({"--cwd", "sounds", "--source-date-epoch", "1000000000", "--output", "bell.sdb", "--", "-type",
                      "wave", "-file", "bell.wav"},
                     300) +
        protoRequest({"-type", "midi", "-name", "x", "-midFile", "missing\\x5c.mid", "-o", "m.rec"}, 0xFFFFFFFF) +
        protoRequest({"-name", "a\\qb"}, 2);
    RunOptions options;
    options.stdinBytes = requests;
    options.environment = {"SOURCE_DATE_EPOCH=soon"};
    const RunResult result = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const std::string missing = "Could not open file \"missing\\.mid\" for input.\n";
    const std::string badEscape = "an argument holds a backslash that is neither \"\\\\\" nor \"\\xHH\"\n";
    EXPECT_EQ(result.out, std::string("\x00", 1) + "\x02\x18\x07" + "\x03\x18\xac\x02" +
                              // exit_code 1, output, request_id -1 as ten bytes
                              varint(2 + 2 + missing.size() + 11) + "\x08\x01\x12" + varint(missing.size()) + missing +
                              "\x18\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01" + varint(6 + badEscape.size()) +
                              "\x08\x01\x12" + varint(badEscape.size()) + badEscape + "\x18\x02");
    EXPECT_EQ(dir.read("song.rec"), dir.read("direct/song.rec"));
    EXPECT_EQ(dir.read("tip.rec"), dir.read("direct/tip.rec"));
    EXPECT_EQ(dir.read("bell.sdb"), dir.read("direct/bell.sdb"));
}

TEST_F(Worker, RefusesAProtoRequestOverItsLimitOrMalformedWithOneLine)
{
    struct Case {
        std::string stream;
        std::string err;
    };
    const Case cases[] = {
        {protoRequest({"-help"}) + varint(worker::kMaxWorkRequestBytes + 1) + "\x0a",
         "malformed work request at byte 24: a request of 4194305 bytes; the worker takes at most 4194304\n"},
        {protoRequest({"-help"}) + "\x09\x0a\x07-hel",
         "malformed work request at byte 31: the stream ends 6 bytes into a request of 9\n"},
        {std::string("\x02\x1b\x00", 3), "malformed work request at byte 2: field 3 with wire type 3\n"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.stdinBytes = c.stream;
        const RunResult result = runWorker({"--persistent_worker"}, dir, options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

TEST_F(Worker, RefusesAFlagFileOverItsLimit)
{
    dir.write("huge.params", "-type\nmidi\n-name\n" + std::string(worker::kMaxWorkRequestBytes, 'n'));
    const RunResult result = runWorker({"@huge.params"}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "the flag file huge.params is over 4194304 bytes, more than a record's request can take\n");
    EXPECT_EQ(result.out, "");
}

TEST_F(Worker, KeepsTheFirstAndLastOfALongOutputAndSaysWhatItLeftOut)
{
    dir.write("sounds/long.wav", patterned(200000));
    RunOptions dated;
    dated.environment = {"SOURCE_DATE_EPOCH=0"};
    ASSERT_EQ(run({"-type", "wave", "-file", "long.wav", "-o", "../long.sdb"}, dir / "sounds", dated).exitCode, 0);
    const std::string record = dir.read("long.sdb");
    RunOptions options;
    options.stdinBytes = protoRequest(
        {"--cwd", "sounds", "--source-date-epoch", "0", "--", "-type", "wave", "-file", "long.wav", "-o", "/dev/stdout"},
        1);
    const RunResult result = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const std::size_t kept = worker::kKeptOutputBytes;
    const std::string output = record.substr(0, kept) + "\n[recpack-worker left out " +
                               std::to_string(record.size() - 2 * kept) + " bytes of recpack's output here]\n" +
                               record.substr(record.size() - kept);
    // Compared whole, printed by size: the record is binary.
    EXPECT_TRUE(result.out == worker::protoWorkResponse(0, output, 1)) << "a response of " << result.out.size() << " bytes";
}

// recpack streams a 256 MiB record to its standard output, which the worker captures: the
// worker's peak resident memory stays under 64 MiB. A second request holds the worker alive
// (its recpack reads a FIFO) while its peak is read.
TEST_F(Worker, StaysSmallWhileARequestStreamsToItsOutput)
{
    const std::filesystem::path big = dir / "sounds" / "big.wav";
    { std::ofstream(big).flush(); }
    std::filesystem::resize_file(big, std::uint64_t{256} << 20);
    ASSERT_EQ(::mkfifo((dir / "held.mid").c_str(), 0600), 0);
    const RunningWorker worker = startWorker(dir);
    send(worker, protoRequest({"--cwd", "sounds", "--", "-type", "wave", "-file", "big.wav", "-o", "/dev/stdout"}, 1) +
                     protoRequest({"-type", "midi", "-name", "x", "-midFile", "held.mid", "-o", "held.rec"}, 2));
    // Opened once the second request's recpack opens it: the first is answered.
    const int held = ::open((dir / "held.mid").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    std::ifstream status("/proc/" + std::to_string(worker.process) + "/status");
    std::string line;
    long peakKiB = -1;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            peakKiB = std::stol(line.substr(6));
        }
    }
    ::close(held);
    ::close(worker.requests);
    EXPECT_EQ(finish(worker.process).exitCode, 0);
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 64 * 1024) << "the worker's peak resident memory, KiB";
    RecordProperty("worker_peak_kib", std::to_string(peakKiB));
}

// A worker killed while its recpack runs (held by a FIFO it reads) leaves no recpack running:
// SIGTERM and SIGINT end it before the worker ends (the worker's handler waits for it), SIGKILL
// through the kernel after the worker has ended (Linux).
TEST_F(Worker, LeavesNoRecpackRunningWhenItIsKilled)
{
    ASSERT_EQ(::mkfifo((dir / "held.mid").c_str(), 0600), 0);
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const RunningWorker worker = startWorker(dir);
        send(worker, protoRequest({"-type", "midi", "-name", "x", "-midFile", "held.mid", "-o", "held.rec"}, 1));
        const int held = ::open((dir / "held.mid").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const int recpack = onlyChildOf(worker.process);
        ASSERT_GT(recpack, 0);
        const int recpackEnd = static_cast<int>(::syscall(SYS_pidfd_open, recpack, 0));
        if (recpackEnd < 0) {
            GTEST_SKIP() << "needs pidfd_open";
        }
        ASSERT_EQ(::kill(worker.process, signal), 0);
        EXPECT_EQ(finish(worker.process).signal, signal);
        // Readable once recpack has ended: at once where the worker's handler ended it; the
        // bound only keeps a failing run from hanging.
        pollfd ended{recpackEnd, POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, signal == SIGKILL ? 60000 : 0), 1) << "recpack outlived its worker";
        ::close(recpackEnd);
        ::close(held);  // an orphaned recpack reads the end of its input and goes on
        ::close(worker.requests);
    }
}

TEST_F(Worker, SaysSoAndExitsWhenItsOutputIsGone)
{
    RunOptions options;
    options.stdinBytes = protoRequest({"-help"}, 1);
    options.brokenStdout = true;
    const RunResult result = runWorker({"--persistent_worker"}, dir, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "cannot write a work response to standard output: Broken pipe\n");
}

}  // namespace
}  // namespace recpack::test
