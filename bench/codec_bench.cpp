// Codec throughput on 1 MiB buffers; memcpy of the same buffer runs alongside so the
// figures read as a ratio to the memory bandwidth of this machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "codec/base64.h"
#include "codec/crc.h"

namespace {

constexpr size_t kSize = 1 << 20;

// The buffer is filled on the first call and then shared by all the benchmarks; the fixed seed
// gives the same bytes on each run, so figures stay comparable.
const std::vector<unsigned char>& input() {
  static std::vector<unsigned char> buf = [] {
    std::vector<unsigned char> b(kSize);
    std::mt19937 gen(1);
    for (auto& c : b) c = static_cast<unsigned char>(gen());
    return b;
  }();
  return buf;
}

void BM_memcpy(benchmark::State& st) {
  std::vector<unsigned char> dst(kSize);
  for (auto _ : st) {
    std::memcpy(dst.data(), input().data(), kSize);
    // The copy is never read, so without this the compiler could drop it.
    benchmark::DoNotOptimize(dst.data());
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_crc8(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(crc8(input().data(), kSize));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_crc24(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(crc24(CRC24_INIT, input().data(), kSize));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_b64enc(benchmark::State& st) {
  // 1048576 bytes are 349525 full groups and one byte over, so the text takes 1398104 characters
  // and a NUL; this gives 1398108.
  std::vector<char> text(kSize / 3 * 4 + 8);
  for (auto _ : st)
    benchmark::DoNotOptimize(b64enc(input().data(), kSize, text.data(), text.size()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

void BM_b64dec(benchmark::State& st) {
  std::vector<char> text(kSize / 3 * 4 + 8);
  // Encoded once before the loop, so only decoding is timed.
  b64enc(input().data(), kSize, text.data(), text.size());
  // The decoder needs a byte of room past the last whole one when the text ends in padding, so
  // kSize alone would make it return -1.
  std::vector<unsigned char> out(kSize + 4);
  for (auto _ : st) benchmark::DoNotOptimize(b64dec(text.data(), out.data(), out.size()));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kSize));
}

BENCHMARK(BM_memcpy);
BENCHMARK(BM_crc8);
BENCHMARK(BM_crc24);
BENCHMARK(BM_b64enc);
BENCHMARK(BM_b64dec);

}  // namespace

BENCHMARK_MAIN();
