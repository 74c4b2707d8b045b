#include "ui/body_budget.h"

namespace velmora::ui {

BodyBudget::Grant& BodyBudget::Grant::operator=(Grant&& other) noexcept {
  if (this != &other) {
    if (budget_ != nullptr) budget_->held_ -= bytes_;
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

BodyBudget::Grant::~Grant() {
  if (budget_ != nullptr) budget_->held_ -= bytes_;
}

bool BodyBudget::admit(std::size_t bytes, Grant& grant) {
  if (bytes == 0) return true;
  std::size_t held = held_.load();
  do {
    if (bytes > capacity_ - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  grant = Grant(this, bytes);
  return true;
}

}  // namespace velmora::ui
