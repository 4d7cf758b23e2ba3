// cmdlookup against the floor Qt itself sets on this machine, as ratios taken in one run:
// start-up to first paint and peak memory (separate processes, alternating), one keystroke until
// the command text is rebuilt, one type selection, and BuildCommand on plain-record fields.
// Prints one table.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bare_window.h"
#include "bench/paint_probe.h"
#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "command/command_frame.h"
#include "command/record_fields.h"
#include "window/tform1.h"

extern char** environ;

namespace cmdlookup::bench {
namespace {

// --- keystrokes and selection, in this process -------------------------------------------------

// One character typed and deleted again: two keystrokes, each ending with its handler done.
void TypeAndDelete(QLineEdit* edit) {
    QTest::keyClick(edit, Qt::Key_1);
    QTest::keyClick(edit, Qt::Key_Backspace);
}

void BM_KeystrokeFloor(benchmark::State& state) {
    QWidget window;
    auto* edit = new QLineEdit(&window);
    QObject::connect(edit, &QLineEdit::textChanged, &window, [] {});
    window.show();
    for (auto _ : state) {
        TypeAndDelete(edit);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void ChooseType(TForm1& form, int type) {
    form.typeSelector()->setCurrentIndex(type);
    emit form.typeSelector()->activated(type);
}

void BM_KeystrokeCmdlookup(benchmark::State& state) {
    TForm1 form;
    form.show();
    ChooseType(form, static_cast<int>(state.range(0)));
    QLineEdit* address = form.lineEdit(Field::Edit2);
    TypeAndDelete(address);
    if (form.text(Field::Edit1).size() != (state.range(0) == kIntervalType ? 65u : 17u)) {
        state.SkipWithError("the command text was not rebuilt");
    }
    for (auto _ : state) {
        TypeAndDelete(address);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_TypeSelection(benchmark::State& state) {
    TForm1 form;
    form.show();
    for (auto _ : state) {
        ChooseType(form, kIntervalType);
        ChooseType(form, 4);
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
    const int length = type == kIntervalType ? kLongFrameData : kShortFrameData;
    for (auto _ : state) {
        BuildCommand(fields, length);
        benchmark::DoNotOptimize(fields);
    }
}

BENCHMARK(BM_KeystrokeFloor)->Repetitions(5);
BENCHMARK(BM_KeystrokeCmdlookup)->Arg(4)->Repetitions(5);
BENCHMARK(BM_KeystrokeCmdlookup)->Arg(kIntervalType)->Repetitions(5);
BENCHMARK(BM_TypeSelection)->Repetitions(5);
BENCHMARK(BM_BuildCommand)->Arg(4)->Repetitions(5);
BENCHMARK(BM_BuildCommand)->Arg(kIntervalType)->Repetitions(5);

// Keeps the median of each benchmark's repetitions, in ns per iteration.
class MedianReporter final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medianNs[run.run_name.function_name +
                         (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime() *
                    (run.time_unit == benchmark::kNanosecond
                         ? 1.0
                         : 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit));
            }
        }
    }

    std::map<std::string, double> medianNs;
};

// --- start-up and memory, in separate processes -----------------------------------------------

struct Startup {
    double ms;
    double residentMb;
};

std::optional<Startup> StartOnce(const std::string& program, const char* argument = nullptr) {
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    pid_t pid = 0;
    const long long spawnNs = MonotonicNs();
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    long long paintNs = 0;
    long residentKb = 0;
    if (std::sscanf(line.c_str(), "%lld %ld", &paintNs, &residentKb) != 2) {
        return std::nullopt;
    }
    return Startup{static_cast<double>(paintNs - spawnNs) / 1e6,
                   static_cast<double>(residentKb) / 1024.0};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintRow(const char* figure, double ours, double reference, const char* unit, double ratio,
              const char* goal) {
    std::printf("| %-34s | %10.2f %-2s | %10.2f %-2s | %5.2f× | %-6s |\n", figure, ours, unit,
                reference, unit, ratio, goal);
}

}  // namespace
}  // namespace cmdlookup::bench

int main(int argc, char* argv[]) {
    using namespace cmdlookup::bench;
    const std::string folder = [&] {
        const std::string self = argv[0];
        const std::size_t slash = self.rfind('/');
        return slash == std::string::npos ? std::string(".") : self.substr(0, slash);
    }();
    const int pairs = 15;

    // Start-up first, while this process holds no window: cmdlookup, the bare window and the bare
    // window with Chinese text, in turn.
    struct Series {
        std::vector<double> ms, mb, msRatio, mbRatio;
    };
    Series ours, bare, chinese;
    for (int i = 0; i < pairs; ++i) {
        const auto a = StartOnce(folder + "/startup_cmdlookup");
        const auto b = StartOnce(folder + "/startup_bare");
        const auto c = StartOnce(folder + "/startup_bare", "chinese");
        if (!a || !b || !c) {
            std::fprintf(stderr, "a start-up probe gave no figures (no display?)\n");
            return 1;
        }
        ours.ms.push_back(a->ms);
        ours.mb.push_back(a->residentMb);
        for (auto [series, ref] : {std::pair{&bare, *b}, std::pair{&chinese, *c}}) {
            series->ms.push_back(ref.ms);
            series->mb.push_back(ref.residentMb);
            series->msRatio.push_back(a->ms / ref.ms);
            series->mbRatio.push_back(a->residentMb / ref.residentMb);
        }
    }

    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ns = [&](const char* name) { return reporter.medianNs[name]; };
    const double floor = ns("BM_KeystrokeFloor");

    std::printf("| %-34s | %13s | %13s | %6s | %-6s |\n", "figure (medians)", "cmdlookup",
                "reference", "ratio", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(15, '-').c_str(),
                std::string(15, '-').c_str(), std::string(8, '-').c_str(),
                std::string(8, '-').c_str());
    PrintRow("start-up to first paint", Median(ours.ms), Median(bare.ms), "ms",
             Median(bare.msRatio), "≤ 1.15");
    PrintRow("  against bare + Chinese text", Median(ours.ms), Median(chinese.ms), "ms",
             Median(chinese.msRatio), "");
    PrintRow("peak resident memory", Median(ours.mb), Median(bare.mb), "MB", Median(bare.mbRatio),
             "≤ 1.10");
    PrintRow("  against bare + Chinese text", Median(ours.mb), Median(chinese.mb), "MB",
             Median(chinese.mbRatio), "");
    PrintRow("keystroke, short-frame type (4)", ns("BM_KeystrokeCmdlookup/4") / 2e3, floor / 2e3,
             "µs", ns("BM_KeystrokeCmdlookup/4") / floor, "≤ 2");
    PrintRow("keystroke, interval type (3)", ns("BM_KeystrokeCmdlookup/3") / 2e3, floor / 2e3, "µs",
             ns("BM_KeystrokeCmdlookup/3") / floor, "≤ 3");
    std::printf("| %-34s | %10.2f µs | %13s | %6s | %-6s |\n", "type selection, 3 and back to 4",
                ns("BM_TypeSelection") / 1e3, "", "", "");
    std::printf("| %-34s | %10.0f ns | %13s | %6s | %-6s |\n", "BuildCommand, short frame",
                ns("BM_BuildCommand/4"), "", "", "");
    std::printf("| %-34s | %10.0f ns | %13s | %6s | %-6s |\n", "BuildCommand, long frame",
                ns("BM_BuildCommand/3"), "", "", "");
    std::printf(
        "\n%d start-up rounds; %u cores; ratios are medians of per-round ratios; keystroke "
        "reference: a lone QLineEdit with an empty handler\n",
        pairs, std::thread::hardware_concurrency());
    return 0;
}
