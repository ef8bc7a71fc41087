// PageCounter: the page number of a search (`CurrentPage`), as an object.
//
// 0 when made; Search sets it to 1, Next page adds 1, and each site routine reads it once,
// at the moment it builds its result page's URL. The window's dispatch owns one and hands it
// to every routine it starts; trawler-cli makes one per search, so searches with counters
// of their own run side by side in one process.
//
// Thread-safety: every member may be called from any thread (the value is atomic). Whoever
// hands a counter to a worker keeps it alive until the worker ends.
#ifndef TRAWLER_SEARCH_PAGE_COUNTER_H_
#define TRAWLER_SEARCH_PAGE_COUNTER_H_

#include <atomic>
#include <cstdint>

namespace trawler {

class PageCounter {
 public:
  PageCounter() = default;
  explicit PageCounter(std::int32_t page) : page_(page) {}
  PageCounter(const PageCounter&) = delete;
  PageCounter& operator=(const PageCounter&) = delete;
  ~PageCounter() = default;

  // The page number now.
  [[nodiscard]] std::int32_t Load() const { return page_.load(); }
  void Store(std::int32_t page) { page_.store(page); }
  // Adds 1; after 2147483647 comes -2147483648 (an atomic add wraps, it never overflows).
  void Advance() { page_.fetch_add(1); }

 private:
  std::atomic<std::int32_t> page_{0};
};

}  // namespace trawler

#endif  // TRAWLER_SEARCH_PAGE_COUNTER_H_
