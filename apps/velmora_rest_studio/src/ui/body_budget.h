#pragma once
// A bound on the request bodies the dashboard holds at once, across all connections: a body is admitted
// only while the sum of the declared lengths admitted and not yet released stays within the budget.
#include <atomic>
#include <cstddef>

namespace velmora::ui {

inline constexpr std::size_t body_budget_bytes = 268'435'456;

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t capacity) : capacity_(capacity) {}

  // Returns the bytes to the budget when it goes.
  class Grant {
   public:
    Grant() = default;
    Grant(BodyBudget* budget, std::size_t bytes) : budget_(budget), bytes_(bytes) {}
    Grant(Grant&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.budget_ = nullptr; }
    Grant& operator=(Grant&& other) noexcept;
    ~Grant();

   private:
    BodyBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // An empty grant for 0 bytes; nothing when `bytes` do not fit now.
  bool admit(std::size_t bytes, Grant& grant);

 private:
  const std::size_t capacity_;
  std::atomic<std::size_t> held_{0};
};

}  // namespace velmora::ui
