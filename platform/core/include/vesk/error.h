// Error: the value every fallible operation returns in place of its result.
//
// An error is a message saying what was being done, with the chain of the errors that caused it.
// Layers wrap the error they received in their own context, so the top level can print the whole
// story ("connect to typed endpoint at /run/x: No such file or directory").
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : chain_{std::move(message)} {}

  // The outermost message: what was being done when it failed.
  const std::string& message() const { return chain_.front(); }

  // The messages of the causes, outermost first (empty when the error has no cause).
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }

  // This error as the cause of a new one that says what was being done.
  [[nodiscard]] Error context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
  }
  [[nodiscard]] Error context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
  }

  // The message followed by every cause, joined by ": ".
  std::string display_chain() const;

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> chain_{std::string()};
};

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for `return fail("...")` in functions returning Result<T>.
inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

}  // namespace vesk

// Propagation of errors. VESK_TRY(expr) evaluates a Result: on an error it returns that error from
// the enclosing function (whose return type must be a Result of any value type), otherwise it
// yields the value (nothing for Result<void>). VESK_TRY_CONTEXT(expr, outer) wraps the error in
// `outer`, the text saying what was being done, before returning it; `outer` is evaluated only on
// the error path, so it may format freely.
//   auto doc = VESK_TRY_CONTEXT(Document::load(bytes), "load the document snapshot");
// They are statement expressions (a GNU extension that g++ and clang both have), marked so that
// -Wpedantic accepts them.
#define VESK_TRY(expr)                                                     \
  __extension__({                                                          \
    auto&& vesk_try_result_ = (expr);                                      \
    if (!vesk_try_result_) return ::vesk::fail(std::move(vesk_try_result_).error()); \
    std::move(vesk_try_result_).value();                                   \
  })

#define VESK_TRY_CONTEXT(expr, outer)                                                        \
  __extension__({                                                                            \
    auto&& vesk_try_result_ = (expr);                                                        \
    if (!vesk_try_result_) return ::vesk::fail(std::move(vesk_try_result_).error().context(outer)); \
    std::move(vesk_try_result_).value();                                                     \
  })
