// How long ListCrc takes over ~100 MB of list text: the body of the list
// named on the command line repeated, fed in 64 KB pieces, once from one
// 100 MB buffer (memory-bound, like a list read cold) and once as the same
// 64 KB piece over and over (cache-resident, like a read loop's buffer).
// Processor time, three rounds. Not a test: speed is never asserted.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "list_input/list_crc.h"

namespace {

double ProcessorMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list_crc_timing <nodelist>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!list.empty() && list.back() != '\n') list.pop_back();  // up to the Ctrl-Z
  auto body = std::find(list.begin(), list.end(), '\n');
  if (body == list.end()) {
    std::fprintf(stderr, "list_crc_timing: %s has no lines\n", argv[1]);
    return 2;
  }
  ++body;
  std::vector<uint8_t> big(list.begin(), body);
  while (big.size() < 100u * 1000 * 1000) big.insert(big.end(), body, list.end());
  const size_t piece = 64 * 1024;
  const size_t first_line = static_cast<size_t>(body - list.begin());

  for (int round = 0; round < 3; ++round) {
    double start = ProcessorMilliseconds();
    list_input::ListCrc cold;
    for (size_t at = 0; at < big.size(); at += piece)
      cold.Feed(big.data() + at, std::min(piece, big.size() - at));
    list_input::ListCrcResult result = cold.Finish();
    double middle = ProcessorMilliseconds();
    list_input::ListCrc hot;
    hot.Feed(big.data(), first_line);
    for (size_t at = first_line; at < big.size(); at += piece)
      hot.Feed(big.data() + first_line, piece);
    hot.Finish();
    double end = ProcessorMilliseconds();
    std::printf("%zu bytes: %.1f ms cold, %.1f ms cache-resident (CRC %u)\n", big.size(),
                middle - start, end - middle, result.computed_crc);
  }
  double start = ProcessorMilliseconds();
  uint16_t crc = list_input::Crc16(0, big.data(), big.size());
  std::printf("the CRC alone over the same bytes: %.1f ms (%u)\n", ProcessorMilliseconds() - start,
              crc);
  return 0;
}
