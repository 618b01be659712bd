/*
 * Builds the Markdown report of a run in memory and writes the plot's data files on the way.
 * writeReport hands one string stream to each section function in turn; a section looks up its
 * series by name in the records, which it only reads, reduces them to medians and percentiles, and
 * prints tables and ratios. Sections that have a plot also write .dat files under plot_dir. A
 * missing median is NaN, passes through sums and quotients as NaN, and ends up as "n/a" in the
 * text, so a scenario that did not run leaves gaps rather than stopping the report.
 */
#include "report.hpp"

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "report_concurrency.hpp"
#include "report_cycles.hpp"
#include "report_format.hpp"
#include "report_node_start.hpp"
#include "report_reset.hpp"
#include "scenarios.hpp"
#include "series.hpp"
#include "stats.hpp"

namespace sim_scene_benchmarks {

namespace {

// The most that an attach or detach at any world size may take against the
// same call in the smallest world: the node keeps the scene.
constexpr double kWorldGrowthTarget = 1.2;
// The most that an attach with the attach distance's guard on may take
// against one with it off: the guard reads poses it keeps.
constexpr double kReachTarget = 1.2;

// The two floors differ in one part: a new pair pays for entity/system/add, a released pair for
// one message through the joint and its report. With medians of 0.5 ms for the round trip, 1.0 for
// scene/info and 2.0 for system/add, the first floor is 3.5 ms, and an attach of 7.0 ms prints as
// 2.00 times its floor.
void attachSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const series::FloorSeries floors = series::floors(series::kAttachScope);
  const double first = medianOf(r, series::kAttachFirst);
  const double again = medianOf(r, series::kReattach);
  // A part without samples is NaN and turns the whole sum into NaN, so the floor and its ratio
  // print "n/a" instead of a figure that is too low.
  const double first_floor =
      medianOf(r, floors.echo_attach) + medianOf(r, floors.scene) + medianOf(r, series::kAddDirect);
  // The shared helper adds the round trip, scene/info and the reweld series, all looked up in the
  // attach scope, so both floors here come from the same scope as the calls they are held against.
  const double again_floor = reattachFloor(r, floors);
  md << "## 1. Attach and re-attach against their floors\n\n"
        "Milliseconds per call in the world file's 12 models and 20 spare ones: `crate_1` "
        "welded to `vemo` under a hold name never used before (a pair the node has never held), "
        "and `crate_3` welded again under the default hold name (a pair held and released in "
        "every round), each detached again; a child that the node cannot release is replaced "
        "by a spare.\n\n";
  // Lists the parts of both floors in one table: system/add counts only towards the first attach,
  // the attach message seen back only towards the re-attach, and the other two towards both.
  tableOf(
      md,
      {{"`~/attach` of a new pair", summarize(r.values(series::kAttachFirst))},
       {"`~/attach` of a released pair (re-attach)", summarize(r.values(series::kReattach))},
       {"floor: empty round trip of the ROS service transport (echo helper)",
        summarize(r.values(floors.echo_attach))},
       {"floor: scene/info, requested directly", summarize(r.values(floors.scene))},
       {"floor: entity/system/add, requested directly", summarize(r.values(series::kAddDirect))},
       {"floor: one attach message seen by the world's joint and its \"attached\" seen "
        "back",
        summarize(r.values(floors.reweld))}});
  // The floor is a sum of medians, not the median of sums per round, so it has no percentiles of
  // its own and is given as a bare figure.
  md << "\nAttach floor (round trip + scene/info + system/add): **" << number(first_floor)
     << " ms**; attach / floor: **" << number(first / first_floor)
     << "**. Re-attach floor (round trip + scene/info + one message through the joint and its "
        "report): **"
     << number(again_floor) << " ms**; re-attach / floor: **" << number(again / again_floor)
     << "**.\n\n";
  // The same summaries as the table, under short labels for the plot. constant() gives each floor
  // equal median, p10 and p90, so its bar carries no spread.
  barsFile(plot_dir + "/attach.dat", {{"attach", summarize(r.values(series::kAttachFirst))},
                                      {"re-attach", summarize(r.values(series::kReattach))},
                                      {"ROS echo", summarize(r.values(floors.echo_attach))},
                                      {"scene/info", summarize(r.values(floors.scene))},
                                      {"system/add", summarize(r.values(series::kAddDirect))},
                                      {"weld seen", summarize(r.values(floors.reweld))},
                                      {"attach floor", constant(first_floor)},
                                      {"re-attach floor", constant(again_floor)}});
}

// Detaches after a first attach and after a re-attach are held against one common floor, since
// both send the same kind of message through a joint. With 0.5 ms for the round trip and 1.5 for
// the message and its report, the floor is 2.0 ms, and a detach of 3.0 ms prints as 1.50.
void detachSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const series::FloorSeries floors = series::floors(series::kAttachScope);
  const double first = medianOf(r, series::kDetachFirst);
  const double again = medianOf(r, series::kDetachReattached);
  // Uses the echo_detach and release series, where the attach section uses echo_attach and reweld;
  // the scope is the same because the detaches happen in the same rounds.
  const double floor = detachFloor(r, floors);
  md << "## 2. Detach against its floor\n\n"
        "Milliseconds per call, for a joint that confirms at once, in the rounds of section "
        "1.\n\n";
  tableOf(md, {{"`~/detach` after the first attach of a pair",
                summarize(r.values(series::kDetachFirst))},
               {"`~/detach` after a re-attach", summarize(r.values(series::kDetachReattached))},
               {"floor: empty round trip of the ROS service transport (echo helper)",
                summarize(r.values(floors.echo_detach))},
               {"floor: one detach message seen by the world's joint and its \"detached\" seen "
                "back",
                summarize(r.values(floors.release))}});
  md << "\nFloor (the round trip + the message's round trip): **" << number(floor)
     << " ms**. Detach after a first attach / floor: **" << number(first / floor)
     << "**; after a re-attach / floor: **" << number(again / floor) << "**.\n\n";
  // The labels are what tells the bars apart: barsFile leaves out a series without samples, so a
  // bar's row number in the file is not fixed.
  barsFile(plot_dir + "/detach.dat",
           {{"after attach", summarize(r.values(series::kDetachFirst))},
            {"after re-attach", summarize(r.values(series::kDetachReattached))},
            {"ROS echo", summarize(r.values(floors.echo_detach))},
            {"release seen", summarize(r.values(floors.release))},
            {"floor", constant(floor)}});
}

// Prints one table with a row per variant and level, then a second one that sums up each variant
// in ratios, and writes one data file per variant.
void holdsSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  // The first of each pair goes into the series names and the file name (holds_one.dat,
  // holds_ten.dat), the second is the count shown in the table. A change of the first must match
  // what the scenario records.
  const std::vector<std::pair<std::string, std::string>> variants{{"one", "1"}, {"ten", "10"}};
  // The levels must be in ascending order, as the first is taken for the fewest children and the
  // last for the most, and the headings and ratios rest on that.
  const std::vector<int>& levels = holdLevels();
  const int fewest = levels.front();
  const int most = levels.back();
  // Needs at least two levels: with a single one the unsigned size() - 2 would wrap round and
  // index far outside the vector.
  const int next_most = levels[levels.size() - 2];

  md << "## 4. Children held at once\n\n"
        "A probe child attached and detached (milliseconds, median [p10 – p90]) while other "
        "children are held, all under one hold name or spread over ten; the node's VmRSS "
        "before the probes, and the discovery datagrams per second during them.\n\n"
        "| children held | hold names | attach | detach | node VmRSS (KiB) | discovery "
        "datagrams/s |\n|---:|---:|---:|---:|---:|---:|\n";
  for (const auto& [variant, names] : variants) {
    for (int level : levels) {
      // The two times are series with a spread, while memory and datagrams are single figures per
      // level, read with single(), which gives NaN and so "n/a" when there is no such figure.
      md << "| " << level << " | " << names << " | "
         << spread(summarize(r.values(series::holds(variant, level, "attach")))) << " | "
         << spread(summarize(r.values(series::holds(variant, level, "detach")))) << " | "
         << number(r.single(series::holds(variant, level, "rss")), 0) << " | "
         << number(r.single(series::holds(variant, level, "discovery")), 0) << " |\n";
    }
  }
  md << "\n| hold names | attach " << most << " / " << fewest << " | detach " << most << " / "
     << fewest << " | memory per hold (" << next_most << " → " << most << " held) |\n"
     << "|---:|---:|---:|---:|\n";
  for (const auto& [variant, names] : variants) {
    // Ratio of the median at the most children to that at the fewest, within one variant: 6.0 ms
    // over 4.0 ms prints as 1.50.
    const auto growth = [&](const std::string& what) {
      return medianOf(r, series::holds(variant, most, what)) /
             medianOf(r, series::holds(variant, fewest, what));
    };
    // Memory growth over the last step only, divided by the children added in it. The lower end is
    // the rss_after figure of the level below, not its rss. With levels 100 and 200 and figures of
    // 28000 and 30000 KiB, the result is 2000 / 100 = 20 KiB per hold.
    const double per_hold = (r.single(series::holds(variant, most, "rss")) -
                             r.single(series::holds(variant, next_most, "rss_after"))) /
                            (most - next_most);
    md << "| " << names << " | **" << number(growth("attach")) << "** | **"
       << number(growth("detach")) << "** | " << number(per_hold) << " KiB |\n";

    // Opened anew for each variant, which replaces the file of an earlier run; a file that cannot
    // be opened ends the report with an exception.
    std::ofstream file = openForWriting(plot_dir + "/holds_" + variant + ".dat");
    for (int level : levels) {
      const auto attach = summarize(r.values(series::holds(variant, level, "attach")));
      const auto detach = summarize(r.values(series::holds(variant, level, "detach")));
      // A level is plotted only when both calls have samples, as the row holds the figures of
      // both; the table above still shows such a level with "n/a".
      if (attach && detach) {
        // Columns are the level, then median, p10 and p90 of attach, the same three of detach,
        // memory and datagrams. The record is in KiB, so dividing by 1024 gives MiB: 51200 becomes
        // 50.
        file << level << ' ' << attach->median << ' ' << attach->p10 << ' ' << attach->p90 << ' '
             << detach->median << ' ' << detach->p10 << ' ' << detach->p90 << ' '
             << r.single(series::holds(variant, level, "rss")) / 1024.0 << ' '
             << r.single(series::holds(variant, level, "discovery")) << '\n';
      }
    }
  }
  md << "\n";
}

// Prints two tables over the same world sizes, one for a model of the world file and one for
// models spawned while the node runs, and writes the plot's rows during the first.
void worldSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const std::vector<int>& sizes = worldSizes();
  // The first size is the reference of every ratio in this section, so worldSizes() must not be
  // empty and must start with the smallest world.
  const int smallest = sizes.front();
  // Each figure at N models over the same figure in the smallest world.
  const auto growth = [&](int models, const std::string& what) {
    // A median of 3.0 ms against 2.5 ms in the smallest world gives 1.20. The smallest world's own
    // row shows 1.00, which is no measurement but a figure divided by itself.
    return medianOf(r, series::world(models, what)) / medianOf(r, series::world(smallest, what));
  };
  const auto ratioCell = [&](int models, const std::string& what) {
    return "**" + number(growth(models, what)) + "**";
  };
  // The target is only quoted in the text; no row is marked as met or missed, so the reader
  // compares the ratios with it.
  md << "## 5. Attach as the world grows\n\n"
        "Attach and detach of `crate_1` (milliseconds, median [p10 – p90]) in worlds of "
     << smallest
     << " models (the world file, the floor) and more, the added models with three links "
        "each, and the scene reply that the node asks for when it meets a world (and "
        "after a reset), with the time of that request made directly. The node keeps the "
        "scene from the world's announcements, so the target of each ratio to the figure at "
     << smallest << " models is **at most " << number(kWorldGrowthTarget, 1) << "**.\n\n"
     << "| models | scene reply (bytes) | scene/info, direct | attach | detach | attach / "
        "attach at "
     << smallest << " | detach / detach at " << smallest
     << " |\n|---:|---:|---:|---:|---:|---:|---:|\n";
  // Opened before the loop because the table and the data file are filled row by row in the same
  // pass.
  std::ofstream file = openForWriting(plot_dir + "/world.dat");
  for (int models : sizes) {
    const auto attach = summarize(r.values(series::world(models, "attach")));
    const double bytes = r.single(series::world(models, "scene_bytes"));
    md << "| " << models << " | " << number(bytes, 0) << " | "
       << spread(summarize(r.values(series::world(models, "scene")))) << " | " << spread(attach)
       << " | " << spread(summarize(r.values(series::world(models, "detach")))) << " | "
       << ratioCell(models, "attach") << " | " << ratioCell(models, "detach") << " |\n";
    // Only the attach samples decide whether a size gets a plot row, since its three figures are
    // read through the optional; the ratios of the other series may still be NaN in that row.
    if (attach) {
      // The column order is what the plot reads: size, attach median, p10 and p90, scene reply in
      // KiB, then five ratios: attach, detach, announced attach, attach at once, and detach of a
      // spawned model.
      file << models << ' ' << attach->median << ' ' << attach->p10 << ' ' << attach->p90 << ' '
           << bytes / 1024.0 << ' ' << growth(models, "attach") << ' ' << growth(models, "detach")
           << ' ' << growth(models, "announced_attach") << ' ' << growth(models, "spawned_attach")
           << ' ' << growth(models, "spawned_detach") << '\n';
    }
  }
  md << "\nModels spawned while the node runs (`/world/<world>/create` with the SDF of one "
        "model of three links, one call per model), in the same worlds, each attached and "
        "detached once: attached once the world's announcement of it was heard here, or as "
        "soon as the create call returned (timed from that return; the world adds the model "
        "at its next step, so an attach that reaches the node first is answered \"No model "
        "named ...\" and asked again at once).\n\n"
     << "| models | create call | attach once announced | / at " << smallest
     << " | attach at once | / at " << smallest << " | asked again | detach | / at " << smallest
     << " |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (int models : sizes) {
    // The "asked again" column is the number of values in the not_yet series, whatever those
    // values are; a series that was never recorded counts as 0 and not as "n/a".
    md << "| " << models << " | " << spread(summarize(r.values(series::world(models, "create"))))
       << " | " << spread(summarize(r.values(series::world(models, "announced_attach")))) << " | "
       << ratioCell(models, "announced_attach") << " | "
       << spread(summarize(r.values(series::world(models, "spawned_attach")))) << " | "
       << ratioCell(models, "spawned_attach") << " | "
       << r.values(series::world(models, "not_yet")).size() << " | "
       << spread(summarize(r.values(series::world(models, "spawned_detach")))) << " | "
       << ratioCell(models, "spawned_detach") << " |\n";
  }
  md << "\n";
}

// The two summaries are made once and serve both the table, under long labels, and the plot, under
// short ones.
void startupSection(std::ostream& md, const Records& r, const std::string& plot_dir) {
  const Bars bars{{"sim_scene", summarize(r.values(series::kStartupNode))},
                  {"echo helper", summarize(r.values(series::kStartupEcho))}};
  md << "## 6. Start-up\n\n"
        "Milliseconds from the fork of the process to the time stamp of its ready line; the "
        "echo helper is a node of the same ROS client library that offers two services and "
        "nothing else.\n\n";
  // Picks the bars by position, so the node must stay first and the echo helper second in the list
  // above.
  tableOf(md, {{"`sim_scene` to \"Ready for world ...\"", bars[0].second},
               {"echo helper to its ready line", bars[1].second}});
  // The echo helper stands for the cost of starting a node of the same client library at all; 300
  // ms against 200 ms would print as 1.50.
  md << "\nsim_scene / echo helper: **"
     << number(medianOf(r, series::kStartupNode) / medianOf(r, series::kStartupEcho)) << "**\n\n";
  barsFile(plot_dir + "/startup.dat", bars);
}

// Adds up, per scenario, what went wrong with detaches, from series whose names are built from the
// scenario's name. It has no plot, so it takes no directory.
void failuresSection(std::ostream& md, const Records& r) {
  md << "## Detaches the node answered as failed\n\n"
        "Every detach above is of a joint that confirms at once. A caller asks again when the "
        "answer is \"still held\", up to three calls; a pair still held after them is stuck, "
        "and the scenario goes on with another child. The node's warnings tell why, or why a "
        "detach took long: no subscriber on a new detach topic within 1 s, a first detach "
        "message that got lost and was sent again 0.5 s later, or a joint that let go with its "
        "report lost (no word after three detach messages, 1.5 s; a weld and a release then "
        "tell). The transport announces its topics in UDP datagrams; the last column counts "
        "those that the scenario's own processes dropped for want of receive buffer.\n\n"
        "| scenario | detach calls | answered failed | pairs stuck | \"Nothing is listening\" | "
        "sent again | let go unreported | discovery datagrams dropped |\n"
        "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const Scenario& scenario : scenarios()) {
    const std::vector<double>& calls = r.values(series::detachFailed(scenario.name));
    // A scenario that recorded no detach call gets no row, which keeps it apart from one whose
    // calls all succeeded and shows 0 failed.
    if (calls.empty()) {
      continue;
    }
    // Each call adds one value to the series, so its size is the number of calls and the sum the
    // number that failed: 0, 1, 0, 0 reads as 4 calls and 1 failed.
    double failed = 0.0;
    for (double call : calls) {
      failed += call;
    }
    // Stuck pairs are counted by the number of entries, so none reads as 0. The other columns are
    // single figures and show "n/a" when the scenario did not record them.
    md << "| " << scenario.name << " | " << calls.size() << " | " << number(failed, 0) << " | "
       << r.values(series::stuck(scenario.name)).size() << " | "
       << number(r.single(series::notListening(scenario.name)), 0) << " | "
       << number(r.single(series::resent(scenario.name)), 0) << " | "
       << number(r.single(series::unreported(scenario.name)), 0) << " | "
       << number(r.single(series::discoveryDrops(scenario.name)), 0) << " |\n";
  }
  md << "\n";
}

// Compares the same calls with the guard on and off. As in the world section, the target is quoted
// but no verdict is printed.
void reachSection(std::ostream& md, const Records& r) {
  // Builds both series names from one stem, so "attach" compares attach_on with attach_off;
  // medians of 2.2 and 2.0 ms give 1.10.
  const auto ratio = [&](const std::string& what) {
    return "**" +
           number(medianOf(r, series::reach(what + "_on")) /
                  medianOf(r, series::reach(what + "_off"))) +
           "**";
  };
  md << "## 10. Attach with the attach distance\n\n"
        "Attach and detach of `crate_3` (milliseconds), with `attach_distance` 2.0 (the guard "
        "on: the distance from vemo's first link measured from the world's poses, every crate "
        "within reach) and 0 (off), set on the running node in turn, "
        "ten calls each. Target of attach on / attach off: **at most "
     << number(kReachTarget, 1) << "**.\n\n";
  tableOf(md, {{"attach, guard on", summarize(r.values(series::reach("attach_on")))},
               {"attach, guard off", summarize(r.values(series::reach("attach_off")))},
               {"detach, guard on", summarize(r.values(series::reach("detach_on")))},
               {"detach, guard off", summarize(r.values(series::reach("detach_off")))}});
  md << "\n| attach on / off | detach on / off |\n|---:|---:|\n| " << ratio("attach") << " | "
     << ratio("detach") << " |\n\n";
}

// Lists every scenario outcome in the order it was recorded, including those that ended early.
void runSection(std::ostream& md, const RunInfo& run) {
  md << "## Scenarios of this run\n\n| scenario | seconds | outcome |\n|---|---:|---|\n";
  for (const ScenarioOutcome& outcome : run.outcomes) {
    // An empty error is the only sign of a complete run; otherwise the error text itself fills the
    // outcome cell.
    md << "| " << outcome.name << " | " << number(outcome.seconds, 1) << " | "
       << (outcome.error.empty() ? "ran to its end" : outcome.error) << " |\n";
  }
}

}  // namespace

// The plot directory must exist beforehand, as opening a file does not create it. The records may
// come from a run in which some scenarios did not finish.
void writeReport(const Records& records, const RunInfo& run, const std::string& markdown_path,
                 const std::string& plot_dir) {
  // Collected in memory so that the Markdown file is touched only after all sections are done.
  std::ostringstream md;
  md << "# sim_scene benchmarks: results\n\n"
     << "Measured " << run.date << " on " << run.cores << " cores (" << run.cpu_model
     << "), load average " << run.load_average << " at the start, repetitions scaled by "
     << number(run.scale) << ". The node, the stand-in world and the echo helper ran as separate "
     << "processes; each scenario had a transport partition of its own. A figure with a spread "
     << "is the median of n samples with the 10th and 90th percentiles; a ratio compares medians "
     << "of the same run. [What each figure means](../README.md).\n\n"
     << "![results](results.png)\n\n";
  // The section numbers are fixed text inside the sections, and the detach section refers back to
  // section 1, so the order here has to follow those numbers. The last two sections carry no
  // number.
  attachSection(md, records, plot_dir);
  detachSection(md, records, plot_dir);
  cyclesSection(md, records, plot_dir);
  holdsSection(md, records, plot_dir);
  worldSection(md, records, plot_dir);
  startupSection(md, records, plot_dir);
  listHoldsSection(md, records, plot_dir);
  pairsSection(md, records, plot_dir);
  resetSection(md, records, plot_dir);
  reachSection(md, records);
  nodeStartSection(md, records);
  failuresSection(md, records);
  runSection(md, run);
  // Opening the file empties an earlier report. If a section throws because its data file cannot
  // be written, this line is not reached and the earlier report stays, though some data files may
  // be new already.
  std::ofstream file = openForWriting(markdown_path);
  file << md.str();
}

}  // namespace sim_scene_benchmarks
