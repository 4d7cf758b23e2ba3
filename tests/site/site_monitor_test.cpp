// The site monitor against simulated lines (a cmdlookup-sim each, on a real pseudo-terminal):
// every machine's state round after round, a machine taken off the line silent within two rounds
// and back once it returns, damaged replies counted, a port gone and back, and switching that
// goes between two queries, reaches the machine and is confirmed by the state read after it.
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "site/live/site_monitor.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

Q_DECLARE_METATYPE(cmdlookup::MonitorEvent)

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

class SiteMonitorTest : public QObject {
    Q_OBJECT

private:
    static Site TwoLines(const QString& first, const QString& second) {
        Site site;
        site.lines = {Line("1号线", first), Line("2号线", second)};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 0x03, "大厅"), Machine("1号线", 0x11, "走廊东"),
                         Machine("2号线", 0x05, "")};
        site.machines[0].outputs = OutputNames{"投影机", "功放 1", "", "", "", "", "", ""};
        return site;
    }

    // Every event the monitor emits, kept in order.
    struct Events {
        std::vector<MonitorEvent> all;
        explicit Events(SiteMonitor& monitor) {
            QObject::connect(&monitor, &SiteMonitor::event, &monitor,
                             [this](const MonitorEvent& event) { all.push_back(event); });
        }
        std::vector<MonitorEvent> of(MonitorEvent::Kind kind, std::uint8_t address = 0) const {
            std::vector<MonitorEvent> found;
            for (const MonitorEvent& event : all) {
                if (event.kind == kind && (address == 0 || event.address == address)) {
                    found.push_back(event);
                }
            }
            return found;
        }
    };

    static qint64 Rounds(const SiteMonitor& monitor, const QString& line) {
        for (const LineLive& live : monitor.lines()) {
            if (live.name == line) {
                return live.rounds;
            }
        }
        return -1;
    }

    // Runs the event loop until `line` has done `rounds` rounds in all.
    static bool WaitForRounds(const SiteMonitor& monitor, const QString& line, qint64 rounds) {
        return QTest::qWaitFor([&] { return Rounds(monitor, line) >= rounds; }, 15000);
    }

    static ActionResult Act(SiteMonitor& monitor, const QString& line, std::uint8_t address,
                            MonitorAction action, int channel = 0) {
        std::optional<ActionResult> result;
        monitor.act(line, address, action, channel,
                    [&result](const ActionResult& r) { result = r; });
        static_cast<void>(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(ActionResult{});
    }

    // The state the simulator itself holds for the machine at `address`: "outputs 00100000 lcd 0
    // locked 0 running 0", CH1 first.
    static QString SimState(SimProcess& sim, const char* address) {
        sim.output();
        sim.input(QByteArray("show ") + address);
        QString said;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                said += sim.output();
                return said.contains("machine ");
            },
            5000));
        const qsizetype at = said.indexOf("machine ");
        return said.mid(at).section('\n', 0, 0).section(": ", 1);
    }

private slots:
    void initTestCase() { qRegisterMetaType<MonitorEvent>(); }

    // The first round gives a state for every machine that answers, on both lines at once; the
    // state is what the machine holds (masks included), and nothing else is an event while
    // nothing changes. The JSON object of a state as site watch writes it.
    void everyMachineOnEveryLineRoundAfterRound() {
        SimProcess one({"--address", "3", "--address", "17", "--masks", "0x81"});
        SimProcess two({"--address", "5"});
        SiteMonitor monitor(TwoLines(one.path(), two.path()));
        QVERIFY2(monitor.error().isEmpty(), qPrintable(monitor.error()));
        Events events(monitor);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 4));
        QVERIFY(WaitForRounds(monitor, "2号线", 4));

        QCOMPARE(events.of(MonitorEvent::State).size(), std::size_t(3));
        QVERIFY(events.of(MonitorEvent::Silent).empty());
        QCOMPARE(monitor.machines().size(), std::size_t(3));
        for (const MachineLive& machine : monitor.machines()) {
            QVERIFY2(machine.state.has_value(), qPrintable(machine.name));
            QVERIFY(machine.lastSeenMs.has_value());
            QVERIFY(!machine.silent);
            QCOMPARE(machine.state->masks, machine.line == "1号线" ? 0x81 : 0x00);
        }
        QCOMPARE(monitor.machine("1号线", 0x03)->outputNames[1], QString("功放 1"));
        for (const LineLive& line : monitor.lines()) {
            QVERIFY(line.open);
            QVERIFY(line.lastRoundUs > 0);
        }

        const MonitorEvent first = events.of(MonitorEvent::State, 0x11).front();
        const QJsonObject json = MonitorEventToJson(first);
        QCOMPARE(json["event"].toString(), QString("state"));
        QCOMPARE(json["line"].toString(), QString("1号线"));
        QCOMPARE(json["address"].toString(), QString("11"));
        QCOMPARE(json["name"].toString(), QString("走廊东"));
        QCOMPARE(json["outputs"].toArray().size(), 8);
        QCOMPARE(json["masks"].toArray().first().toBool(), true);
        QCOMPARE(json["masks"].toArray().last().toBool(), true);
        QCOMPARE(json["masks"].toArray().at(1).toBool(), false);
        for (const char* key : {"lcd", "locked", "running"}) {
            QVERIFY2(json[key].isBool(), key);
        }
        QVERIFY(json["time"].toString().endsWith('Z'));
        monitor.stop();
        QVERIFY(!monitor.running());
    }

    // A minimum round time holds every round of a line back to it (and no more than that is
    // asked of a line without one).
    void minimumRoundTime() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5"});
        MonitorOptions options;
        options.minRoundMs = 300;
        SiteMonitor held(TwoLines(one.path(), two.path()), options);
        QVERIFY(held.start());
        QTest::qWait(1000);
        // In a second: the first round at once, then one every 300 ms at the most.
        QVERIFY2(Rounds(held, "1号线") <= 4, qPrintable(QString::number(Rounds(held, "1号线"))));
        QVERIFY(Rounds(held, "1号线") >= 1);
        held.stop();
        options.minRoundMs = MonitorOptions::kMaxRoundMs + 1;
        QCOMPARE(SiteMonitor(TwoLines(one.path(), two.path()), options).error(),
                 QString("最短一轮时间应为 0 到 3600000 毫秒，而不是 3600001"));
    }

    // Taken off the line, a machine is silent within two rounds, since the first query it
    // missed; the other machine of its line goes on answering; put back, it is back with its
    // state.
    void unpluggedIsSilentWithinTwoRoundsAndBackOncePlugged() {
        SimProcess one({"--address", "3", "--address", "17", "--commands"});
        SimProcess two({"--address", "5"});
        SiteMonitor monitor(TwoLines(one.path(), two.path()));
        Events events(monitor);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 2));

        one.input("unplug 3");
        QVERIFY(QTest::qWaitFor([&] { return one.output().contains("unplugged 1 at 03"); }, 5000));
        const qint64 unplugged = Rounds(monitor, "1号线");
        const qint64 unpluggedAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(QTest::qWaitFor([&] { return !events.of(MonitorEvent::Silent).empty(); }, 10000));
        // The query under way when it was unplugged may still have been answered: two rounds
        // after the one under way at the latest.
        QVERIFY2(Rounds(monitor, "1号线") <= unplugged + 2,
                 qPrintable(QString("%1 → %2").arg(unplugged).arg(Rounds(monitor, "1号线"))));
        const MonitorEvent silent = events.of(MonitorEvent::Silent).front();
        QCOMPARE(silent.address, std::uint8_t(0x03));
        QVERIFY(silent.sinceMs.has_value());
        QVERIFY(*silent.sinceMs >= unpluggedAt - 1000);
        QVERIFY(monitor.machine("1号线", 0x03)->silent);
        QVERIFY(!monitor.machine("1号线", 0x11)->silent);
        QCOMPARE(MonitorEventToJson(silent)["event"].toString(), QString("silent"));
        QVERIFY(MonitorEventToJson(silent)["since"].toString().endsWith('Z'));

        one.input("replug 3");
        QVERIFY(QTest::qWaitFor([&] { return !events.of(MonitorEvent::Back).empty(); }, 10000));
        const MonitorEvent back = events.of(MonitorEvent::Back).front();
        QCOMPARE(back.address, std::uint8_t(0x03));
        QVERIFY(back.state.has_value());
        QVERIFY(!monitor.machine("1号线", 0x03)->silent);
        QVERIFY(!monitor.machine("1号线", 0x03)->silentSinceMs);
        QCOMPARE(events.of(MonitorEvent::Silent).size(), std::size_t(1));
    }

    // Replies whose check byte fails are counted, each an event; the machine is not silent and
    // its state is not taken from them.
    void damagedRepliesAreCounted() {
        SimProcess one({"--address", "3", "--bad-check-every", "3"});
        Site site = TwoLines(one.path(), one.path());
        site.lines.pop_back();
        site.machines.resize(1);
        SiteMonitor monitor(site);
        Events events(monitor);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 9));
        const auto damaged = events.of(MonitorEvent::Damaged);
        QVERIFY(damaged.size() >= 2);
        QCOMPARE(damaged.back().damaged, monitor.machine("1号线", 0x03)->damaged);
        QCOMPARE(MonitorEventToJson(damaged.back())["damaged"].toInt(), damaged.back().damaged);
        QVERIFY(!monitor.machine("1号线", 0x03)->silent);
        QCOMPARE(events.of(MonitorEvent::State).size(), std::size_t(1));
    }

    // One lost reply is not silence: a machine that leaves every other query unanswered misses
    // one round at a time, and is never called silent.
    void oneLostReplyIsNotSilence() {
        SimProcess one({"--address", "3", "--no-reply-every", "2"});
        Site site = TwoLines(one.path(), one.path());
        site.lines.pop_back();
        site.machines.resize(1);
        SiteMonitor monitor(site);
        Events events(monitor);
        int mostMissed = 0;
        QObject::connect(&monitor, &SiteMonitor::roundDone, &monitor, [&] {
            mostMissed = std::max(mostMissed, monitor.machine("1号线", 0x03)->missed);
        });
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 8));
        QCOMPARE(mostMissed, 1);
        QVERIFY(events.of(MonitorEvent::Silent).empty());
        QVERIFY(!monitor.machine("1号线", 0x03)->silent);
        QVERIFY(monitor.machine("1号线", 0x03)->state.has_value());
    }

    // A machine whose every reply is damaged: switching it reaches it, and the result says the
    // replies were damaged (not that it did not answer); what it last said is kept as such.
    void switchingAMachineWithDamagedRepliesSaysSo() {
        SimProcess one({"--address", "3", "--bad-check-at", "3", "--commands"});
        Site site = TwoLines(one.path(), one.path());
        site.lines.pop_back();
        site.machines.resize(1);
        SiteMonitor monitor(site);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 2));
        const ActionResult result = Act(monitor, "1号线", 0x03, MonitorAction::OutputOn, 2);
        QCOMPARE(result.outcome, ActionResult::Damaged);
        QCOMPARE(result.text, QString("已发送，机器的回复损坏，无法确认"));
        QVERIFY(result.sent);
        QVERIFY(!result.confirmed);
        QCOMPARE(SimState(one, "0x03"), QString("outputs 01000000 lcd 0 locked 0 running 0"));
        const MachineLive& live = *monitor.machine("1号线", 0x03);
        QVERIFY(live.lastReplyDamaged);
        QVERIFY(!live.answering());
        const QJsonObject json = MachineLiveToJson(live);
        QVERIFY(json["lastReplyDamaged"].toBool());
        QVERIFY(json["lastReply"].toString().endsWith('Z'));
        QVERIFY(json["lastSeen"].isNull());
        QVERIFY(json["damaged"].toInt() >= 3);
        QVERIFY(!json["silent"].toBool());
        QCOMPARE(ActionResultToJson(result)["result"].toString(), result.text);
    }

    // The line's pause after an action's frame is the machine's to act in: a machine still
    // switching when asked too early would show its state from before. Asked after the pause,
    // it confirms.
    void theReadBackWaitsOutTheLinesPause() {
        SimProcess one({"--address", "3", "--settle", "120"});
        Site site = TwoLines(one.path(), one.path());
        site.lines.pop_back();
        site.lines[0].pauseMs = 250;
        site.machines.resize(1);
        SiteMonitor monitor(site);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 1));
        for (const MonitorAction action : {MonitorAction::AllOn, MonitorAction::AllOff}) {
            const ActionResult result = Act(monitor, "1号线", 0x03, action);
            QVERIFY2(result.outcome == ActionResult::Confirmed, qPrintable(result.text));
        }
    }

    // Each action of a machine reaches the simulator, the state read at once after it shows
    // it, and the result says so; a machine that ignores the lock is not confirmed; an output
    // that cannot follow (masked) on a locked machine says the machine is locked.
    void switchingReachesTheMachineAndIsConfirmed() {
        SimProcess one({"--address", "3", "--address", "17", "--commands", "--masks", "0x80",
                        "--ignore-lock", "--faulty", "17"});
        SimProcess two({"--address", "5"});
        SiteMonitor monitor(TwoLines(one.path(), two.path()));
        Events events(monitor);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 1));
        struct Case {
            MonitorAction action;
            int channel;
            std::uint8_t address;
            ActionResult::Outcome outcome;
            const char* text;
            const char* sim;  // what the simulator holds after it
        };
        const Case cases[] = {
            {MonitorAction::OutputOn, 3, 0x03, ActionResult::Confirmed, "已开启，机器确认",
             "outputs 00100000 lcd 0 locked 0 running 0"},
            {MonitorAction::OutputOff, 3, 0x03, ActionResult::Confirmed, "已关闭，机器确认",
             "outputs 00000000 lcd 0 locked 0 running 0"},
            {MonitorAction::AllOn, 0, 0x03, ActionResult::Confirmed, "已开启，机器确认",
             "outputs 11111110 lcd 0 locked 0 running 0"},
            {MonitorAction::AllOff, 0, 0x03, ActionResult::Confirmed, "已关闭，机器确认",
             "outputs 00000000 lcd 0 locked 0 running 0"},
            {MonitorAction::SequenceOn, 0, 0x03, ActionResult::Confirmed, "已开启，机器确认",
             "outputs 11111110 lcd 1 locked 0 running 1"},
            {MonitorAction::SequenceOff, 0, 0x03, ActionResult::Confirmed, "已关闭，机器确认",
             "outputs 00000000 lcd 0 locked 0 running 0"},
            {MonitorAction::Lock, 0, 0x03, ActionResult::Confirmed, "已锁定，机器确认",
             "outputs 00000000 lcd 0 locked 1 running 0"},
            {MonitorAction::OutputOn, 8, 0x03, ActionResult::Locked, "机器已锁定",
             "outputs 00000000 lcd 0 locked 1 running 0"},
            {MonitorAction::Unlock, 0, 0x03, ActionResult::Confirmed, "已解除锁定，机器确认",
             "outputs 00000000 lcd 0 locked 0 running 0"},
            {MonitorAction::OutputOn, 8, 0x03, ActionResult::NotConfirmed, "已发送，机器未确认",
             "outputs 00000000 lcd 0 locked 0 running 0"},
            {MonitorAction::Lock, 0, 0x11, ActionResult::NotConfirmed, "已发送，机器未确认",
             "outputs 00000000 lcd 0 locked 0 running 0"},
        };
        for (const Case& c : cases) {
            const QString what = MonitorActionItem(c.action) + QString(" %1").arg(c.channel);
            one.output();
            const ActionResult result = Act(monitor, "1号线", c.address, c.action, c.channel);
            QCOMPARE(result.outcome, c.outcome);
            QCOMPARE(result.text, QString(c.text));
            QCOMPARE(result.confirmed, c.outcome == ActionResult::Confirmed);
            QVERIFY2(result.sent, qPrintable(what));
            QVERIFY(result.state.has_value());
            QCOMPARE(result.state->outputs, monitor.machine("1号线", c.address)->state->outputs);
            QCOMPARE(SimState(one, c.address == 0x03 ? "0x03" : "0x11"), QString(c.sim));
            // The frame is the main window's for the type, the address and the channel.
            QCOMPARE(result.frame[1], c.address);
            if (c.channel > 0) {
                QCOMPARE(int(result.frame[4]), c.channel);
            }
            const QJsonObject json = ActionResultToJson(result);
            QCOMPARE(json["result"].toString(), QString(c.text));
            QCOMPARE(json["confirmed"].toBool(), result.confirmed);
            QVERIFY(json["state"].isObject());
        }
        QCOMPARE(events.of(MonitorEvent::Action).size(), std::size_t(std::size(cases)));
        const QJsonObject event = MonitorEventToJson(events.of(MonitorEvent::Action).front());
        QCOMPARE(event["event"].toString(), QString("action"));
        QCOMPARE(event["address"].toString(), QString("03"));
        QCOMPARE(event["outputs"].toArray().at(2).toBool(), true);
    }

    // An action goes out between two queries, never on top of one: on the line, every query is
    // answered before the next frame, and the action's frame is followed at once by a query of
    // that machine.
    void actionsGoBetweenTwoQueries() {
        SimProcess one({"--address", "3", "--address", "17", "--address", "18"});
        SimProcess two({"--address", "5"});
        Site site = TwoLines(one.path(), two.path());
        SiteMachine west = Machine("1号线", 0x12, "走廊西");
        site.machines.push_back(std::move(west));
        SiteMonitor monitor(site);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 1));
        one.output();
        // Several at once, asked while a query is under way.
        int done = 0;
        for (int channel = 1; channel <= 4; ++channel) {
            monitor.act("1号线", channel % 2 ? 0x11 : 0x12, MonitorAction::OutputOn, channel,
                        [&done](const ActionResult& r) { done += r.confirmed ? 1 : 0; });
        }
        QVERIFY(QTest::qWaitFor([&] { return done == 4; }, 10000));
        QVERIFY(WaitForRounds(monitor, "1号线", Rounds(monitor, "1号线") + 1));
        const QStringList lines = one.output().split('\n', Qt::SkipEmptyParts);
        QString awaiting;  // a query sent and not answered yet
        int actions = 0;
        // The round's queries, the actions' read-backs left out: each machine in turn, none asked
        // twice (a query's answer dropped for an action sent on top of it is asked again).
        const QStringList order = {"03", "11", "12"};
        QStringList round;
        bool readBack = false;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            if (line.startsWith("< ")) {
                QVERIFY2(awaiting.isEmpty(), qPrintable("on top of " + awaiting + ": " + line));
                const QStringList bytes = line.mid(2).section("  ", 0, 0).split(' ');
                if (bytes.value(2) == "A8") {
                    awaiting = line;
                    if (!readBack) {
                        if (!round.isEmpty()) {
                            const qsizetype last = order.indexOf(round.back());
                            QCOMPARE(bytes.value(1), order[(last + 1) % order.size()]);
                        }
                        round << bytes.value(1);
                    }
                    readBack = false;
                } else if (bytes.value(2) == "A0") {
                    readBack = true;
                    ++actions;
                    // Next on the line: the query of the same machine.
                    const auto next =
                        std::find_if(lines.begin() + i + 1, lines.end(),
                                     [](const QString& l) { return l.startsWith("< "); });
                    QVERIFY(next != lines.end());
                    QCOMPARE(next->mid(2, 8), "55 " + bytes.value(1) + " A8");
                }
            } else if (line.startsWith("> ")) {
                awaiting.clear();
            }
        }
        QCOMPARE(actions, 4);
        QVERIFY(round.size() >= 3);
    }

    // 所有机器开启 and 关闭 go to the whole line (the broadcast frame), then every machine of it is
    // asked; each confirms.
    void lineActionsConfirmEachMachine() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5"});
        SiteMonitor monitor(TwoLines(one.path(), two.path()));
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 1));
        ActionResult result = Act(monitor, "1号线", 0, MonitorAction::LineOn);
        QCOMPARE(result.outcome, ActionResult::Confirmed);
        QCOMPARE(result.text, QString("已开启，机器确认"));
        QCOMPARE(result.frame, (Bytes{0x55, 0x00, 0xAC, 0x00, 0x00, 0xAC}));
        QCOMPARE(result.machines.size(), std::size_t(2));
        for (const ActionResult::MachineOutcome& machine : result.machines) {
            QVERIFY(machine.confirmed);
            QVERIFY(machine.state->running());
        }
        // The other line's machine is another line's: untouched.
        QVERIFY(WaitForRounds(monitor, "2号线", Rounds(monitor, "2号线") + 1));
        QVERIFY(!monitor.machine("2号线", 0x05)->state->running());
        result = Act(monitor, "1号线", 0, MonitorAction::LineOff);
        QCOMPARE(result.outcome, ActionResult::Confirmed);
        QCOMPARE(result.text, QString("已关闭，机器确认"));
        const QJsonObject json = ActionResultToJson(result);
        QCOMPARE(json["machines"].toArray().size(), 2);
        QVERIFY(!json.contains("address"));
    }

    // A line's action is confirmed only when every machine of the line followed: here one
    // follows, one answers only with damaged replies and one is off the line.
    void aLineActionOneMachineFollowedIsNotConfirmed() {
        SimProcess one({"--address", "3", "--address", "17", "--bad-check-at", "17"});
        SimProcess two({"--address", "5"});
        Site site = TwoLines(one.path(), two.path());
        site.machines.push_back(Machine("1号线", 0x12, "走廊西"));
        SiteMonitor monitor(site);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 1));
        const ActionResult result = Act(monitor, "1号线", 0, MonitorAction::LineOn);
        QVERIFY(result.sent);
        QCOMPARE(result.outcome, ActionResult::NotConfirmed);
        QVERIFY(!result.confirmed);
        QCOMPARE(result.text, QString("已发送，3 台机器中 1 台确认；未确认：11 "
                                      "走廊东（回复损坏）、12 走廊西（没有回复）"));
        QCOMPARE(result.machines.size(), std::size_t(3));
        QVERIFY(result.machines[0].confirmed && result.machines[0].state->running());
        QVERIFY(!result.machines[1].confirmed && result.machines[1].damaged);
        QVERIFY(!result.machines[2].confirmed && !result.machines[2].state);
        QVERIFY(!ActionResultToJson(result)["confirmed"].toBool());
    }

    // What cannot be done is said at once and nothing is sent: no such line, a line not
    // watched, no such machine, an output that is none, a port that is not open, a monitor
    // stopped.
    void refusedActionsSendNothing() {
        SimProcess one({"--address", "3", "--address", "17"});
        // A server that refuses: a port that fails only when opened, on every system.
        quint16 refusing = 0;
        {
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            refusing = server.serverPort();
        }
        Site site = TwoLines(one.path(), QString("socket://127.0.0.1:%1").arg(refusing));
        MonitorOptions options;
        SiteMonitor monitor(site, options);
        Events events(monitor);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 1));
        QVERIFY(QTest::qWaitFor([&] { return !events.of(MonitorEvent::PortGone).empty(); }, 5000));
        QCOMPARE(events.of(MonitorEvent::PortGone).front().line, QString("2号线"));
        QVERIFY(!events.of(MonitorEvent::PortGone).front().message.isEmpty());
        one.output();
        struct Case {
            const char* line;
            std::uint8_t address;
            int channel;
            ActionResult::Outcome outcome;
            const char* text;
        };
        const Case cases[] = {
            {"3号线", 0x03, 1, ActionResult::NoSuchLine, "没有这条线路：3号线"},
            {"1号线", 0x04, 1, ActionResult::NoSuchMachine, "1号线 上没有地址 04 的机器"},
            {"1号线", 0x03, 0, ActionResult::BadChannel, "没有第 0 路（应为 1 到 8）"},
            {"1号线", 0x03, 9, ActionResult::BadChannel, "没有第 9 路（应为 1 到 8）"},
            {"2号线", 0x05, 1, ActionResult::PortClosed, "2号线 的串口未打开："},
        };
        for (const Case& c : cases) {
            bool called = false;
            monitor.act(c.line, c.address, MonitorAction::OutputOn, c.channel,
                        [&](const ActionResult& r) {
                            called = true;
                            QCOMPARE(r.outcome, c.outcome);
                            QVERIFY2(r.text.startsWith(c.text), qPrintable(r.text));
                            QVERIFY(!r.sent);
                        });
            QVERIFY2(called, c.text);  // before act() returned
        }
        monitor.stop();
        bool stopped = false;
        monitor.act("1号线", 0x03, MonitorAction::OutputOn, 1,
                    [&](const ActionResult& r) { stopped = r.outcome == ActionResult::Stopped; });
        QVERIFY(stopped);
        for (const QString& frame : SimProcess::ReceivedIn(one.output())) {
            QVERIFY2(frame.section(' ', 2, 2) == "A8", qPrintable(frame));
        }

        MonitorOptions unknown;
        unknown.lines = {"9号线"};
        QCOMPARE(SiteMonitor(site, unknown).error(), QString("现场文件中没有这条线路：9号线"));
        MonitorOptions one1;
        one1.lines = {"1号线"};
        SiteMonitor only(site, one1);
        QCOMPARE(only.lines().size(), std::size_t(1));
        bool notWatched = false;
        only.act("2号线", 0x05, MonitorAction::AllOn, 0, [&](const ActionResult& r) {
            notWatched = r.outcome == ActionResult::NoSuchLine &&
                         r.text == QString("这条线路不在监视之中：2号线");
        });
        QVERIFY(notWatched);
    }

    // A port that goes away (the simulator gone, as an adapter pulled out) is an event of its
    // line, the other line goes on; once a port is there again at the same path, the line is
    // back and its machines answer again.
    void portGoneAndBack() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyLINE1");
        auto one = std::make_unique<SimProcess>(QStringList{"--address", "3", "--link", link});
        SimProcess two({"--address", "5"});
        Site site = TwoLines(link, two.path());
        site.machines.erase(site.machines.begin() + 1);
        SiteMonitor monitor(site);
        Events events(monitor);
        QVERIFY(monitor.start());
        QVERIFY(WaitForRounds(monitor, "1号线", 2));
        one->kill();
        QVERIFY(QTest::qWaitFor([&] { return !events.of(MonitorEvent::PortGone).empty(); }, 5000));
        QCOMPARE(events.of(MonitorEvent::PortGone).front().line, QString("1号线"));
        QVERIFY(!monitor.lines().front().open);
        // Its machine is unreachable: its state unknown, the last one kept as such; the other
        // line's machine is not.
        const MachineLive& gone = *monitor.machine("1号线", 0x03);
        QVERIFY(gone.unreachable);
        QVERIFY(!gone.answering());
        QVERIFY(gone.state.has_value());
        QVERIFY(!gone.currentState());
        const QJsonObject goneJson = MachineLiveToJson(gone);
        QVERIFY(goneJson["unreachable"].toBool());
        QVERIFY(goneJson["state"].isNull());
        QVERIFY(goneJson["lastState"].isObject());
        QVERIFY(!monitor.machine("2号线", 0x05)->unreachable);
        QVERIFY(MachineLiveToJson(*monitor.machine("2号线", 0x05))["state"].isObject());
        const qint64 other = Rounds(monitor, "2号线");
        QVERIFY(WaitForRounds(monitor, "2号线", other + 3));
        QFile::remove(link);
        one = std::make_unique<SimProcess>(QStringList{"--address", "3", "--link", link});
        QVERIFY(QTest::qWaitFor([&] { return !events.of(MonitorEvent::PortBack).empty(); }, 10000));
        const qint64 back = Rounds(monitor, "1号线");
        QVERIFY(WaitForRounds(monitor, "1号线", back + 2));
        QVERIFY(!monitor.machine("1号线", 0x03)->silent);
        QVERIFY(!monitor.machine("1号线", 0x03)->unreachable);
        QVERIFY(monitor.machine("1号线", 0x03)->answering());
        QCOMPARE(MonitorEventToJson(events.of(MonitorEvent::PortBack).front())["event"].toString(),
                 QString("port-back"));
        QVERIFY(!MonitorEventToJson(events.of(MonitorEvent::PortGone).front()).contains("address"));
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::SiteMonitorTest)
#include "site_monitor_test.moc"
