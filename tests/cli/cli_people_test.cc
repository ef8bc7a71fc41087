// trawler-cli for people and for scripts, end to end: the real binary against the fixture
// sites, on a pseudo-terminal where a person would sit (the table, the prompt, colour) and
// on pipes where a script reads (fixed columns, exit codes, hints).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fixture_sites.h"
#include "tests/support/support.h"

namespace trawler {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Upper bound on each child run, so a hanging binary fails the test instead of blocking it.
constexpr auto kHangGuard = 120s;

// Splits on LF and drops one trailing CR from each line. A final newline adds no empty line, but
// "a\n\nb" keeps its empty middle line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Splits on every tab and keeps empty fields: "a\t\tb\t" gives "a", "", "b" and "". This is how a
// line ending in an empty address still counts eight fields.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (const char c : line) {
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  return fields;
}

// Every run of 40 upper-case hex digits becomes <HASH>, so outputs and request targets compare
// without their hashes. Lower-case hex is left as it is.
std::string Hashless(const std::string& text) {
  static const std::regex hash("[0-9A-F]{40}");
  return std::regex_replace(text, hash, "<HASH>");
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id in the name keeps temporary files of concurrent test processes apart.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "/" + std::to_string(getpid()) + "_" + name;
}

// Runs trawler-cli on a pseudo-terminal (stdin and stdout; stderr a pipe) 100 columns
// wide, types `answer` when the prompt shows, and writes what the terminal showed and
// stderr to files. Prints the exit code.
constexpr char kOnATerminal[] = R"py(
import os, pty, select, struct, subprocess, sys, termios, fcntl, time
out_path, err_path, answer = sys.argv[1], sys.argv[2], sys.argv[3]
master, slave = pty.openpty()
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
err = open(err_path, "wb")
child = subprocess.Popen(sys.argv[4:], stdin=slave, stdout=slave, stderr=err, close_fds=True)
os.close(slave)
shown, prompts, deadline = b"", 0, time.monotonic() + 60
answers = [a for a in answer.split("|") if a]
while time.monotonic() < deadline:
    ready, _, _ = select.select([master], [], [], 0.2)
    if ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        shown += data
        while shown.count(b"q to quit): ") > prompts:
            prompts += 1
            if answers:
                os.write(master, answers.pop(0).encode())
            else:
                os.write(master, b"\x04")  # end of input
    elif child.poll() is not None:
        break
code = child.wait(timeout=30)
open(out_path, "wb").write(shown)
print(code)
)py";

// code stays -1 when the terminal script printed no exit code.
struct TerminalRun {
  int code = -1;
  std::string shown;  // what the terminal showed, CR LF as LF
  std::string err;
};

// Every test gets its own fixture sites. SetUp stops the test when they did not start.
class CliPeopleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fixture_.ok()); }

  // Entries of the form NAME=value set a variable and bare names unset it, so the child sees only
  // the fixture's proxy and none of the caller's colour, display, column or host settings. Entries
  // in `more` come after the defaults, and the hint cases rely on a later entry for the same name
  // taking effect.
  std::vector<std::string> Environment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> environment = {"http_proxy=" + fixture_.ProxyUrl(),
                                            "no_proxy",
                                            "NO_PROXY",
                                            "HTTP_PROXY",
                                            "TRAWLER_HOSTS",
                                            "NO_COLOR",
                                            "DISPLAY",
                                            "WAYLAND_DISPLAY",
                                            "COLUMNS"};
    environment.insert(environment.end(), more.begin(), more.end());
    return environment;
  }

  // A hang or a crash fails the test, but the result is still returned, so the caller can also
  // check its code and output.
  test::ChildResult Run(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment = {},
                        const std::string& program = test::TrawlerCliPath()) {
    test::ChildProcess child(program, args, {.environment = Environment(environment)});
    test::ChildResult result = child.Wait(kHangGuard);
    EXPECT_TRUE(result.ended) << "still running at the hang guard";
    EXPECT_FALSE(result.signalled) << "crashed";
    return result;
  }

  // `answers`: what is typed at each prompt, "|" between them; after the last, the end of
  // input.
  TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::string& answers,
                            const std::vector<std::string>& environment = {}) {
    // The script takes the two output paths and the answers first, then the command to run. It
    // prints the child's exit code on its stdout, where stoi reads it. If nothing was printed, the
    // code stays -1.
    const std::string outPath = TempPath("terminal_out");
    const std::string errPath = TempPath("terminal_err");
    std::vector<std::string> pythonArgs = {"-c",    kOnATerminal, outPath,
                                           errPath, answers,      test::TrawlerCliPath()};
    pythonArgs.insert(pythonArgs.end(), args.begin(), args.end());
    test::ChildProcess python(test::kPython, pythonArgs, {.environment = Environment(environment)});
    const test::ChildResult result = python.Wait(kHangGuard);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.err, "");
    TerminalRun run;
    run.code = result.out.empty() ? -1 : std::stoi(result.out);
    run.shown = ReadFile(outPath);
    // Every CR is removed, so the terminal's CR LF line endings compare as LF.
    run.shown.erase(std::remove(run.shown.begin(), run.shown.end(), '\r'), run.shown.end());
    run.err = ReadFile(errPath);
    return run;
  }

  // The targets the fixture was asked for, hashes written <HASH>.
  std::vector<std::string> Targets() {
    // The requests the fixture recorded since its last Reset, in the order they arrived.
    std::vector<std::string> targets;
    for (const test::RecordedRequest& request : fixture_.Requests()) {
      targets.push_back(Hashless(request.Target()));
    }
    return targets;
  }

  test::FixtureSites fixture_;
};

// ---------------------------------------------------------------- on a terminal

TEST_F(CliPeopleTest, PickFetchesOnlyTheChosenHits) {
  // What hit 2's link and address are, from a script's run.
  const test::ChildResult plain = Run({"--site", "1", "--magnet", "x"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  const std::vector<std::string> hit2 = Fields(Lines(plain.out).at(1));
  const std::string link2 = hit2.at(6);
  const std::string address2 = hit2.at(7);
  ASSERT_THAT(address2, StartsWith("magnet:?xt=urn:btih:"));

  // detailRequests counts the detail pages fetched. "2" fetches one page, while "q" or the end of
  // input fetch none, and "1-2" fetches two. "9" is refused on a three-hit list, the prompt comes
  // again, and "2" is taken.
  struct Case {
    std::vector<std::string> args;
    std::string answers;
    int code;
    int detailRequests;
    std::vector<std::string> errs;  // each found in stderr
  } const cases[] = {
      {{"--site", "1", "x"}, "2\n", 0, 1, {}},
      {{"--site", "1", "x"}, "q\n", 0, 0, {}},
      {{"--site", "1", "x"}, "", 0, 0, {}},  // the end of input
      // A bad answer is explained and asked again.
      {{"--site", "1", "x"}, "9\n|2\n", 0, 1, {"trawler-cli: there is no hit 9: the list has 3\n"}},
      {{"--site", "1", "x"}, "1-2\n", 0, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers);
    // Resetting keeps each case's request count from including earlier cases.
    fixture_.Reset();
    const TerminalRun run = RunOnTerminal(c.args, c.answers);
    EXPECT_EQ(run.code, c.code) << run.err;
    for (const std::string& err : c.errs) EXPECT_THAT(run.err, HasSubstr(err));
    // The table, then the prompt.
    EXPECT_THAT(
        Hashless(run.shown),
        StartsWith("#  name             size  date\n"
                   "\x1B[33m1\x1B[0m  \x1B[1mx 第1页 第1条\x1B[0m  \x1B[32m1.1 GB\x1B[0m  "));
    // This prompt ends with the text the terminal script watches for before it types the next
    // answer.
    EXPECT_THAT(run.shown, HasSubstr("\nhit number(s) to fetch (e.g. 2, 1-3, q to quit): "));
    int details = 0;
    for (const std::string& target : Targets())
      details += target.find("/detail/") != std::string::npos;
    EXPECT_EQ(details, c.detailRequests);
    // Only cases that fetch hit 2 alone check that the last request was hit 2's page. "1-2"
    // contains a 2 but fetches two pages, so it is skipped.
    if (c.answers.find('2') != std::string::npos && c.detailRequests == 1) {
      // Hit 2's page, and its address printed on a line of its own.
      EXPECT_EQ(Targets().back(), Hashless(link2));
      EXPECT_THAT(run.shown, HasSubstr("\n" + address2 + "\n"));
    }
  }
}

// Colour counts as present when any ESC [ sequence appears. On a terminal, colour is on unless
// NO_COLOR or --color=never is given. On a pipe, it needs --color=always, and even that is ignored
// with --json.
TEST_F(CliPeopleTest, ColourOnlyOnATerminalAndNeverWithNoColor) {
  struct Case {
    bool terminal;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    bool colour;
  } const cases[] = {
      {true, {"-s1", "x"}, {}, true},
      {true, {"-s1", "x"}, {"NO_COLOR=1"}, false},
      {true, {"-s1", "--color=never", "x"}, {}, false},
      {false, {"-s1", "x"}, {}, false},
      {false, {"-s1", "--color", "auto", "x"}, {}, false},
      {false, {"-s1", "--color=always", "x"}, {}, true},
      {false, {"-s1", "--json", "--color=always", "x"}, {}, false},  // JSON never
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + (c.terminal ? " on a terminal" : ""));
    const std::string shown = c.terminal ? RunOnTerminal(c.args, "q\n", c.environment).shown
                                         : Run(c.args, c.environment).out;
    EXPECT_EQ(shown.find("\x1B[") != std::string::npos, c.colour) << shown;
  }
}

// On a terminal, an output format means a script is reading: nothing is asked.
TEST_F(CliPeopleTest, NothingIsAskedWithAnOutputFormat) {
  // Each format runs on a terminal with "2" ready to type, yet no prompt may appear.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--json", "x"},
                                               {"--csv", "x"},
                                               {"--header", "x"},
                                               {"--magnet", "x"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const TerminalRun run = RunOnTerminal(args, "2\n");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.shown, Not(HasSubstr("to fetch")));
  }
  // Off a terminal (stdin is /dev/null), --open without a number has nothing to pick from.
  const test::ChildResult open = Run({"--open", "x"});
  EXPECT_EQ(open.code, 2);
  EXPECT_THAT(open.err, StartsWith("trawler-cli: --open without a number picks hits on a "
                                   "terminal: give the hit's number (--open N)\n"));
}

// The fake tools, first on PATH, write their name and arguments to "args" and their input to
// "copied". DISPLAY alone selects the X tool with "-selection clipboard", and a set
// WAYLAND_DISPLAY selects the other tool. Several addresses are joined by newlines, with no
// newline after the last.
TEST_F(CliPeopleTest, CopyHandsThePickedAddressesToTheClipboardTool) {
  // Stand-ins for xclip and wl-copy, first on PATH, that record their arguments and input.
  const std::string bin = TempPath("clipboard_bin");
  std::filesystem::create_directories(bin);
  for (const char* tool : {"xclip", "wl-copy"}) {
    // echo adds a newline after "name arguments", hence the "\n" added to the expected text. With
    // no arguments the line reads "wl-copy " with a trailing space.
    std::ofstream(bin + "/" + tool) << "#!/bin/sh\necho \"" << tool << " $*\" > '" << bin
                                    << "/args'\ncat > '" << bin << "/copied'\n";
    ::chmod((bin + "/" + tool).c_str(), 0700);
  }
  // /usr/bin and /bin stay on PATH so that the fake tools' sh and cat are found.
  const std::string path = "PATH=" + bin + ":/usr/bin:/bin";
  // On site 3, field 6 of a plain run already holds the magnet address, so no --magnet is needed.
  const test::ChildResult plain = Run({"--site", "3", "x"});
  const std::string address2 = Fields(Lines(plain.out).at(1)).at(6);
  const std::string address3 = Fields(Lines(plain.out).at(2)).at(6);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    const char* answers;
    const char* tool;
    std::string copied;
    const char* err;
  } const cases[] = {
      {{"-s3", "--copy", "x"},
       {path, "DISPLAY=:99"},
       "2\n",
       "xclip -selection clipboard",
       address2,
       "trawler-cli: copied hit 2 with xclip\n"},
      {{"-s3", "--copy", "x"},
       {path, "DISPLAY=:99", "WAYLAND_DISPLAY=wayland-0"},
       "2 3\n",
       "wl-copy ",
       address2 + "\n" + address3,
       "trawler-cli: copied 2 addresses with wl-copy\n"},
      // Scripts: hit N without asking (stdin is a terminal here, but the number is given).
      {{"-s3", "--copy", "3", "x"},
       {path, "DISPLAY=:99"},
       "",
       "xclip -selection clipboard",
       address3,
       "site 3 page 1 (engine3.example): copied hit 3 with xclip\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Removing "copied" keeps a case that never runs a tool from passing on a previous case's
    // file.
    std::filesystem::remove(bin + "/copied");
    const TerminalRun run = RunOnTerminal(c.args, c.answers, c.environment);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.err));
    EXPECT_EQ(ReadFile(bin + "/args"), std::string(c.tool) + "\n");
    EXPECT_EQ(ReadFile(bin + "/copied"), c.copied);
  }
  // No desktop session: said, and the run counts as failed.
  const TerminalRun none = RunOnTerminal({"-s3", "--copy", "1", "x"}, "", {path});
  EXPECT_EQ(none.code, 3);
  EXPECT_THAT(none.err, HasSubstr("cannot copy: no desktop session to copy to"));
}

// ---------------------------------------------------------------- for scripts

TEST_F(CliPeopleTest, TsvColumnsDoNotMoveWithOptions) {
  // Every line has eight columns whatever the options. Sites 1 and 2 leave the address field empty
  // unless --magnet is given, and site 3's link is already a magnet address. The line for hit 1
  // must appear unchanged in each run, with and without --header.
  const std::string header = "site\tpage\tnumber\tname\tsize\tdate\tlink\taddress";
  const std::string site1 =
      "1\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine1.example/detail/<HASH>.html\t";
  const std::string site2 =
      "2\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\thttp://engine2.example/detail/<HASH>.html\t";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the line of hit 1 of the first site asked for
  } const cases[] = {
      {{"--site", "1", "x"}, site1},
      {{"--site", "all", "x"}, site1},
      {{"--site", "1", "--pages", "2", "x"}, site1},
      {{"--site", "1", "--merge", "--sort", "name", "x"}, site1},
      // Site 2's relative link made absolute: usable on its own.
      {{"--site", "2", "x"}, site2},
      {{"--site", "2", "--magnet", "x"}, site2 + "magnet:?xt=urn:btih:<HASH>"},
      {{"--site", "3", "x"},
       "3\t1\t1\tx 第1页 第1条\t1.1 GB\t2026-12-01\tmagnet:?xt=urn:btih:<HASH>\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    for (const bool withHeader : {false, true}) {
      std::vector<std::string> args = c.args;
      // --header is put in front of the other arguments, and only the first line may change.
      if (withHeader) args.insert(args.begin(), "--header");
      const test::ChildResult result = Run(args);
      EXPECT_EQ(result.code, 0) << result.err;
      std::vector<std::string> lines = Lines(Hashless(result.out));
      ASSERT_FALSE(lines.empty());
      if (withHeader) {
        EXPECT_EQ(lines.front(), header);
        lines.erase(lines.begin());
      }
      // Fields() keeps the empty field after a trailing tab, so lines with no address still count
      // eight.
      for (const std::string& line : lines) EXPECT_EQ(Fields(line).size(), 8u) << line;
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << result.out;
    }
  }
}

// Site 1 is set to return six hits, as the "1 5" and "1 6" results need. --match is a regular
// expression on the name that ignores case, and --limit counts only the hits that match. A run
// that prints nothing exits with code 1. Several keyword words are joined by one space, and every
// byte of the keyword is percent-encoded in the search path.
TEST_F(CliPeopleTest, LimitMatchAndKeywordWords) {
  fixture_.SetMode(1, "normal", 6);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> numbers;  // site and number of each hit printed
    std::string target;                // a request the fixture saw; "" for any
  } const cases[] = {
      {{"--limit", "2", "x"}, {"1 1", "1 2"}, ""},
      {{"--match", "第[25]条", "x"}, {"1 2", "1 5"}, ""},
      {{"--match", "第[25]条", "--limit", "1", "x"}, {"1 2"}, ""},
      {{"--match", "X 第1页", "--site", "3", "x"}, {"3 1", "3 2", "3 3"}, ""},  // case ignored
      {{"--merge", "--sort", "size", "--limit", "2", "x"}, {"1 6", "1 5"}, ""},
      {{"--match", "nothing", "x"}, {}, ""},
      // Several words are one keyword.
      {{"ubuntu", "desktop", "--limit", "1"},
       {"1 1"},
       "http://engine1.example/search/%75%62%75%6E%74%75%20%64%65%73%6B%74%6F%70/currentPage/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fixture_.Reset();
    // The mode is set again after Reset, so every case starts from the same six-hit site.
    fixture_.SetMode(1, "normal", 6);
    const test::ChildResult result = Run(c.args);
    EXPECT_EQ(result.code, c.numbers.empty() ? 1 : 0) << result.err;
    std::vector<std::string> numbers;
    for (const std::string& line : Lines(result.out)) {
      const std::vector<std::string> fields = Fields(line);
      // Fields 0 and 2 are the site and the hit number.
      numbers.push_back(fields.at(0) + " " + fields.at(2));
    }
    EXPECT_EQ(numbers, c.numbers);
    if (!c.target.empty()) {
      EXPECT_EQ(Targets().front(), c.target);
    }
  }
}

// A reader that stops early is no failure: exit 0, nothing said.
TEST_F(CliPeopleTest, AClosedPipeEndsQuietlyWithExitCode0) {
  // With 20000 hits the output far outgrows a pipe's buffer. Closing stdout after the first line
  // means the program's later writes fail, and it must still end within 20 seconds with code 0 and
  // no error text.
  fixture_.SetMode(1, "normal", 20000);
  test::ChildProcess child(test::TrawlerCliPath(), {"--site", "1", "x"},
                           {.environment = Environment()});
  ASSERT_TRUE(child.ReadLine(30s).has_value());
  child.CloseStdout();
  const test::ChildResult result = child.Wait(20s);
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.code, 0);
  EXPECT_THAT(result.err, Not(HasSubstr("error")));
}

// Asking for a hit number beyond the page's count is a usage error, exit 2. The message is
// prefixed with the site, the page and the host.
TEST_F(CliPeopleTest, ThingsThatAreNotThereAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* err;  // all of stderr
    std::vector<std::string> environment = {};
  } const cases[] = {
      {{"--site", "3", "--open", "99", "x"},
       "site 3 page 1 (engine3.example): cannot open hit 99: the page has 3 hits\n"},
      {{"--site", "3", "--copy=4", "x"},
       "site 3 page 1 (engine3.example): cannot copy hit 4: the page has 3 hits\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = Run(c.args, c.environment);
    EXPECT_EQ(result.code, 2);
    EXPECT_THAT(result.err, HasSubstr(c.err));
  }
}

// Each case must exit with code 2 and exactly these two lines on stderr. A keyword made only of
// whitespace, including U+3000, counts as empty. For --host, a URL is refused and the message
// suggests the host, with any port, without its scheme or path.
TEST_F(CliPeopleTest, UsageErrorsOfTheNewOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } const cases[] = {
      {{""}, "the keyword is empty: give something to search for"},
      {{" ", "\t"}, "the keyword is empty: give something to search for"},
      {{"\u3000"}, "the keyword is empty: give something to search for"},
      {{"--limit", "0", "x"}, "--limit takes a whole number from 1 to 2147483647, not '0'"},
      {{"--color", "yes", "x"}, "--color takes auto, always or never, not 'yes'"},
      {{"--match", "(", "x"}, "--match: '(' is not a regular expression"},
      {{"--json", "--header", "x"}, "--header goes with TSV lines, not --json or --csv"},
      {{"--open", "1", "--copy", "x"}, "--open and --copy exclude each other"},
      {{"--copy", "1", "--site", "all", "x"}, "--copy needs one site and one page"},
      {{"--host", "1=http://x", "x"},
       "--host: '1=http://x': a host name, not a URL, goes after '=': write 1=x"},
      {{"--host", "2=https://mirror.test:8443/path", "x"},
       "--host: '2=https://mirror.test:8443/path': a host name, not a URL, goes after '=': "
       "write 2=mirror.test:8443"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const test::ChildResult result = Run(c.args);
    EXPECT_EQ(result.code, 2);
    EXPECT_EQ(result.err, "trawler-cli: " + std::string(c.error) +
                              "\nTry 'trawler-cli --help' for more information.\n");
  }
  // Targets() is never reset in the loop, so it covers every case: no usage error may reach the
  // fixture.
  EXPECT_THAT(Targets(), ::testing::IsEmpty());
  // A malformed TRAWLER_HOSTS does not keep --help from helping.
  const test::ChildResult help = Run({"--help"}, {"TRAWLER_HOSTS=garbage"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.out, StartsWith("usage: trawler-cli"));
  EXPECT_EQ(help.err, "");
  const test::ChildResult search = Run({"x"}, {"TRAWLER_HOSTS=garbage"});
  EXPECT_EQ(search.code, 2);
  EXPECT_THAT(search.err, StartsWith("trawler-cli: TRAWLER_HOSTS: 'garbage' is not N=NAME"));
}

// ---------------------------------------------------------------- failures and hints

TEST_F(CliPeopleTest, APageCutAtTheBodyCapCountsAsFailed) {
  // The three hits read before the 64 MiB cut are still printed, yet the run exits with code 3,
  // and the message names the cut URL.
  fixture_.SetMode(1, "hugepage");
  const test::ChildResult result = Run({"--site", "1", "x"});
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(Lines(result.out).size(), 3u) << "the hits before the cut are printed";
  EXPECT_THAT(result.err,
              HasSubstr("site 1 page 1 (engine1.example): 3 hits, but the answer was cut short: "
                        "the page was cut at 64 MiB for http://engine1.example:80/search/%78/"
                        "currentPage/1\n"));
}

// Site 3 asks for its result page also after its key page failed: both are named.
TEST_F(CliPeopleTest, AFailedSearchNamesEveryRequest) {
  // The regular expression needs both failures, the key page and then the result page, joined by
  // ", then".
  fixture_.SetMode(3, "redirectfile");
  const test::ChildResult result = Run({"--site", "3", "x"});
  EXPECT_EQ(result.code, 3);
  EXPECT_THAT(result.err, ::testing::MatchesRegex(
                              "site 3 page 1 \\(engine3.example\\): could not search: .* for "
                              "http://engine3.example:80/, then .* for "
                              "http://engine3.example:80/search//1/0.html\n"));
}

// Each case checks only which texts appear in stderr and which do not. The cases cover a proxy
// host that cannot be resolved, HTTP_PROXY set without http_proxy, both set, and a copy of the
// program outside the build tree.
TEST_F(CliPeopleTest, HintsNameTheRealCause) {
  // An installed copy of the program: outside the build tree.
  const std::string installed = TempPath("installed_bin");
  std::filesystem::create_directories(installed);
  // The copy is made under the temporary directory, so the program runs from outside the build
  // tree.
  std::filesystem::copy_file(test::TrawlerCliPath(), installed + "/trawler-cli",
                             std::filesystem::copy_options::overwrite_existing);
  struct Case {
    std::string program;
    std::vector<std::string> environment;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } const cases[] = {
      // A proxy whose name does not resolve: said so, and no placeholder hint.
      {test::TrawlerCliPath(),
       {"http_proxy=http://proxy.invalid:3128"},
       {"could not resolve the proxy",
        "trawler-cli: the proxy's name could not be resolved: check the host in http_proxy, "
        "or unset http_proxy to connect directly\n"},
       {"placeholder"}},
      // HTTP_PROXY alone is not read (the placeholder host then fails to resolve).
      {test::TrawlerCliPath(),
       {"http_proxy", "HTTP_PROXY=" + fixture_.ProxyUrl()},
       {"trawler-cli: HTTP_PROXY is set but not read: for http addresses only the lower-case "
        "http_proxy is (as in curl, so that a web server's Proxy header cannot set it); set "
        "http_proxy\n",
        "tools/fixture_sites.py"},
       {}},
      {test::TrawlerCliPath(),
       {"http_proxy", "HTTP_PROXY=" + fixture_.ProxyUrl(), "http_proxy=" + fixture_.ProxyUrl()},
       {},
       {"HTTP_PROXY"}},
      // The installed program points at nothing the package does not ship.
      {installed + "/trawler-cli",
       {"http_proxy"},
       {"trawler-cli: engine1.example is a placeholder host of this build, not a real site: "
        "give a real host with --host 1=NAME or in TRAWLER_HOSTS (man trawler-cli: "
        "ENVIRONMENT)\n"},
       {"tools/", "-DTRAWLER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.environment) + " " + c.program);
    // The exit code is not checked here, only the hint texts.
    const test::ChildResult result = Run({"--site", "1", "x"}, c.environment, c.program);
    for (const std::string& text : c.present) EXPECT_THAT(result.err, HasSubstr(text));
    for (const std::string& text : c.absent) EXPECT_THAT(result.err, Not(HasSubstr(text)));
  }
}

}  // namespace
}  // namespace trawler
