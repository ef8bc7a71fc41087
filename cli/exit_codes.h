// trawler-cli's exit codes, and how the codes of several parts of a run make one.
//
//   0 hits found (or an address, or hit N opened)
//   1 every site answered, without hits (or without an address)
//   2 usage error
//   3 a site could not be reached or failed, also after some hits (its answer broke off,
//     or an address request failed), or --open could not open; this wins over hits from
//     another site, so scripts notice
//   4 standard output could not be written
//
// Thread-safety: constants and a pure function.
#ifndef TRAWLER_CLI_EXIT_CODES_H_
#define TRAWLER_CLI_EXIT_CODES_H_

namespace trawler {

inline constexpr int kExitHits = 0;
inline constexpr int kExitNoHits = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFailed = 3;
inline constexpr int kExitOutputFailed = 4;

// The exit code of two parts of a run (each kExitHits, kExitNoHits or kExitFailed): a
// failure wins, then hits.
// Example: CombineExitCodes(kExitHits, kExitFailed) == kExitFailed.
[[nodiscard]] constexpr int CombineExitCodes(int code, int other) {
  if (code == kExitFailed || other == kExitFailed) return kExitFailed;
  if (code == kExitHits || other == kExitHits) return kExitHits;
  return kExitNoHits;
}

}  // namespace trawler

#endif  // TRAWLER_CLI_EXIT_CODES_H_
