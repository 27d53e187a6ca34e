// The line's database: a real PostgreSQL server of the test's own on a loopback port, fed
// by a station through its store. The server goes away in the middle of a shift and comes
// back; every run arrives exactly once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/line_server.h"
#include "flash/test_image_maker.h"
#include "link/sha256.h"
#include "records/line_database.h"
#include "support/process.h"

namespace morlane {
namespace {

using test::FreePort;
using test::LineServer;
using test::RunProcess;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// The station of the first record of records list --json.
std::string StationOf(const std::string& listed) {
  std::smatch station;
  return std::regex_search(listed, station, std::regex(R"re("station": "([^"]*)")re"))
             ? station[1].str()
             : "";
}

TEST(LineDatabaseE2e, EveryRunArrivesOnceThoughTheServerWentAwayMidShift) {
  TempDir dir;
  dir.Write("Master.bin", test::MakeInverterImage({{0x2010, test::Words(3, 0x4000)}}));
  LineServer server(dir);
  ASSERT_EQ(server.Start(), 0) << server.Error();
  // The same unit again and again: a CPU already holding the image is looked at ("check")
  // and spared.
  auto batch = [&](const char* units) {
    return RunProcess(
        {MORLANE_CLI, "--simulate-units", units, "--dir", dir.Path(), "--records", dir.File("out"),
         "--records-db", server.Url(), "--skip-identical", "--unit-id", "COM1=SN-A", "gang",
         "flash", dir.File("Master.bin"), "--cpu", "master"},
        "", 60);
  };
  const std::string runs = "SELECT count(*) FROM morlane.runs";
  const std::string distinct = "SELECT count(DISTINCT run_id) FROM morlane.runs";

  test::ProcessResult first = batch("2");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(server.Number(runs), 2);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.images WHERE result = 'pass'"), 2);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE record->>'run_id' = run_id"
                          " AND log LIKE '%Flash verified Successful!!%'"),
            2);

  // A station's check before its shift reaches the line's database and may add runs; once
  // the server is gone it says the line is not ready.
  dir.Write("line1.toml", "procedure = \"flash\"\nimages = [ { file = \"Master.bin\", sha256 = \"" +
                              FileSha256(dir.File("Master.bin")) +
                              "\" } ]\nrecords = \"out\"\n[[slot]]\nname = \"A\"\nport = "
                              "\"/dev/ttyS0\"\n");
  auto check = [&] {
    return RunProcess({MORLANE_CLI, "--simulate-units", "1", "--records-db", server.Url(),
                       "station", "--check", "--profile", dir.File("line1.toml")},
                      "", 60);
  };
  test::ProcessResult ready = check();
  EXPECT_EQ(ready.status, 0) << ready.out << ready.err;
  EXPECT_THAT(ready.out, HasSubstr("ok: line database postgresql://"));

  // The server stops: the station goes on, says so once, keeps every run.
  server.Stop();
  test::ProcessResult unready = check();
  EXPECT_EQ(unready.status, 1) << unready.out << unready.err;
  EXPECT_THAT(unready.out, HasSubstr("not ready: line database postgresql://"));
  test::ProcessResult cut = batch("2");
  EXPECT_EQ(cut.status, 0) << cut.err;
  size_t said = 0;
  for (size_t at = cut.err.find("line database cannot be reached"); at != std::string::npos;
       at = cut.err.find("line database cannot be reached", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 1u) << cut.err;

  // Back again: the backlog goes with the next run's end.
  ASSERT_EQ(server.Start(), 0) << server.Error();
  test::ProcessResult back = batch("1");
  EXPECT_EQ(back.status, 0) << back.err;
  // The server's notices ("schema ... already exists") are nobody's business on the line.
  EXPECT_THAT(back.err, Not(HasSubstr("NOTICE")));
  EXPECT_EQ(server.Number(runs), 5);
  EXPECT_EQ(server.Number(distinct), 5);
  test::ProcessResult push = RunProcess(
      {MORLANE_CLI, "--records", dir.File("out"), "--records-db", server.Url(), "records", "push"},
      "", 60);
  EXPECT_EQ(push.status, 0) << push.err;
  EXPECT_EQ(push.out, "0 runs sent\n");

  // Everything sent again, as after a lost acknowledgement: stored once all the same.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("out/records.db").c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "UPDATE runs SET pushed = 0", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  push = RunProcess(
      {MORLANE_CLI, "--records", dir.File("out"), "--records-db", server.Url(), "records", "push"},
      "", 60);
  EXPECT_EQ(push.status, 0) << push.err;
  EXPECT_EQ(push.out, "5 runs sent\n");
  EXPECT_EQ(server.Number(runs), 5);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.images"), 5);

  // The line's runs read back are the station's, record for record, log for log.
  auto records = [&](std::vector<std::string> source, std::vector<std::string> command) {
    std::vector<std::string> argv{MORLANE_CLI};
    argv.insert(argv.end(), source.begin(), source.end());
    argv.push_back("records");
    argv.insert(argv.end(), command.begin(), command.end());
    return RunProcess(argv, "", 60);
  };
  const std::vector<std::string> station{"--records", dir.File("out")};
  const std::vector<std::string> line{"--records-db", server.Url()};
  test::ProcessResult here = records(station, {"list", "--json"});
  test::ProcessResult there = records(line, {"list", "--json"});
  EXPECT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.out, here.out);
  EXPECT_EQ(test::SplitLines(there.out).size(), 5u);
  const std::string record = test::SplitLines(here.out).back();
  const size_t id = record.find("\"run_id\": \"") + 11;
  const std::string oldest = record.substr(id, record.find('"', id) - id);
  test::ProcessResult shown = records(line, {"show", oldest});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, records(station, {"show", oldest}).out);
  // Both read the figures' lean rows their own way, step seconds included.
  const test::ProcessResult lineYield = records(line, {"yield", "--by", "slot", "--json"});
  EXPECT_EQ(lineYield.out, records(station, {"yield", "--by", "slot", "--json"}).out);
  EXPECT_THAT(lineYield.out, HasSubstr("\"step_seconds\": {\"select\": {\"runs\": "));
  // A look before the erase is read back in its place among the steps (compared above).
  EXPECT_THAT(here.out, HasSubstr("\"check\": "));
  // Both sources take the same runs for the same filter.
  for (const std::vector<std::string>& filter :
       std::vector<std::vector<std::string>>{{"list", "--result", "pass", "--limit", "2"},
                                             {"list", "--station", "nowhere"},
                                             {"list", "--since", "2000-01-01", "--limit", "0"}}) {
    test::ProcessResult read = records(line, filter);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, records(station, filter).out);
  }
  EXPECT_EQ(
      test::SplitLines(records(line, {"list", "--result", "pass", "--limit", "2"}).out).size(), 2u);

  // The views other tools read: every run and image, and the hour's yield figured as
  // `records yield` figures the station's (the one hour of this shift, unless it began just
  // before the hour turned).
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.v_runs WHERE seconds > 0"), 5);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.v_images WHERE station IS NOT NULL"), 5);
  if (server.Number("SELECT count(*) FROM morlane.v_yield_hourly") == 1) {
    const std::string figures = server.Text(
        "SELECT format('{\"key\": \"%s\", \"runs\": %s, \"passed\": %s, \"failed\": %s, "
        "\"aborted\": %s, \"units\": %s, \"first_pass_units\": %s, \"first_pass_yield\": "
        "%s', station, runs, passed, failed, aborted, units, first_pass_units, first_pass_yield) "
        "FROM morlane.v_yield_hourly");
    EXPECT_THAT(records(line, {"yield", "--by", "station", "--json"}).out, HasSubstr(figures));
    EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.v_yield_hourly WHERE units = 3 AND "
                            "first_pass_units = 3 AND p95_seconds >= median_seconds"),
              1);
  }

  // The documented read-only account reads every panel of the documented dashboard, with
  // the dashboard's macros as its tool would expand them.
  std::ifstream role(std::string(MORLANE_SOURCE_DIR) + "/docs/grafana/reader.sql");
  ASSERT_TRUE(server.Exec(std::string(std::istreambuf_iterator<char>(role), {})));
  std::ifstream board(std::string(MORLANE_SOURCE_DIR) + "/docs/grafana/line-dashboard.json");
  const nlohmann::json dashboard = nlohmann::json::parse(board);
  int panels = 0;
  for (const nlohmann::json& panel : dashboard.at("panels")) {
    std::string sql = panel.at("targets").at(0).at("rawSql");
    sql = std::regex_replace(sql, std::regex(R"(\$__timeFilter\(([a-z_.]+)\))"),
                             "$1 > now() - interval '8 hours'");
    sql = std::regex_replace(sql, std::regex(R"(\$station)"), "'" + StationOf(here.out) + "'");
    EXPECT_NE(server.Rows(sql, "morlane_reader"), -1) << panel.at("title") << ": " << sql;
    ++panels;
  }
  EXPECT_EQ(panels, 7);
  // Nothing beyond the views.
  EXPECT_EQ(server.Rows("SELECT log FROM morlane.runs", "morlane_reader"), -1);
}

int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

test::ProcessResult Gang(const TempDir& dir, const std::string& url,
                         std::vector<std::string> unitIds, const std::string& units = "1") {
  std::vector<std::string> argv{MORLANE_CLI,     "--simulate-units", units,
                                "--dir",         dir.Path(),         "--records",
                                dir.File("out"), "--records-db",     url};
  for (const std::string& id : unitIds) argv.insert(argv.end(), {"--unit-id", id});
  argv.insert(argv.end(), {"gang", "flash", dir.File("Master.bin"), "--cpu", "master"});
  return RunProcess(argv, "", 90);
}

void Sql(const TempDir& dir, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.File("out/records.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// A run the server refuses (its record holds a character the server's JSON cannot take) is
// set aside with the server's reason and holds back none of the runs after it; `records
// push` names it with that reason, tries it again, and says so in its status while it stays.
TEST(LineDatabaseE2e, ARefusedRunIsSetAsideAndHoldsBackNone) {
  TempDir dir;
  dir.Write("Master.bin", test::MakeInverterImage({{0x2010, test::Words(3, 0x4000)}}));
  LineServer server(dir);
  // Not there yet: both runs wait in the station's store.
  test::ProcessResult waiting = Gang(dir, server.Url(), {"COM1=SN-A", "COM2=SN-B"}, "2");
  ASSERT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_THAT(waiting.err, HasSubstr("2 runs wait in " + dir.File("out")));
  Sql(dir, "UPDATE runs SET unit_id = 'SN' || char(0) || 'A' WHERE unit_id = 'SN-A'");

  ASSERT_EQ(server.Start(), 0) << server.Error();
  test::ProcessResult next = Gang(dir, server.Url(), {"COM1=SN-C"});
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE unit_id IN ('SN-B', 'SN-C')"),
            2);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs"), 2);
  EXPECT_THAT(next.err, HasSubstr("unsupported Unicode escape sequence"));
  EXPECT_THAT(next.err, HasSubstr("1 run the line database refused is set aside"));
  EXPECT_THAT(next.err, Not(HasSubstr("cannot be reached")));

  const std::vector<std::string> push{MORLANE_CLI,  "--records", dir.File("out"), "--records-db",
                                      server.Url(), "records",   "push"};
  test::ProcessResult refused = RunProcess(push, "", 60);
  EXPECT_EQ(refused.status, 1);
  const std::vector<std::string> lines = test::SplitLines(refused.out);
  ASSERT_EQ(lines.size(), 2u) << refused.out;
  EXPECT_EQ(lines[0], "0 runs sent");
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("[0-9A-Za-z-]+ refused: unsupported Unicode.*"));
  EXPECT_THAT(refused.err, Not(HasSubstr("cannot be reached")));

  // Mended in the store, it goes with the next push.
  Sql(dir, "UPDATE runs SET unit_id = 'SN-A' WHERE refused IS NOT NULL");
  test::ProcessResult mended = RunProcess(push, "", 60);
  EXPECT_EQ(mended.status, 0) << mended.err;
  EXPECT_EQ(mended.out, "1 runs sent\n");
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs"), 3);
}

// A run programmed from a service package reaches the line with the package's facts, and
// the line's readers find the units of a release as the station's own store does.
TEST(LineDatabaseE2e, TheUnitsOfAReleaseAreFoundOnTheLine) {
  TempDir dir;
  dir.Write("Master.bin", test::MakeInverterImage({{0x2010, test::Words(3, 0x4000)}}));
  LineServer server(dir);
  ASSERT_EQ(server.Start(), 0) << server.Error();
  auto cli = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {MORLANE_CLI, "--dir", dir.Path()});
    return RunProcess(args, "", 60);
  };
  ASSERT_EQ(
      cli({"package", "create", "r7.mlpkg", "--model", "INV-5K", "--release", "7.0", "Master.bin"})
          .status,
      0);
  for (const std::vector<std::string>& source :
       {std::vector<std::string>{"--allow-unsigned", "--package", "r7.mlpkg", "--unit-id",
                                 "COM1=SN-R7", "flash", "--cpu", "master"},
        std::vector<std::string>{"--unit-id", "COM1=SN-LOOSE", "flash", "Master.bin", "--cpu",
                                 "master"}}) {
    std::vector<std::string> args{"--simulate", "--quiet",      "--records",
                                  "out",        "--records-db", server.Url()};
    args.insert(args.end(), source.begin(), source.end());
    test::ProcessResult run = cli(args);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
  ASSERT_EQ(server.Number("SELECT count(*) FROM morlane.runs"), 2);
  auto released = [&](const std::string& release) {
    return cli({"--records-db", server.Url(), "records", "list", "--release", release, "--json"});
  };
  test::ProcessResult r7 = released("7.0");
  EXPECT_EQ(r7.status, 0) << r7.err;
  ASSERT_EQ(test::SplitLines(r7.out).size(), 1u) << r7.out;
  EXPECT_THAT(r7.out, HasSubstr("\"unit_id\": \"SN-R7\""));
  EXPECT_THAT(r7.out, HasSubstr("\"release\": \"7.0\""));
  EXPECT_EQ(released("7").out, "");
  // The line answers as the station's own store does.
  EXPECT_EQ(r7.out, cli({"--records", "out", "records", "list", "--release", "7.0", "--json"}).out);
}

// A station feeding the line reports its slots as they go, and the line's listeners hear of
// every state and every run at once; at its end its slots stand "stopped".
TEST(LineDatabaseE2e, AStationsSlotsAndRunsAreToldToTheLineAsTheyGo) {
  TempDir dir;
  dir.Write("master.bin", test::MakeInverterImage({{0x2010, test::Words(40, 0x4000)}}));
  const std::string digest = FileSha256(dir.File("master.bin"));
  dir.Write("line1.toml",
            "station = \"line1-st3\"\nprocedure = \"flash\"\nimages = [ { file = "
            "\"master.bin\", sha256 = \"" +
                digest +
                "\" } ]\nrecords = \"out\"\n[[slot]]\nname = \"A\"\nport = "
                "\"/dev/ttyS0\"\n");
  LineServer server(dir);
  ASSERT_EQ(server.Start(), 0) << server.Error();
  LineDatabase listener(server.Url());
  LineDatabase::News news;
  std::string error;
  ASSERT_TRUE(listener.WaitForNews(0, &news, &error)) << error;

  // What the line's table shows of slot A, as often as a dashboard might look.
  std::atomic<bool> ended{false};
  std::vector<std::string> states;
  auto look = [&] {
    const std::string state = server.Text(
        "SELECT state || ' ' || coalesce(unit_id, '-') FROM morlane.slots WHERE slot = 'A'");
    if (!state.empty() && (states.empty() || states.back() != state)) states.push_back(state);
  };
  std::thread watcher([&] {
    while (!ended) {
      look();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  test::Background station({MORLANE_CLI, "--simulate-units", "1", "--records-db", server.Url(),
                            "--operator", "Ana", "station", "--profile", dir.File("line1.toml")},
                           dir);
  LineDatabase::News heard;
  auto listen = [&](const std::function<bool()>& enough) {
    for (int i = 0; i < 60 && !enough(); ++i) {
      LineDatabase::News more;
      ASSERT_TRUE(listener.WaitForNews(500, &more, &error)) << error;
      heard.runIds.insert(heard.runIds.end(), more.runIds.begin(), more.runIds.end());
      heard.stations.insert(heard.stations.end(), more.stations.begin(), more.stations.end());
    }
  };
  listen([&] { return !heard.stations.empty(); });
  ASSERT_THAT(heard.stations, ::testing::Contains("line1-st3"));
  station.Type("SN1");
  listen([&] { return !heard.runIds.empty(); });
  ASSERT_EQ(heard.runIds.size(), 1u);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE run_id = '" + heard.runIds[0] +
                          "' AND unit_id = 'SN1'"),
            1);
  std::vector<LiveStation> live = listener.ReadLive(&error);
  ASSERT_EQ(live.size(), 1u) << error;
  EXPECT_TRUE(live[0].online);
  EXPECT_EQ(live[0].backlog, 0);

  station.EndInput();
  EXPECT_EQ(station.Wait(60), 0) << station.Text("stderr");
  ended = true;
  watcher.join();
  look();
  EXPECT_THAT(states, ::testing::IsSupersetOf({"idle -", "running SN1", "stopped -"}));
  EXPECT_EQ(states.back(), "stopped -") << station.Text("stderr");
  live = listener.ReadLive(&error);
  ASSERT_EQ(live.size(), 1u) << error;
  ASSERT_EQ(live[0].slots.size(), 1u);
  const LiveSlot& slot = live[0].slots[0];
  EXPECT_EQ(slot.state, "stopped");
  EXPECT_EQ(slot.operatorName, "Ana");
  EXPECT_EQ(slot.images, std::vector<std::string>{digest});
  EXPECT_THAT(LiveSlotsJson(live), HasSubstr("\"station\": \"line1-st3\", \"slot\": \"A\", "
                                             "\"state\": \"stopped\", \"unit_id\": null"));
}

// A server that takes the connection and never says a word: the unit's verdict is shown as
// soon as its run is kept, the station says once that the server cannot be reached, and its
// end, which tries what waits once more, is bounded.
TEST(LineDatabaseE2e, ASilentServerDelaysNeitherAVerdictNorTheEnd) {
  TempDir dir;
  dir.Write("master.bin", test::MakeInverterImage({{0x2010, test::Words(3, 0x4000)}}));
  dir.Write("slave.bin", test::MakeInverterImage({{0x0100, test::Words(2, 0x6000)}}));
  dir.Write("line1.toml",
            "station = \"line1-st3\"\nprocedure = \"auto\"\nimages = [ { file = "
            "\"master.bin\", sha256 = \"" +
                FileSha256(dir.File("master.bin")) + "\" }, { file = \"slave.bin\", sha256 = \"" +
                FileSha256(dir.File("slave.bin")) +
                "\" } ]\nrecords = \"out\"\nstart = \"scan\"\n[[slot]]\nname = "
                "\"A\"\nport = \"/dev/ttyS0\"\n");
  // Listening, never accepting: the system completes each connection and no one speaks.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url =
      "postgresql://morlane@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/postgres";

  test::Background station(
      {MORLANE_CLI, "--simulate-units", "1", "--records-db", url, "--events",
       dir.File("events.ndjson"), "station", "--profile", dir.File("line1.toml")},
      dir);
  station.Type("SN1");
  ASSERT_TRUE(station.WaitFor("events.ndjson", "\"type\":\"run_ended\"", 60))
      << station.Text("stderr");
  const auto kept = std::chrono::steady_clock::now();
  ASSERT_TRUE(station.WaitFor("stdout", "A SN1 PASS", 30)) << station.Text("stderr");
  EXPECT_LT(std::chrono::steady_clock::now() - kept, std::chrono::seconds(2));

  station.EndInput();
  const auto ending = std::chrono::steady_clock::now();
  EXPECT_EQ(station.Wait(60), 0) << station.Text("stderr");
  // The attempt under way and the last one, each given up after its 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(35));
  const std::string err = station.Text("stderr");
  EXPECT_EQ(Count(err, "line database cannot be reached"), 1) << err;
  EXPECT_THAT(err, HasSubstr("1 run waits in " + dir.File("out") + " for the line database"));
  close(silent);
}

// A single run is sent as a gang's is. A reader with SELECT alone reads the line's runs
// whichever form its address takes; an
// address that cannot be read is refused before anything runs, and no message shows the
// password.
TEST(LineDatabaseE2e, AReaderNeedsSelectOnlyAndNoMessageShowsThePassword) {
  TempDir dir;
  dir.Write("Master.bin", test::MakeInverterImage({{0x2010, test::Words(3, 0x4000)}}));
  LineServer server(dir);
  ASSERT_EQ(server.Start(), 0) << server.Error();
  // A single run kept with --records goes to the line's database as a gang's does.
  test::ProcessResult single = RunProcess(
      {MORLANE_CLI, "--simulate", "--dir", dir.Path(), "--records", dir.File("out"), "--records-db",
       server.Url(), "--unit-id", "COM1=SN1", "flash", dir.File("Master.bin"), "--cpu", "master"},
      "", 90);
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE unit_id = 'SN1'"), 1);
  ASSERT_TRUE(
      server.Exec("CREATE ROLE reader LOGIN; GRANT USAGE ON SCHEMA morlane TO reader;"
                  " GRANT SELECT ON ALL TABLES IN SCHEMA morlane TO reader"));
  const std::string port = std::to_string(server.Port());
  auto records = [&](const std::string& url, std::vector<std::string> command) {
    std::vector<std::string> argv{MORLANE_CLI, "--records-db", url, "records"};
    argv.insert(argv.end(), command.begin(), command.end());
    return RunProcess(argv, "", 60);
  };
  test::ProcessResult owner = records(server.Url(), {"yield", "--by", "slot"});
  for (const std::string& url :
       {server.Url("reader"), "postgres://reader@127.0.0.1:" + port + "/postgres",
        "host=127.0.0.1 port=" + port + " user=reader dbname=postgres"}) {
    test::ProcessResult list = records(url, {"list"});
    EXPECT_EQ(list.status, 0) << url << ": " << list.err;
    EXPECT_THAT(list.out, HasSubstr("\tSN1\tpass\t")) << url;
    test::ProcessResult yield = records(url, {"yield", "--by", "slot"});
    EXPECT_EQ(yield.status, 0) << yield.err;
    EXPECT_EQ(yield.out, owner.out);
  }

  // An account that may not insert: the run waits for the grant, nothing is set aside.
  test::ProcessResult denied = Gang(dir, server.Url("reader"), {"COM1=SN2"});
  EXPECT_EQ(denied.status, 0) << denied.err;
  EXPECT_THAT(denied.err, HasSubstr("does not take runs now"));
  EXPECT_THAT(denied.err, HasSubstr("1 run waits in"));
  EXPECT_THAT(denied.err, Not(HasSubstr("refused")));

  // A database an older version made, without the views and the runs' step seconds, and a
  // writer that may add runs but not views: the runs go in all the same.
  ASSERT_TRUE(
      server.Exec("DROP VIEW morlane.v_runs, morlane.v_images, morlane.v_yield_hourly;"
                  " ALTER TABLE morlane.runs DROP COLUMN step_seconds;"
                  " GRANT INSERT ON morlane.runs, morlane.images TO reader"));
  test::ProcessResult granted = Gang(dir, server.Url("reader"), {"COM1=SN3"});
  EXPECT_EQ(granted.status, 0) << granted.err;
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE unit_id IN ('SN2', 'SN3')"), 2);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE unit_id IN ('SN2', 'SN3')"
                          " AND to_regclass('morlane.v_runs') IS NULL"),
            2);
  // The figures take every run's step seconds from its images there; once an account that
  // may alter the table has come, from the runs it sent and the images of those before.
  EXPECT_THAT(records(server.Url("reader"), {"yield", "--json"}).out,
              HasSubstr("\"step_seconds\": {\"select\": {\"runs\": 3,"));
  ASSERT_EQ(Gang(dir, server.Url(), {"COM1=SN4"}).status, 0);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE step_seconds IS NOT NULL"), 1);
  EXPECT_THAT(records(server.Url("reader"), {"yield", "--json"}).out,
              HasSubstr("\"step_seconds\": {\"select\": {\"runs\": 4,"));

  // Refused before any unit is touched, the password masked.
  for (const std::string& url :
       {"postgresql://morlane:Tr0ub%dor@127.0.0.1:" + port + "/postgres",
        "postgresql://morlane:Tr0ub@dor@127.0.0.1:" + port + "/postgres"}) {
    test::ProcessResult gang = Gang(dir, url, {});
    EXPECT_EQ(gang.status, 2);
    EXPECT_EQ(gang.out, "");
    EXPECT_THAT(gang.err, HasSubstr("morlane:***@"));
    test::ProcessResult list = records(url, {"list"});
    EXPECT_EQ(list.status, 2);
    for (const std::string& said : {gang.err, list.err}) {
      EXPECT_THAT(said, Not(HasSubstr("Tr0ub"))) << said;
      EXPECT_THAT(said, Not(HasSubstr("dor@"))) << said;
    }
  }
  // A server that is not there is named by user, host, port and database alone.
  const std::string gone = std::to_string(FreePort());
  test::ProcessResult unreached =
      Gang(dir, "postgresql://morlane:S3cretPw@127.0.0.1:" + gone + "/postgres", {});
  EXPECT_EQ(unreached.status, 0) << unreached.err;
  EXPECT_THAT(
      unreached.err,
      HasSubstr("cannot be reached at postgresql://morlane@127.0.0.1:" + gone + "/postgres"));
  EXPECT_THAT(unreached.err, Not(HasSubstr("S3cretPw")));
}

// A shift of a three-slot station whose line database is there, stopped, started again,
// refuses one run by a rule of the line, and freezes: every unit's verdict is on the screen
// as soon as its run is kept, every run but the refused one arrives exactly once, the
// refused one is named by `records push`, and no message shows the password.
TEST(LineDatabaseE2e, AShiftThroughEveryStateOfTheLineDatabase) {
  TempDir dir;
  dir.Write("master.bin", test::MakeInverterImage({{0x2010, test::Words(3, 0x4000)}}));
  dir.Write("line1.toml",
            "station = \"line1-st3\"\nprocedure = \"auto\"\nimages = [ { file = "
            "\"master.bin\", sha256 = \"" +
                FileSha256(dir.File("master.bin")) +
                "\" } ]\nrecords = \"out\"\nstart = \"scan\"\n[[slot]]\nname = \"A\"\nport = "
                "\"/dev/ttyS0\"\n[[slot]]\nname = \"B\"\nport = \"/dev/ttyS1\"\n[[slot]]\nname = "
                "\"C\"\nport = \"/dev/ttyS2\"\n");
  LineServer server(dir);
  ASSERT_EQ(server.Start(), 0) << server.Error();
  // The server trusts the account and never asks for the password; the station holds it all
  // the same, as it would a real one.
  const std::string url =
      "postgresql://morlane:Tr0ub%25dor@127.0.0.1:" + std::to_string(server.Port()) + "/postgres";
  test::Background station(
      {MORLANE_CLI, "--simulate-units", "3", "--records-db", url, "--events",
       dir.File("events.ndjson"), "station", "--profile", dir.File("line1.toml")},
      dir);
  int ended = 0;
  // Three units scanned at once; each verdict on the screen within 2 s of its run's end.
  auto round = [&](const std::vector<std::string>& ids) {
    const char* slots[] = {"A", "B", "C"};
    for (size_t i = 0; i < ids.size(); ++i) station.Type(std::string(slots[i]) + " " + ids[i]);
    ended += static_cast<int>(ids.size());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count(station.Text("events.ndjson"), "\"type\":\"run_ended\"") < ended &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto kept = std::chrono::steady_clock::now();
    for (size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(station.WaitFor("stdout", std::string(slots[i]) + " " + ids[i] + " PASS", 30))
          << station.Text("stderr");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - kept, std::chrono::seconds(2)) << ids[0];
  };
  const std::string runs = "SELECT count(*) FROM morlane.runs";
  // The feeder sends after the verdicts are shown.
  auto arrived = [&](long long count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.Number(runs) < count && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return server.Number(runs);
  };

  round({"SN-1", "SN-2", "SN-3"});
  ASSERT_EQ(arrived(3), 3);
  // A rule of the line: this unit is not to be taken.
  ASSERT_TRUE(server.Exec(
      "CREATE FUNCTION morlane.no_refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF"
      " NEW.unit_id = 'SN-REFUSE' THEN RAISE EXCEPTION 'unit % is blocked', NEW.unit_id; END IF;"
      " RETURN NEW; END $$; CREATE TRIGGER no_refuse BEFORE INSERT ON morlane.runs FOR EACH ROW"
      " EXECUTE FUNCTION morlane.no_refuse()"));
  server.Stop();
  round({"SN-4", "SN-5", "SN-6"});
  ASSERT_EQ(server.Start(), 0) << server.Error();
  round({"SN-7", "SN-REFUSE", "SN-9"});
  // The backlog goes with these runs' ends; the refused one holds back none after it.
  EXPECT_EQ(arrived(8), 8);
  ASSERT_TRUE(server.Pause());
  round({"SN-10", "SN-11", "SN-12"});
  station.EndInput();
  // The attempt under way and the last, each given up when its time ran out.
  EXPECT_EQ(station.Wait(90), 0) << station.Text("stderr");
  server.Resume();

  test::ProcessResult push = RunProcess(
      {MORLANE_CLI, "--records", dir.File("out"), "--records-db", url, "records", "push"}, "", 60);
  EXPECT_EQ(push.status, 1) << push.err;
  EXPECT_THAT(push.out, ::testing::StartsWith("3 runs sent\n"));
  EXPECT_THAT(push.out, HasSubstr(" refused: unit SN-REFUSE is blocked"));
  EXPECT_EQ(server.Number(runs), 11);
  EXPECT_EQ(server.Number("SELECT count(DISTINCT run_id) FROM morlane.runs"), 11);
  EXPECT_EQ(server.Number("SELECT count(*) FROM morlane.runs WHERE unit_id LIKE 'SN-%'"
                          " AND result = 'pass'"),
            11);
  const std::string err = station.Text("stderr");
  EXPECT_THAT(err, HasSubstr("refused run"));
  EXPECT_THAT(err, HasSubstr("did not answer within 15 s"));
  for (const std::string& said : {err, station.Text("stdout"), push.out, push.err}) {
    EXPECT_THAT(said, Not(HasSubstr("Tr0ub"))) << said;
  }
}

}  // namespace
}  // namespace morlane
