// The history database's speed: a real list recorded into a new database, and
// queries of a database of 100 weekly lists made from it (each week some
// nodes changed, one gone, one new). Usage: history_bench NODELIST WORK_DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "history/history.h"
#include "history/testing_node_lines.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string DateOfWeek(int week) {
  // Fridays from 2024-01-05 on, in days since 1970 and back to a civil date.
  int days = 19727 + 7 * week;
  int z = days + 719468, era = z / 146097, doe = z - era * 146097;
  int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9,
      y = yoe + era * 400 + (m <= 2);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: history_bench NODELIST WORK_DIR\n");
    return 2;
  }
  namespace fs = std::filesystem;
  using history::Database;
  std::vector<history::Node> nodes =
      history::testing::NodesOfText(history::testing::FileText(argv[1]));
  fs::path work = argv[2];
  fs::create_directories(work);
  std::string path = (work / "history-bench.db").string();
  history::Week week;

  std::vector<double> record;
  for (int round = 0; round < 5; ++round) {
    fs::remove(path);
    auto start = std::chrono::steady_clock::now();
    Database db(path, Database::Access::kRecord);
    week.date = DateOfWeek(0);
    db.Record(week, history::testing::SourceOf(nodes));
    record.push_back(Seconds(start));
  }
  std::printf("record %zu nodes into a new database: %.3f s (median of 5), %.1f MB\n", nodes.size(),
              Median(record), fs::file_size(path) / 1e6);

  std::mt19937 random(7);
  std::vector<double> weekly;
  for (int w = 1; w < 100; ++w) {
    for (int change = 0; change < 100; ++change) {
      nodes[random() % nodes.size()].flags += ",W" + std::to_string(w);
    }
    nodes.erase(nodes.begin() + static_cast<long>(random() % nodes.size()));
    history::Node added = nodes[random() % nodes.size()];
    added.address += "0" + std::to_string(w);
    nodes.insert(nodes.begin() + static_cast<long>(random() % nodes.size()), added);
    auto start = std::chrono::steady_clock::now();
    Database db(path, Database::Access::kRecord);
    week.date = DateOfWeek(w);
    db.Record(week, history::testing::SourceOf(nodes));
    weekly.push_back(Seconds(start));
  }
  std::printf("record a week into a database of up to 100: %.3f s (median), %.1f MB after 100\n",
              Median(weekly), fs::file_size(path) / 1e6);

  Database db(path, Database::Access::kRead);
  std::vector<double> find;
  size_t versions = 0;
  for (int i = 0; i < 200; ++i) {
    auto start = std::chrono::steady_clock::now();
    versions += db.Find(nodes[random() % nodes.size()].address, [](const history::Version&) {});
    find.push_back(Seconds(start));
  }
  std::printf("a node's history by address: %.3f ms (median of 200; %.2f versions each)\n",
              Median(find) * 1e3, versions / 200.0);
  auto start = std::chrono::steady_clock::now();
  size_t found = db.Find("smith", [](const history::Version&) {});
  std::printf("every version of nodes whose name or sysop holds \"smith\": %.3f s (%zu)\n",
              Seconds(start), found);
  start = std::chrono::steady_clock::now();
  size_t listed = 0;
  db.Nodes(DateOfWeek(99), [&](const history::Node&) { ++listed; });
  std::printf("the newest week's %zu nodes in the list's order: %.3f s\n", listed, Seconds(start));
  fs::remove(path);
  return 0;
}
