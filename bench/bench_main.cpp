// cmdlookup against the floor Qt itself sets on this machine, as ratios taken in one run, each
// measured end to end, to what the user sees:
// - start-up until the whole window is painted and flushed, and peak memory: separate processes,
//   in shuffled order every round after a warm-up round; wall time, CPU time, and instructions
//   counted by callgrind (stable on a shared machine);
// - a keystroke until the new command text is painted: in this process, benchmarks interleaved
//   at random with warm-up keystrokes first; wall and CPU time, and instructions counted by
//   callgrind in a child run of this program ("keys" mode);
// - a type selection until painted, and BuildCommand on plain-record fields beside the bare work
//   of a frame (XOR and hex text of its bytes).
// Prints one table with every goal, met or not.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_window.h"
#include "bench/paint_probe.h"
#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "command/command_frame.h"
#include "command/record_fields.h"
#include "window/main/tform1.h"

// Measures the tool beside bare Qt windows in two stages and prints the ratios as one table.
// `main` first starts the start-up probes as child processes through `Run`, then counts
// instructions in further children, one kind of which is this same program re-entered in its
// "keys" mode. Only after that does it create its own `QApplication` and run the registered
// benchmarks. `MedianReporter` keeps their medians by name, and the table code looks them up by
// the same names. `MakeKeyTarget` prepares the keystroke windows for both the timed and the
// instruction-counted runs, so the two figures describe the same work.
extern char** environ;

namespace cmdlookup::bench {
namespace {

// --- keystrokes and selection, in this process -------------------------------------------------

// Counts the paint events a widget receives.
class PaintCounter final : public QObject {
public:
    // The counter becomes a child of the widget it watches, so the widget deletes it and a caller
    // that creates one with `new` never has to.
    explicit PaintCounter(QWidget* watched) : QObject(watched) {
        watched->installEventFilter(this);
    }
    // Returning false lets the event go on to the widget. Returning true would swallow it, and the
    // widget would never paint at all.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// Runs the event loop until `output` has painted again: the update requests are posted events,
// and the window flushes what it painted before the request returns.
bool WaitUntilPainted(PaintCounter& output, int before) {
    // `processEvents` returns at once when nothing is pending, so this loop polls instead of
    // sleeping. The bound of 1000 rounds turns a window that never paints into a false result
    // instead of a hang.
    for (int round = 0; round < 1000; ++round) {
        if (output.paints != before) {
            return true;
        }
        QCoreApplication::processEvents();
    }
    return false;
}

// One character typed and deleted again: two keystrokes, each until the output is painted.
bool TypeAndDelete(QWidget* input, PaintCounter& output) {
    // The count is read before the key is sent. Read afterwards, it could already include the
    // repaint this key caused, and the wait would then look for one more paint that may not come.
    int before = output.paints;
    QTest::keyClick(input, Qt::Key_1);
    if (!WaitUntilPainted(output, before)) {
        return false;
    }
    before = output.paints;
    QTest::keyClick(input, Qt::Key_Backspace);
    return WaitUntilPainted(output, before);
}

void ChooseType(TForm1& form, int type) {
    // Setting the index from code does not emit `activated`, which Qt keeps for a choice made by
    // the user. The signal is therefore emitted by hand, after the index is in place, so that a
    // handler reading the selector sees the new type.
    form.typeSelector()->setCurrentIndex(type);
    emit form.typeSelector()->activated(type);
}

// Counted in `TypeAndDelete` calls, each of which is two keystrokes: 20 here means 40 keystrokes,
// the number the closing text prints.
constexpr int kWarmUpKeys = 20;

// The windows a keystroke is measured in, shown and ready.
struct KeyTarget {
    // Owns everything in the target: `input` and `output` are plain pointers to objects inside
    // this window's tree and die with it. A null window is how `MakeKeyTarget` reports that
    // nothing was painted.
    std::unique_ptr<QWidget> window;
    QWidget* input = nullptr;
    PaintCounter* output = nullptr;
};

// The numeric values matter. They are passed as benchmark arguments, become part of the result
// names ("BM_Keystroke/2" is `ShortType`), and travel as text to the child run in "keys" mode,
// which casts them back.
enum class Keys { LoneEdit, BareCommand, ShortType, IntervalType };

KeyTarget MakeKeyTarget(Keys which) {
    KeyTarget t;
    switch (which) {
        case Keys::LoneEdit: {
            auto window = std::make_unique<QWidget>();
            auto* edit = new QLineEdit(window.get());
            // The empty handler makes the lone edit pay for one signal delivery per keystroke
            // without doing any work in it. Input and output are the same widget here, so the wait
            // is for the edit's own repaint.
            QObject::connect(edit, &QLineEdit::textChanged, window.get(), [] {});
            t.input = edit;
            t.output = new PaintCounter(edit);
            t.window = std::move(window);
            break;
        }
        case Keys::BareCommand: {
            // A length of 17 gives 17 / 3 = 5 repeats of a three-character group plus two closing
            // characters: 5 * 3 + 2 = 17, which is six byte pairs. The member pointers are read
            // before the window is moved into the target.
            auto window = std::make_unique<BareCommandWindow>(17);
            t.input = window->input;
            t.output = new PaintCounter(window->output);
            t.window = std::move(window);
            break;
        }
        case Keys::ShortType:
        case Keys::IntervalType: {
            auto form = std::make_unique<TForm1>();
            // The type is chosen before the window is shown, so the warm-up and the measured
            // keystrokes all meet the form in the state under test.
            ChooseType(*form, which == Keys::IntervalType ? kIntervalType : 4);
            t.input = form->lineEdit(Field::Edit2);
            t.output = new PaintCounter(form->lineEdit(Field::Edit1));
            t.window = std::move(form);
            break;
        }
    }
    t.window->show();
    // Painting can only be awaited once the window is on screen. On failure an empty target is
    // returned, and the local window is destroyed together with its edits and counter.
    if (!QTest::qWaitForWindowExposed(t.window.get())) {
        return {};
    }
    t.input->setFocus();
    // The warm-up uses the same path as the measurement, so one-time costs such as loading glyphs
    // fall here. It also proves that a keystroke reaches the output: a single wait that runs out
    // gives up the whole target.
    for (int i = 0; i < kWarmUpKeys; ++i) {
        if (!TypeAndDelete(t.input, *t.output)) {
            return {};
        }
    }
    return t;
}

// Each iteration is one character typed and deleted, so the reported time covers two keystrokes
// and the table halves it. The edit ends every successful iteration with the text it began with,
// which keeps the iterations alike.
void BM_Keystroke(benchmark::State& state) {
    KeyTarget t = MakeKeyTarget(static_cast<Keys>(state.range(0)));
    if (!t.window) {
        state.SkipWithError("the window was not painted");
        return;
    }
    for (auto _ : state) {
        if (!TypeAndDelete(t.input, *t.output)) {
            // `SkipWithError` only marks the run as failed and does not leave the loop, hence the
            // explicit `break`.
            state.SkipWithError("the command text was not painted");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_TypeSelection(benchmark::State& state) {
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        state.SkipWithError("the window was not painted");
        return;
    }
    // Declared after the form so that it is destroyed first and detaches itself from its parent
    // edit. In the opposite order the form would delete an object that lives on the stack.
    PaintCounter command(form.lineEdit(Field::Edit1));
    for (auto _ : state) {
        int before = command.paints;
        // Every iteration selects the interval type and then goes back to type 4, so from the
        // second iteration on each starts from the same state. The time reported is for both
        // selections together.
        ChooseType(form, kIntervalType);
        WaitUntilPainted(command, before);
        before = command.paints;
        ChooseType(form, 4);
        WaitUntilPainted(command, before);
    }
}

// --- the core alone ----------------------------------------------------------------------------

void BM_BuildCommand(benchmark::State& state) {
    RecordFields fields;
    CommandLogic logic(fields);
    logic.Start();
    const int type = static_cast<int>(state.range(0));
    fields.userSelectType(type);
    fields.userEnter(Field::Edit2, "0A");
    // The data length has to fit the chosen type: the interval type takes the long frame, the
    // other registered type the short one.
    const int length = type == kIntervalType ? kLongFrameData : kShortFrameData;
    for (auto _ : state) {
        BuildCommand(fields, length);
        // Makes the compiler treat the fields as read, so that it cannot drop the call whose
        // result nothing else here uses.
        benchmark::DoNotOptimize(fields);
    }
}

// The least a frame costs: the XOR of its data bytes and their hex text.
void BM_BareFrame(benchmark::State& state) {
    std::array<std::uint8_t, kLongFrameData> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Gives the bytes differing values, cut to eight bits: 1, 38, 75, 112 and so on, with i =
        // 7 giving 260, stored as 4. For n = 4 the loop below writes "01 26 4B 70 " and then the
        // XOR of the four, "1C".
        data[i] = static_cast<std::uint8_t>(i * 37 + 1);
    }
    // Must not exceed `kLongFrameData`, the size of `data`. The text needs n * 3 + 2 characters,
    // and the buffer holds (kLongFrameData + 2) * 3, so the longest frame still fits.
    const auto n = static_cast<std::size_t>(state.range(0));
    std::array<char, (kLongFrameData + 2) * 3> text{};
    for (auto _ : state) {
        // Tells the compiler the bytes may have changed. Without this it could work out the text
        // once and leave the timed loop empty.
        benchmark::DoNotOptimize(data);
        constexpr char kDigits[] = "0123456789ABCDEF";
        std::uint8_t check = 0;
        char* at = text.data();
        for (std::size_t i = 0; i < n; ++i) {
            check ^= data[i];
            *at++ = kDigits[data[i] >> 4];
            *at++ = kDigits[data[i] & 15];
            *at++ = ' ';
        }
        *at++ = kDigits[check >> 4];
        *at++ = kDigits[check & 15];
        benchmark::DoNotOptimize(text);
    }
}

// With repetitions the library adds aggregate runs, among them the median that `MedianReporter`
// picks up. Without them there would be no median entry and the table would find no figures.
constexpr int kRepetitions = 7;
BENCHMARK(BM_Keystroke)
    ->Arg(static_cast<int>(Keys::LoneEdit))
    ->Arg(static_cast<int>(Keys::BareCommand))
    ->Arg(static_cast<int>(Keys::ShortType))
    ->Arg(static_cast<int>(Keys::IntervalType))
    ->Repetitions(kRepetitions);
BENCHMARK(BM_TypeSelection)->Repetitions(kRepetitions);
BENCHMARK(BM_BuildCommand)->Arg(4)->Arg(kIntervalType)->Repetitions(kRepetitions);
BENCHMARK(BM_BareFrame)->Arg(kShortFrameData)->Arg(kLongFrameData)->Repetitions(kRepetitions);

// Keeps the median of each benchmark's repetitions, wall and CPU, in ns per iteration.
class MedianReporter final : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the benchmarks go ahead; false would make the library stop before
    // running them.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "%s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
            }
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // Factor from the run's own unit to nanoseconds. `GetTimeUnitMultiplier` gives
                // units per second, so microseconds yield 1e9 / 1e6 = 1000.
                const double unit = run.time_unit == benchmark::kNanosecond
                                        ? 1.0
                                        : 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
                // Built from the function name and arguments alone, leaving out the repetition and
                // aggregate suffixes. The key is thus "BM_Keystroke/2", or just "BM_TypeSelection"
                // without arguments, as the table code spells it.
                const std::string name = run.run_name.function_name +
                                         (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
                wallNs[name] = run.GetAdjustedRealTime() * unit;
                cpuNs[name] = run.GetAdjustedCPUTime() * unit;
            }
        }
    }

    std::map<std::string, double> wallNs, cpuNs;
};

// --- child processes ---------------------------------------------------------------------------

struct Child {
    std::string out, err;
    bool ok = false;
};

// Runs a program to its end and collects both of its output streams. `args` is taken by value
// because `posix_spawnp` wants writable character pointers. `probeExit` adds one variable to the
// child's environment and leaves this process's own untouched.
Child Run(std::vector<std::string> args, bool probeExit) {
    Child child;
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        return child;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in the order they are added: the pipe ends replace standard
    // output and error, then the child drops the reading ends, which belong to the parent.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    // The variable has to be added before the pointers are gathered below, since growing `env`
    // moves its strings and would leave earlier pointers dangling.
    if (probeExit) {
        env.emplace_back("CMDLOOKUP_PROBE_EXIT=1");
    }
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    // Looks a bare name such as "valgrind" up in PATH and takes a name with a slash as it stands.
    // It returns an error number directly, so anything but 0 means no child was started.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copies of the writing ends. While it held them, the reads
    // below would never reach end of file, even after the child had exited.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        return child;
    }
    // The outputs are small; read the error stream after the output stream.
    for (auto [fd, text] : {std::pair{out[0], &child.out}, std::pair{err[0], &child.err}}) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            text->append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    }
    int status = 0;
    // Collects the exit status after both streams have ended, so that no zombie stays behind. A
    // child killed by a signal has not exited normally and counts as failed, as does any nonzero
    // exit code.
    waitpid(pid, &status, 0);
    child.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return child;
}

struct Startup {
    double ms, cpuMs, residentMb;
};

std::optional<Startup> StartOnce(const std::vector<std::string>& program) {
    // Taken before the spawn, so the figure includes starting the process. The probe prints its
    // own stamp, and subtracting the two makes sense only while both come from the same clock:
    // 5,120,000,000 - 5,000,000,000 ns gives 120 ms.
    const long long spawnNs = MonotonicNs();
    const Child child = Run(program, false);
    long long stampNs = 0, cpuNs = 0;
    long residentKb = 0;
    // The probe has to print three numbers: its stamp and its CPU time in nanoseconds, and its
    // memory in kilobytes. Fewer than three count as no result, which ends the whole program in
    // `main`.
    if (std::sscanf(child.out.c_str(), "%lld %lld %ld", &stampNs, &cpuNs, &residentKb) != 3) {
        return std::nullopt;
    }
    return Startup{static_cast<double>(stampNs - spawnNs) / 1e6, static_cast<double>(cpuNs) / 1e6,
                   static_cast<double>(residentKb) / 1024.0};
}

// Instructions a program runs, counted by callgrind: all of them for a start-up probe (which
// exits at its stamp), or those between the toggles of a "keys" run.
std::optional<double> Instructions(std::vector<std::string> program, bool fromStart) {
    std::vector<std::string> args = {"valgrind", "--tool=callgrind",
                                     "--callgrind-out-file=/dev/null"};
    // For a "keys" run, collection starts switched off, so the first toggle in `KeysMode` turns it
    // on and the second turns it off. Start-up and warm-up stay out of the count.
    if (!fromStart) {
        args.emplace_back("--collect-atstart=no");
    }
    args.insert(args.end(), program.begin(), program.end());
    const Child child = Run(args, fromStart);
    // Valgrind prefixes its lines with "==<pid>==". Qt may fork a helper, which reports too;
    // the program's own count follows its own prefix.
    const std::string prefix = child.err.substr(0, child.err.find(' ') + 1);
    const std::size_t at = child.err.find(prefix + "Collected :");
    if (!child.ok || prefix.size() < 5 || at == std::string::npos) {
        return std::nullopt;
    }
    // Skips the prefix and the label, then reads the number: from "==123== Collected : 4567" it
    // returns 4567. `strtod` passes over the blank after the colon by itself.
    return std::strtod(child.err.c_str() + at + prefix.size() + std::strlen("Collected :"),
                       nullptr);
}

// Again counted in pairs: 50 calls are 100 keystrokes, which is why `main` divides the count by
// 2.0 * kInstructionKeys.
constexpr int kInstructionKeys = 50;

// "keys" mode: counts only the keystrokes, after the warm-up.
int KeysMode(int argc, char* argv[]) {
    QApplication app(argc, argv);
    KeyTarget t = MakeKeyTarget(static_cast<Keys>(std::atoi(argv[2])));
    if (!t.window) {
        return 1;
    }
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < kInstructionKeys; ++i) {
        TypeAndDelete(t.input, *t.output);
    }
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

// Takes a copy because it sorts. {3, 1, 2} gives 2, {1, 2, 3, 4} gives the mean of the middle two,
// 2.5, and an empty list gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One row: a figure, ours and the reference in the same unit, the ratio and its goal.
void Row(const char* figure, double ours, double reference, const char* unit, const char* goal,
         double goalRatio) {
    // The goal is set on the ratio, so a value of 0 for `goalRatio` marks a row shown for
    // information, with its verdict left blank.
    const double ratio = reference > 0 ? ours / reference : 0;
    const char* verdict = goalRatio <= 0 ? "" : (ratio <= goalRatio ? "met" : "MISSED");
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n", figure, ours,
                unit, reference, unit, ratio, goal, verdict);
}

// Differs from `Row` in that the goal is a limit on our own figure, in the unit shown; the ratio
// is printed but not judged.
void AbsoluteRow(const char* figure, double ours, double reference, const char* unit,
                 const char* goal, double goalValue) {
    const char* verdict = goalValue <= 0 ? "" : (ours <= goalValue ? "met" : "MISSED");
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.2f× | %-7s | %-6s |\n", figure, ours,
                unit, reference, unit, reference > 0 ? ours / reference : 0, goal, verdict);
}

}  // namespace
}  // namespace cmdlookup::bench

int main(int argc, char* argv[]) {
    using namespace cmdlookup::bench;
    // Has to come before everything else, because `Instructions` starts this same program again:
    // the child must only type its keys and must not begin a full run of its own.
    if (argc >= 3 && std::strcmp(argv[1], "keys") == 0) {
        return KeysMode(argc, argv);
    }
    const std::string self = argv[0];
    const std::string folder = [&] {
        const std::size_t slash = self.rfind('/');
        return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
    }();
    const std::vector<std::string> ours = {folder + "/startup_cmdlookup"};
    const std::vector<std::string> bare = {folder + "/startup_bare"};
    const std::vector<std::string> chinese = {folder + "/startup_bare", "chinese"};
    // The program without Qt's Chinese texts, for what loading them costs.
    const std::vector<std::string> untranslated = {folder + "/startup_cmdlookup", "no-qt-texts"};
    int rounds = 15;
    bool instructions = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::atoi(argv[i] + 9);
        } else if (std::strcmp(argv[i], "--no-instructions") == 0) {
            instructions = false;
        }
    }

    // Start-up first, while this process holds no window: a warm-up round, then rounds in
    // shuffled order.
    constexpr std::size_t kPrograms = 4;
    const std::array<const std::vector<std::string>*, kPrograms> programs = {&ours, &bare, &chinese,
                                                                             &untranslated};
    std::vector<std::array<Startup, kPrograms>> perRound;
    // The fixed seed makes the orders repeat from one run of the program to the next, while the
    // shuffling still keeps any one program from holding the same place in every round.
    std::mt19937 shuffle(20261215);
    // Round -1 is the warm-up: its programs run like the others, which fills the disk cache, but
    // its figures are not kept.
    for (int round = -1; round < rounds; ++round) {
        std::array<int, kPrograms> order = {0, 1, 2, 3};
        std::shuffle(order.begin(), order.end(), shuffle);
        std::array<Startup, kPrograms> results{};
        for (int p : order) {
            const auto s = StartOnce(*programs[static_cast<std::size_t>(p)]);
            if (!s) {
                std::fprintf(stderr, "a start-up probe gave no figures (no display?)\n");
                return 1;
            }
            // Stored under the program's own index and not under its place in the shuffled order,
            // so index 0 is ours in every round.
            results[static_cast<std::size_t>(p)] = *s;
        }
        if (round >= 0) {
            perRound.push_back(results);
        }
    }
    // Divides within each round first and takes the median afterwards, so a slow spell of the
    // machine that hits both programs in one round cancels out. Rounds of 110 / 100 and 220 / 200
    // both give 1.1. The result need not equal the quotient of the two medians printed beside it.
    auto ratioMedian = [&](int reference, double Startup::*figure) {
        std::vector<double> ratios;
        for (const auto& r : perRound) {
            ratios.push_back(r[0].*figure / r[static_cast<std::size_t>(reference)].*figure);
        }
        return Median(ratios);
    };
    auto median = [&](int program, double Startup::*figure) {
        std::vector<double> values;
        for (const auto& r : perRound) {
            values.push_back(r[static_cast<std::size_t>(program)].*figure);
        }
        return Median(values);
    };

    // Instructions: start-up of each program, keystrokes in each window.
    std::array<double, kPrograms> startInstructions{};
    std::map<Keys, double> keyInstructions;
    if (instructions) {
        for (std::size_t p = 0; p < programs.size(); ++p) {
            startInstructions[p] = Instructions(*programs[p], true).value_or(0);
        }
        for (Keys k : {Keys::LoneEdit, Keys::BareCommand, Keys::ShortType, Keys::IntervalType}) {
            keyInstructions[k] =
                Instructions({self, "keys", std::to_string(static_cast<int>(k))}, false)
                    .value_or(0) /
                (2.0 * kInstructionKeys);
        }
    }

    // Created only now, so that the start-up probes and callgrind runs above did not share the
    // display with windows of this process.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Looks the name up as `MedianReporter` built it. A name that was not measured, for instance
    // because a filter left it out, gives 0.
    auto wall = [&](const std::string& name) { return reporter.wallNs[name]; };
    auto cpu = [&](const std::string& name) { return reporter.cpuNs[name]; };
    auto keys = [](Keys k) { return "BM_Keystroke/" + std::to_string(static_cast<int>(k)); };

    std::printf("| %-40s | %18s | %18s | %7s | %-7s | %-6s |\n", "figure (medians)", "cmdlookup",
                "reference", "ratio", "goal", "");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(42, '-').c_str(), std::string(20, '-').c_str(),
                std::string(20, '-').c_str(), std::string(9, '-').c_str(),
                std::string(9, '-').c_str(), std::string(8, '-').c_str());
    Row("start-up to whole window painted, instr.", startInstructions[0] / 1e6,
        startInstructions[1] / 1e6, "M", "≤ 1.10", 1.10);
    Row("  against bare + Chinese text, instr.", startInstructions[0] / 1e6,
        startInstructions[2] / 1e6, "M", "", 0);
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n", "  wall time",
                median(0, &Startup::ms), "ms", median(1, &Startup::ms), "ms",
                ratioMedian(1, &Startup::ms), "", "");
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n", "  CPU time",
                median(0, &Startup::cpuMs), "ms", median(1, &Startup::cpuMs), "ms",
                ratioMedian(1, &Startup::cpuMs), "", "");
    const double ourMb = median(0, &Startup::residentMb);
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n",
                "peak resident memory", ourMb, "MB", median(1, &Startup::residentMb), "MB",
                ratioMedian(1, &Startup::residentMb), "≤ 1.10",
                ratioMedian(1, &Startup::residentMb) <= 1.10 ? "met" : "MISSED");
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n",
                "  against bare + Chinese text", ourMb, "MB", median(2, &Startup::residentMb), "MB",
                ratioMedian(2, &Startup::residentMb), "≤ 1.03",
                ratioMedian(2, &Startup::residentMb) <= 1.03 ? "met" : "MISSED");
    Row("  without Qt's Chinese texts, instr.", startInstructions[0] / 1e6,
        startInstructions[3] / 1e6, "M", "", 0);
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n", "    wall time",
                median(0, &Startup::ms), "ms", median(3, &Startup::ms), "ms",
                ratioMedian(3, &Startup::ms), "", "");
    std::printf("| %-40s | %12.2f %-5s | %12.2f %-5s | %6.3f× | %-7s | %-6s |\n",
                "    peak resident memory", ourMb, "MB", median(3, &Startup::residentMb), "MB",
                ratioMedian(3, &Startup::residentMb), "", "");

    // An iteration is two keystrokes and is kept in nanoseconds, so dividing by 2e3 gives
    // microseconds per keystroke: 500,000 ns becomes 250 µs.
    const double lone = wall(keys(Keys::LoneEdit)) / 2e3;
    const double loneCpu = cpu(keys(Keys::LoneEdit)) / 2e3;
    Row("keystroke to painted command, type 4", wall(keys(Keys::ShortType)) / 2e3, lone, "µs",
        "≤ 2", 2);
    Row("  CPU time", cpu(keys(Keys::ShortType)) / 2e3, loneCpu, "µs", "", 0);
    Row("  instructions", keyInstructions[Keys::ShortType] / 1e3,
        keyInstructions[Keys::LoneEdit] / 1e3, "k", "≤ 2", 2);
    Row("keystroke to painted command, type 3", wall(keys(Keys::IntervalType)) / 2e3, lone, "µs",
        "≤ 3", 3);
    Row("  CPU time", cpu(keys(Keys::IntervalType)) / 2e3, loneCpu, "µs", "", 0);
    Row("  instructions", keyInstructions[Keys::IntervalType] / 1e3,
        keyInstructions[Keys::LoneEdit] / 1e3, "k", "≤ 3", 3);
    Row("  bare window writing a command text", wall(keys(Keys::BareCommand)) / 2e3, lone, "µs", "",
        0);
    Row("  its instructions", keyInstructions[Keys::BareCommand] / 1e3,
        keyInstructions[Keys::LoneEdit] / 1e3, "k", "", 0);
    std::printf("| %-40s | %12.2f %-5s | %18s | %7s | %-7s | %-6s |\n",
                "type selection 3 and back to 4, painted", wall("BM_TypeSelection") / 1e3, "µs", "",
                "", "", "");
    AbsoluteRow("BuildCommand, short frame", wall("BM_BuildCommand/4"), wall("BM_BareFrame/4"),
                "ns", "≤ 100 ns", 100);
    // The numbers in these names are the values of the arguments: 3 for `kIntervalType` and 20 for
    // `kLongFrameData`, as 4 is for the short frame above. If one of those constants changes, the
    // text here has to change with it.
    AbsoluteRow("BuildCommand, long frame", wall("BM_BuildCommand/3"), wall("BM_BareFrame/20"),
                "ns", "≤ 300 ns", 300);
    std::printf(
        "\n%d start-up rounds in shuffled order after a warm-up round; %u cores. Ratios of "
        "start-up "
        "wall and CPU time and of memory are medians of per-round ratios. Keystroke reference: a "
        "lone QLineEdit with an empty handler, to its repaint; keystrokes are medians of %d "
        "repetitions interleaved at random, after %d warm-up keystrokes; instructions by callgrind "
        "over %d keystrokes. BuildCommand reference: the XOR and hex text of the same bytes.\n",
        rounds, std::thread::hardware_concurrency(), kRepetitions, 2 * kWarmUpKeys,
        2 * kInstructionKeys);
    return 0;
}
